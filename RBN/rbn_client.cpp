#include "RBN/rbn_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/console.h"
#include "base/context.h"
#include "base/helpers.h"
#include "base/text.h"
#include "events/client.h"
#include "events/socket_loop.h"
#include "platform/net.h"

namespace {

// Hosts of the clusters that have no server setting of their own.
const char* const RbnTelnetHosts[] = {"telnet.reversebeacon.net", "arcluster.reversebeacon.net",
                                      "relay.reversebeacon.net"};
const char* const Q2trwInternalHost = "192.168.1.10";
const char* const LoopbackHost = "127.0.0.1";

// The telnet command IAC WONT LINEMODE, which some relays send as their
// whole greeting.
const std::string_view TelnetPrompt("\xFF\xFC\x22", 3);
const std::string_view TextPrompt = "call: ";
const std::string_view PromptHeader = ">\r\n\r\n";
const std::string_view WelcomeHeader = "Welcome to RBN's bulk spots telnet server.\r\n";

}  // namespace

cRBN::~cRBN() { net::Close(Socket); }

bool cRBN::Receive() { return client::Receive(Socket, bIncoming); }

bool cRBN::SentAll() {
  if (bOutgoing.empty()) return true;
  long Sent = net::Send(Socket, bOutgoing.data(), bOutgoing.size());
  if (Sent < 0) {
    // A full buffer is tried again at the next write readiness; anything
    // else means the connection is dead.
    if (Sent != net::WouldBlock) SendBroken = true;
    return false;
  }
  bOutgoing.erase(0, static_cast<size_t>(Sent));
  return bOutgoing.empty();
}

std::vector<std::string> SplitClusters(std::string_view Clusters) {
  std::string Upper = ToUpper(Clusters);
  std::vector<std::string> Keys;
  if (Upper.find(',') != std::string::npos) {
    size_t Start = 0;
    for (;;) {
      size_t Comma = Upper.find(',', Start);
      Keys.push_back(Upper.substr(Start, Comma - Start));
      if (Comma == std::string::npos) break;
      Start = Comma + 1;
    }
    return Keys;
  }
  size_t I = 0;
  while (I < Upper.size()) {
    while (I < Upper.size() && IsWhite(Upper[I])) ++I;
    size_t Start = I;
    while (I < Upper.size() && !IsWhite(Upper[I])) ++I;
    if (I > Start) Keys.push_back(Upper.substr(Start, I - Start));
  }
  return Keys;
}

cRBN_Client::cRBN_Client(cContext& Ctx, cSocketLoop& SocketLoop, std::string CallSign,
                         std::string_view Clusters)
    : cStateMachine(Ctx.StateMachines, Ctx.Clock, &STATE_ConnectingToRBN),
      CallSign(std::move(CallSign)),
      Clusters(SplitClusters(Clusters)),
      Ctx(Ctx),
      SocketLoop(SocketLoop) {
  MasterClusterList["QVRA"] = {{Ctx.Servers.QvraRelay.Host, Ctx.Servers.QvraRelay.Port}};
  MasterClusterList["Q2TRW"] = {{Ctx.Servers.Q2trwRelay.Host, Ctx.Servers.Q2trwRelay.Port}};
  for (const char* Host : RbnTelnetHosts) MasterClusterList["RBN"].emplace_back(Host, 7000);
  for (int I = 0; I < 3; ++I) {
    MasterClusterList["Q2TRW_INTERNAL_SLAVE"].emplace_back(Q2trwInternalHost, SLAVE_BASE + I);
    MasterClusterList["Q2TRW_INTERNAL_MASTER"].emplace_back(Q2trwInternalHost, MASTER_BASE + I);
    MasterClusterList["LOCALHOST_SLAVE"].emplace_back(LoopbackHost, SLAVE_BASE + I);
    MasterClusterList["LOCALHOST_MASTER"].emplace_back(LoopbackHost, MASTER_BASE + I);
  }

  STATE_ConnectingToRBN
      .On(eEvent::ENTER, [this] { StartCandidate(); })
      .On(eEvent::CONNECTED, [this] { Connected(); })
      .On(eEvent::REFUSED, [this] { NextCandidate(); })
      .On(eEvent::TIMEOUT, [this] { ConnectingLate(); });

  STATE_PauseAndReconnect
      .On(eEvent::ENTER, [this] { PauseRound(1.5); })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_ConnectingToRBN); });

  STATE_WaitingForPrompt
      .On(eEvent::ENTER, [this] { AwaitGreeting(15); })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ,
          [this] { ReadGreeting(&cRBN_Client::FoundPrompt, &STATE_SendingCallSign); })
      .On(eEvent::TIMEOUT, [this] { PromptLate(); });

  STATE_SendingCallSign
      .On(eEvent::ENTER, [this] { SendCallSign(); })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveWriter(Socket); })
      .On(eEvent::READY_TO_WRITE, [this] { SendSome(); });

  STATE_WaitingForHeader
      .On(eEvent::ENTER, [this] { AwaitGreeting(0.75); })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ,
          [this] { ReadGreeting(&cRBN_Client::FoundHeader, &STATE_ConnectedToRBN); })
      .On(eEvent::TIMEOUT, [this] { HeaderLate(); });

  STATE_ConnectedToRBN
      .On(eEvent::ENTER, [this] { StartReceiving(); })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ, [this] { ReadSpots(); })
      .On(eEvent::TIMEOUT, [this] { SilenceCheck(); });

  STATE_Closing.On(eEvent::ENTER, [this] { LoginFailed(); });

  STATE_PauseAfterFailedLogin
      .On(eEvent::ENTER, [this] { PauseAfterFailedLogin(); })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_ConnectingToRBN); });
}

