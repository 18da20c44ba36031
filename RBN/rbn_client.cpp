#include "RBN/rbn_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "events/socket_loop.h"
#include "platform/net.h"
#include "spotwatch/console.h"
#include "spotwatch/context.h"
#include "spotwatch/helpers.h"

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

bool cRBN::Receive() {
  char Buffer[ReadSize];
  long Got = net::Receive(Socket, Buffer, sizeof Buffer);
  // A readiness report without data behind it is not a broken connection.
  if (Got == net::WouldBlock) return true;
  if (Got <= 0) return false;
  bIncoming.append(Buffer, static_cast<size_t>(Got));
  return true;
}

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
  auto IsSpace = [](char C) {
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f';
  };
  size_t I = 0;
  while (I < Upper.size()) {
    while (I < Upper.size() && IsSpace(Upper[I])) ++I;
    size_t Start = I;
    while (I < Upper.size() && !IsSpace(Upper[I])) ++I;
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
      .On(eEvent::ENTER,
          [this] {
            BuildCandidates();
            Initiate();
          })
      .On(eEvent::CONNECTED,
          [this] {
            Say(this->Ctx.Out, fmt::format("\nCONNECTED to {} ({}:{})... ", Cluster,
                                           AddressTuple.first, AddressTuple.second));
            this->SocketLoop.RemoveConnector(Socket);
            NewConnection();
            Transition(&STATE_WaitingForPrompt);
          })
      .On(eEvent::REFUSED,
          [this] {
            CloseSocket(false);
            Initiate();
          })
      .On(eEvent::TIMEOUT, [this] {
        CloseSocket(false);
        Initiate();
      });

  STATE_PauseAndReconnect.On(eEvent::ENTER, [this] { TimeoutInSeconds(1.5); })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_ConnectingToRBN); });

  STATE_WaitingForPrompt
      .On(eEvent::ENTER,
          [this] {
            this->SocketLoop.AddReader(Socket, this);
            TimeoutInSeconds(15);
          })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ,
          [this] {
            if (!Receive())
              Transition(&STATE_Closing);
            else if (FoundPrompt())
              Transition(&STATE_SendingCallSign);
          })
      .On(eEvent::TIMEOUT, [this] {
        if (ArrivedInTime(&STATE_WaitingForPrompt)) return;
        Say(this->Ctx.Out, "Timed out");
        Transition(&STATE_Closing);
      });

  STATE_SendingCallSign
      .On(eEvent::ENTER,
          [this] {
            bOutgoing += this->CallSign;
            bOutgoing += "\r\n";
            this->SocketLoop.AddWriter(Socket, this);
          })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveWriter(Socket); })
      .On(eEvent::READY_TO_WRITE, [this] {
        if (SentAll())
          Transition(&STATE_WaitingForHeader);
        else if (SendBroken)
          Transition(&STATE_Closing);
      });

  STATE_WaitingForHeader
      .On(eEvent::ENTER,
          [this] {
            this->SocketLoop.AddReader(Socket, this);
            TimeoutInSeconds(0.75);
          })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ,
          [this] {
            if (!Receive())
              Transition(&STATE_Closing);
            else if (FoundHeader())
              Transition(&STATE_ConnectedToRBN);
          })
      .On(eEvent::TIMEOUT, [this] {
        if (!ArrivedInTime(&STATE_WaitingForHeader)) Transition(&STATE_Closing);
      });

  STATE_ConnectedToRBN
      .On(eEvent::ENTER,
          [this] {
            this->SocketLoop.AddReader(Socket, this);
            TimeoutInSeconds(InactivityTimeoutSeconds);
            LoginPauseSeconds = FirstLoginPauseSeconds;
          })
      .On(eEvent::EXIT, [this] { this->SocketLoop.RemoveReader(Socket); })
      .On(eEvent::READY_TO_READ,
          [this] {
            TimeoutInSeconds(InactivityTimeoutSeconds);
            if (!Receive()) {
              // Lines that came with the header are spots all the same.
              HandOver();
              Say(this->Ctx.Out, "\nLost connection.  Attempting to reconnect...");
              // The socket stays open until the next attempt replaces it.
              Transition(&STATE_PauseAndReconnect);
              return;
            }
            HandOver();
          })
      .On(eEvent::TIMEOUT, [this] {
        // Data waiting in the socket is no silence: the program itself was
        // busy (a slow Sked Page, a log being written) while it came.
        if (Readable()) {
          SendEvent(eEvent::READY_TO_READ);
          return;
        }
        HandOver();
        Say(this->Ctx.Out, fmt::format("\nNo activity for {} seconds.  Attempting to reconnect.",
                                       InactivityTimeoutSeconds));
        CloseSocket(true);
        Transition(&STATE_PauseAndReconnect);
      });

  // A login that did not complete. The relay may only be busy: the feed is
  // taken up again after a pause, which grows while logins keep failing so
  // that a relay that keeps refusing is not hammered.
  STATE_Closing.On(eEvent::ENTER, [this] {
    CloseSocket(true);
    Say(this->Ctx.Out, fmt::format("\nLogin to {} ({}:{}) failed; next attempt in {} seconds.",
                                   Cluster, AddressTuple.first, AddressTuple.second,
                                   LoginPauseSeconds));
    Transition(&STATE_PauseAfterFailedLogin);
  });

  STATE_PauseAfterFailedLogin
      .On(eEvent::ENTER,
          [this] {
            TimeoutInSeconds(LoginPauseSeconds);
            LoginPauseSeconds = std::min(2 * LoginPauseSeconds, LongestLoginPauseSeconds);
          })
      .On(eEvent::TIMEOUT, [this] { Transition(&STATE_ConnectingToRBN); });
}

