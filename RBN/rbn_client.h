#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/state_machine.h"
#include "events/client.h"
#include "platform/net.h"

struct cContext;
class cSocketLoop;

// The connection to a spot relay: the socket and its two byte buffers.
class cRBN {
 public:
  cRBN() = default;
  virtual ~cRBN();
  cRBN(const cRBN&) = delete;
  cRBN& operator=(const cRBN&) = delete;

  // Reads at most 4096 bytes and appends them to bIncoming. False, with
  // nothing changed, when the read fails or the peer has closed.
  bool Receive();
  // Sends as much of bOutgoing as the socket takes in one call and drops
  // what went out. True when nothing is left to send. A send that fails for
  // any reason but a full buffer or an interruption sets SendBroken.
  bool SentAll();

  int Socket = -1;
  std::string bIncoming;
  std::string bOutgoing;
  bool SendBroken = false;
  int InactivityTimeoutSeconds = 60;

  static constexpr size_t ReadSize = client::ReadSize;
};

// Keeps Spotwatch logged in to a spot relay and hands every batch of bytes
// received after the login to RawData. It works through the servers of its
// clusters in turn (a round), logs in with the callsign, and reconnects
// after a lost or silent connection.
//
// A server that fails in any way, at the connection or at the login, passes
// the turn to the next one at once. A login counts as working only once a
// line has come after the header or the connection has stayed up a minute;
// a connection lost before that failed its login. A round in which every
// server failed ends in a pause: 1.5 seconds when none could be reached,
// else one that grows from 5 seconds to 5 minutes while no login works, and
// within a round a server that failed its login is not dialled again.
class cRBN_Client : public cRBN, public cStateMachine {
 public:
  using cAddressTuple = std::pair<std::string, int>;  // host, port
  using cServerList = std::vector<cAddressTuple>;

  static constexpr int MASTER_BASE = 50000;
  static constexpr int SLAVE_BASE = 60000;

  // Clusters is text: split at commas when it holds one (pieces kept as they
  // are), otherwise at runs of white space; upper-cased either way.
  cRBN_Client(cContext& Ctx, cSocketLoop& SocketLoop, std::string CallSign,
              std::string_view Clusters);
  ~cRBN_Client() override;

  // Bytes received while logged in. The client itself has no use for them.
  virtual void RawData(const std::string& bData);
  // A new connection has been made: nothing of the old one is carried over.
  virtual void NewConnection();

  // The position just past the first occurrence of What in String.
  static std::optional<size_t> FindEnd(std::string_view What, std::string_view String);

  // Makes the order of the servers within a cluster repeatable (tests).
  void Seed(uint64_t Value) { Random.seed(Value); }

  // A new round of candidates: the servers of each cluster, in the order of
  // Clusters, shuffled within each cluster.
  void BuildCandidates();

  // Whether the current connection has proved itself (see above).
  bool Working() const { return LoginWorks; }

  std::string CallSign;
  std::vector<std::string> Clusters;
  std::map<std::string, cServerList> MasterClusterList;

  // The candidates of the current round, each with its cluster key.
  std::vector<std::pair<std::string, cAddressTuple>> AddressTupleList;
  size_t Iter = 0;
  std::string Cluster;
  cAddressTuple AddressTuple;

  // The pause at the end of a round in which a login failed: the first is
  // FirstLoginPauseSeconds, each further such round doubles it up to
  // LongestLoginPauseSeconds, and a working login starts it over.
  static constexpr double FirstLoginPauseSeconds = 5;
  static constexpr double LongestLoginPauseSeconds = 300;
  double LoginPauseSeconds = FirstLoginPauseSeconds;

  // A connection that stays up this long after its header works, lines or
  // not.
  static constexpr double WorkingAfterSeconds = 60;
  // Bytes accepted while waiting for the prompt, or for the header after
  // the callsign; a relay that sends more is not one to log in to.
  static constexpr size_t LongestGreeting = 16 * 1024;
  // How long a name may take to resolve, and how often the look-up is
  // looked at meanwhile.
  static constexpr double LookupSeconds = 5;
  static constexpr double LookupPollSeconds = client::cNameLookup::PollSeconds;