void cRBN_Client::StartCandidate() {
  if (RoundOver) BuildCandidates();
  Initiate();
}

void cRBN_Client::Connected() {
  Say(Ctx.Out, fmt::format("\nCONNECTED to {} ({}:{})... ", Cluster, AddressTuple.first,
                           AddressTuple.second));
  SocketLoop.RemoveConnector(Socket);
  NewConnection();
  Transition(&STATE_WaitingForPrompt);
}

void cRBN_Client::NextCandidate() {
  client::Close(SocketLoop, Socket, false);
  Initiate();
}

void cRBN_Client::ConnectingLate() {
  if (Looking) {
    net::cAddress Address;
    eLookup Result = LookupResult(Address);
    if (Result == eLookup::Pending && Ctx.Clock.Monotonic() - LookupStarted < LookupSeconds) {
      TimeoutInSeconds(LookupPollSeconds);
      return;
    }
    Looking = false;
    Lookup.Forget();
    if (Result == eLookup::Found && Dial(Address)) return;
    Initiate();
    return;
  }
  if (client::ConnectedInTime(*this, Socket)) return;
  NextCandidate();
}

void cRBN_Client::PauseRound(double Seconds) {
  RoundOver = true;
  TimeoutInSeconds(Seconds);
}

void cRBN_Client::AwaitGreeting(double Seconds) {
  SocketLoop.AddReader(Socket, this);
  Searched = 0;
  TimeoutInSeconds(Seconds);
}

void cRBN_Client::ReadGreeting(bool (cRBN_Client::*Found)(), cState* Next) {
  if (!Receive())
    Transition(&STATE_Closing);
  else if ((this->*Found)())
    Transition(Next);
  else if (bIncoming.size() > LongestGreeting)
    Transition(&STATE_Closing);
}

void cRBN_Client::PromptLate() {
  if (ArrivedInTime(&STATE_WaitingForPrompt)) return;
  Say(Ctx.Out, "Timed out");
  Transition(&STATE_Closing);
}

void cRBN_Client::HeaderLate() {
  if (!ArrivedInTime(&STATE_WaitingForHeader)) Transition(&STATE_Closing);
}

void cRBN_Client::SendCallSign() {
  bOutgoing += CallSign;
  bOutgoing += "\r\n";
  SocketLoop.AddWriter(Socket, this);
}

void cRBN_Client::SendSome() {
  if (SentAll())
    Transition(&STATE_WaitingForHeader);
  else if (SendBroken)
    Transition(&STATE_Closing);
}