cRBN_Client::~cRBN_Client() {
  if (Socket >= 0) CloseSocket(false);
}

void cRBN_Client::RawData(const std::string&) {}

bool cRBN_Client::Readable() const {
  if (Socket < 0) return false;
  std::vector<net::cWatch> Watch{{Socket, true, false}};
  return net::Wait(Watch, 0) > 0;
}

bool cRBN_Client::ArrivedInTime(const cState* Waiting) {
  for (int Reads = 0; Reads < 64 && State() == Waiting && Readable(); ++Reads)
    SendEvent(eEvent::READY_TO_READ);
  return State() != Waiting;
}

void cRBN_Client::HandOver() {
  if (bIncoming.empty()) return;
  RawData(bIncoming);
  bIncoming.clear();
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
  for (const std::string& Key : Clusters) {
    auto It = MasterClusterList.find(Key);
    if (It == MasterClusterList.end()) continue;  // an unknown key has no servers
    std::shuffle(It->second.begin(), It->second.end(), Random);
    for (const cAddressTuple& Server : It->second) AddressTupleList.emplace_back(Key, Server);
  }
}

bool cRBN_Client::Resolve(const std::string& Host, int Port, net::cAddress& Address) {
  std::vector<net::cAddress> Found = net::Resolve(Host, Port, true);
  if (Found.empty()) return false;
  Address = Found.front();
  return true;
}

void cRBN_Client::Initiate() {
  // A connection lost while receiving is closed only now.
  if (Socket >= 0) CloseSocket(false);
  while (Iter < AddressTupleList.size()) {
    Cluster = AddressTupleList[Iter].first;
    AddressTuple = AddressTupleList[Iter].second;
    ++Iter;
    // A host name that does not resolve fails its candidate at once, like a
    // refused connection, so the other candidates (and the rest of the
    // program) do not wait for it.
    net::cAddress Address;
    if (!Resolve(AddressTuple.first, AddressTuple.second, Address)) continue;
    Socket = net::OpenStream(Address);
    if (Socket < 0) continue;
    net::SetNoDelay(Socket, false);
    SocketLoop.AddConnector(Socket, this);
    // Whether the attempt succeeds is reported by the socket loop.
    net::StartConnect(Socket, Address);
    TimeoutInSeconds(0.25);
    return;
  }
  Say(Ctx.Out, "Failed to connect to any server.");
  Transition(&STATE_PauseAndReconnect);
}

void cRBN_Client::CloseSocket(bool Shutdown) {
  if (Socket < 0) return;
  SocketLoop.RemoveConnector(Socket);
  SocketLoop.RemoveReader(Socket);
  SocketLoop.RemoveWriter(Socket);
  // The peer may be gone already; a failed shutdown changes nothing.
  if (Shutdown) net::Shutdown(Socket);
  net::Close(Socket);
  Socket = -1;
}

bool cRBN_Client::FoundPrompt() {
  if (bIncoming == TelnetPrompt) {
    bIncoming.clear();
    return true;
  }
  if (auto End = FindEnd(TextPrompt, bIncoming)) {
    bIncoming.erase(0, *End);
    return true;
  }
  return false;
}

bool cRBN_Client::FoundHeader() {
  auto End = FindEnd(PromptHeader, bIncoming);
  if (!End) End = FindEnd(WelcomeHeader, bIncoming);
  if (!End) return false;
  bIncoming.erase(0, *End);
  return true;
}