  cState STATE_ConnectingToRBN{"STATE_ConnectingToRBN"};
  cState STATE_PauseAndReconnect{"STATE_PauseAndReconnect"};
  cState STATE_WaitingForPrompt{"STATE_WaitingForPrompt"};
  cState STATE_SendingCallSign{"STATE_SendingCallSign"};
  cState STATE_WaitingForHeader{"STATE_WaitingForHeader"};
  cState STATE_ConnectedToRBN{"STATE_ConnectedToRBN"};
  cState STATE_Closing{"STATE_Closing"};
  cState STATE_PauseAfterFailedLogin{"STATE_PauseAfterFailedLogin"};

 protected:
  // Turning host and port into an IPv4 address without holding the loop:
  // StartLookup begins, LookupResult tells whether the answer is in. A name
  // that does not resolve (NotFound) fails its candidate. Tests replace
  // both to simulate a missing network or a resolver that never answers.
  using eLookup = client::cNameLookup::eResult;
  virtual void StartLookup(const std::string& Host, int Port);
  virtual eLookup LookupResult(net::cAddress& Address);

  cContext& Ctx;
  cSocketLoop& SocketLoop;

 private:
  // What each state does at its events, in the order of the states.
  // Connecting: a new round when the last is over, then the next candidate.
  void StartCandidate();
  void Connected();
  // The candidate failed: the next one.
  void NextCandidate();
  // The look-up's poll, or the connect deadline (the attempt may have
  // completed while the program was busy elsewhere).
  void ConnectingLate();
  // The pauses at the end of a round.
  void PauseRound(double Seconds);
  void PauseAfterFailedLogin();
  // Waiting for the prompt, then the header: reading, up to a deadline,
  // until Found sees what is awaited (then on to Next).
  void AwaitGreeting(double Seconds);
  void ReadGreeting(bool (cRBN_Client::*Found)(), cState* Next);
  void PromptLate();
  void HeaderLate();
  void SendCallSign();
  void SendSome();
  // Logged in: every batch received goes to RawData; a lost or silent
  // connection is made again.
  void StartReceiving();
  void ReadSpots();
  void SilenceCheck();
  void LoginFailed();

  // Starts the next candidate of the round, or ends the round.
  void Initiate();
  // Starts connecting to Address; false when that failed at once.
  bool Dial(const net::cAddress& Address);
  // Whether a candidate of the round other than those that failed a login
  // is left.
  bool CandidateLeft() const;
  // Ends the round: the pause that fits how its servers failed.
  void EndRound();
  // A line end among what goes to RawData, or a minute of connection,
  // makes the login a working one.
  void CheckWorking(const std::string& Data);
  // Empties both buffers and gives their memory back.
  void DropBuffers();
  // Passes what was received to RawData, once.
  void HandOver();
  // Whether data (or the peer's close) waits in the socket.
  bool Readable() const;
  // At a deadline of the login: reads what arrived while the program was
  // busy elsewhere. True when that moved the login on (or ended it).
  bool ArrivedInTime(const cState* Waiting);
  bool FoundPrompt();
  bool FoundHeader();
  // The end of What in bIncoming, looking only at the bytes after the first
  // Searched (less What's length but one, for a marker cut by a read).
  std::optional<size_t> FindNew(std::string_view What) const;

  std::mt19937_64 Random{std::random_device{}()};

  // The round: whether the next entry into STATE_ConnectingToRBN starts a
  // new one, whether a login of it failed, and the servers that failed one.
  bool RoundOver = true;
  bool RoundLoginFailed = false;
  std::vector<cAddressTuple> FailedLogins;
  // The look-up under way (when Looking) and when it began (monotonic);
  // an address written in numbers is answered at once.
  bool Looking = false;
  double LookupStarted = 0;
  client::cNameLookup Lookup;
  // When the header came (monotonic), and whether the login works yet.
  double LoggedInAt = 0;
  bool LoginWorks = false;
  // Bytes of bIncoming already searched for the marker awaited.
  size_t Searched = 0;
};

// The cluster keys of a cluster text.
std::vector<std::string> SplitClusters(std::string_view Clusters);