void cRBN_Client::StartReceiving() {
  SocketLoop.AddReader(Socket, this);
  TimeoutInSeconds(InactivityTimeoutSeconds);
  LoggedInAt = Ctx.Clock.Monotonic();
  LoginWorks = false;
}

void cRBN_Client::ReadSpots() {
  TimeoutInSeconds(InactivityTimeoutSeconds);
  if (Receive()) {
    HandOver();
    return;
  }
  // Lines that came with the header are spots all the same.
  HandOver();
  Say(Ctx.Out, "\nLost connection.  Attempting to reconnect...");
  CheckWorking({});
  // A relay that lets the login through and then drops it (too many users,
  // the same call logged in twice) has not served: that counts as a failed
  // login.
  if (!LoginWorks) {
    Transition(&STATE_Closing);
    return;
  }
  // The socket stays open until the next attempt replaces it.
  Transition(&STATE_PauseAndReconnect);
}

void cRBN_Client::SilenceCheck() {
  // Data waiting in the socket is no silence: the program itself was busy
  // (a slow Sked Page, a log being written) while it came.
  if (Readable()) {
    SendEvent(eEvent::READY_TO_READ);
    return;
  }
  HandOver();
  CheckWorking({});
  Say(Ctx.Out, fmt::format("\nNo activity for {} seconds.  Attempting to reconnect.",
                           InactivityTimeoutSeconds));
  client::Close(SocketLoop, Socket, true);
  Transition(&STATE_PauseAndReconnect);
}

// A login that did not complete, or did not work. The next server of the
// round takes over at once; this one is not dialled again before the round
// ends, and then only after a pause that grows while no login works, so that
// a relay that keeps failing is not hammered.
void cRBN_Client::LoginFailed() {
  client::Close(SocketLoop, Socket, true);
  DropBuffers();
  RoundLoginFailed = true;
  FailedLogins.push_back(AddressTuple);
  const std::string Failed = fmt::format("\nLogin to {} ({}:{}) failed", Cluster,
                                         AddressTuple.first, AddressTuple.second);
  if (CandidateLeft()) {
    Say(Ctx.Out, Failed + "; trying the next server.");
    Transition(&STATE_ConnectingToRBN);
    return;
  }
  Say(Ctx.Out, fmt::format("{}; next attempt in {} seconds.", Failed, LoginPauseSeconds));
  Transition(&STATE_PauseAfterFailedLogin);
}

void cRBN_Client::PauseAfterFailedLogin() {
  PauseRound(LoginPauseSeconds);
  LoginPauseSeconds = std::min(2 * LoginPauseSeconds, LongestLoginPauseSeconds);
}

cRBN_Client::~cRBN_Client() { client::Close(SocketLoop, Socket, false); }

void cRBN_Client::RawData(const std::string&) {}

bool cRBN_Client::Readable() const { return client::Readable(Socket); }

bool cRBN_Client::ArrivedInTime(const cState* Waiting) {
  for (int Reads = 0; Reads < 64 && State() == Waiting && Readable(); ++Reads)
    SendEvent(eEvent::READY_TO_READ);
  return State() != Waiting;
}

void cRBN_Client::HandOver() {
  if (bIncoming.empty()) return;
  CheckWorking(bIncoming);
  RawData(bIncoming);
  bIncoming.clear();
}

void cRBN_Client::CheckWorking(const std::string& Data) {
  if (LoginWorks) return;
  if (Data.find('\n') == std::string::npos &&
      Ctx.Clock.Monotonic() - LoggedInAt < WorkingAfterSeconds)
    return;
  LoginWorks = true;
  LoginPauseSeconds = FirstLoginPauseSeconds;
}

void cRBN_Client::DropBuffers() {
  bIncoming.clear();
  bIncoming.shrink_to_fit();
  bOutgoing.clear();
  bOutgoing.shrink_to_fit();
  Searched = 0;
}

void cRBN_Client::NewConnection() {
  bIncoming.clear();
  bOutgoing.clear();
  SendBroken = false;
}

std::optional<size_t> cRBN_Client::FindEnd(std::string_view What, std::string_view String) {
  size_t At = String.find(What);
  if (At == std::string_view::npos) return std::nullopt;
  return At + What.size();
}

void cRBN_Client::BuildCandidates() {
  AddressTupleList.clear();
  Iter = 0;
  RoundOver = false;
  RoundLoginFailed = false;
  FailedLogins.clear();
  for (const std::string& Key : Clusters) {
    auto It = MasterClusterList.find(Key);
    if (It == MasterClusterList.end()) continue;  // an unknown key has no servers
    std::shuffle(It->second.begin(), It->second.end(), Random);
    for (const cAddressTuple& Server : It->second) AddressTupleList.emplace_back(Key, Server);
  }
}

void cRBN_Client::StartLookup(const std::string& Host, int Port) {
  Lookup.Start(Host, Port, true);
}

cRBN_Client::eLookup cRBN_Client::LookupResult(net::cAddress& Address) {
  return Lookup.Result(Address);
}

bool cRBN_Client::CandidateLeft() const {
  for (size_t I = Iter; I < AddressTupleList.size(); ++I)
    if (std::find(FailedLogins.begin(), FailedLogins.end(), AddressTupleList[I].second) ==
        FailedLogins.end())
      return true;
  return false;
}

void cRBN_Client::Initiate() {
  // A connection lost while receiving is closed only now.
  client::Close(SocketLoop, Socket, false);
  Looking = false;
  Lookup.Forget();
  while (Iter < AddressTupleList.size()) {
    const auto& [Key, Server] = AddressTupleList[Iter++];
    // A server that failed its login in this round waits for the round's
    // pause (the same server may stand in two clusters).
    if (std::find(FailedLogins.begin(), FailedLogins.end(), Server) != FailedLogins.end())
      continue;
    Cluster = Key;
    AddressTuple = Server;
    // The name is looked up while the loop goes on; a name that does not
    // resolve fails its candidate like a refused connection.
    StartLookup(AddressTuple.first, AddressTuple.second);
    net::cAddress Address;
    const eLookup Result = LookupResult(Address);
    if (Result == eLookup::Pending) {
      Looking = true;
      LookupStarted = Ctx.Clock.Monotonic();
      TimeoutInSeconds(LookupPollSeconds);
      return;
    }
    if (Result == eLookup::Found && Dial(Address)) return;
  }
  EndRound();
}

bool cRBN_Client::Dial(const net::cAddress& Address) {
  // An attempt that fails at once (no route to the host, a local firewall)
  // is never watched: the next candidate is tried now.
  if (client::Dial(SocketLoop, Socket, Address, false) == net::eStart::Failed) return false;
  // Whether the attempt succeeds is reported by the socket loop.
  SocketLoop.AddConnector(Socket, this);
  TimeoutInSeconds(0.25);
  return true;
}

void cRBN_Client::EndRound() {
  if (RoundLoginFailed) {
    Say(Ctx.Out, fmt::format("Failed to log in to any server; next attempt in {} seconds.",
                             LoginPauseSeconds));
    Transition(&STATE_PauseAfterFailedLogin);
    return;
  }
  Say(Ctx.Out, "Failed to connect to any server.");
  Transition(&STATE_PauseAndReconnect);
}

std::optional<size_t> cRBN_Client::FindNew(std::string_view What) const {
  const size_t Seen = std::min(Searched, bIncoming.size());
  const size_t From = Seen >= What.size() ? Seen - (What.size() - 1) : 0;
  auto End = FindEnd(What, std::string_view(bIncoming).substr(From));
  if (!End) return std::nullopt;
  return From + *End;
}

bool cRBN_Client::FoundPrompt() {
  if (bIncoming == TelnetPrompt) {
    bIncoming.clear();
    return true;
  }
  if (auto End = FindNew(TextPrompt)) {
    bIncoming.erase(0, *End);
    return true;
  }
  Searched = bIncoming.size();
  return false;
}

bool cRBN_Client::FoundHeader() {
  auto End = FindNew(PromptHeader);
  if (!End) End = FindNew(WelcomeHeader);
  if (!End) {
    Searched = bIncoming.size();
    return false;
  }
  bIncoming.erase(0, *End);
  return true;
}
