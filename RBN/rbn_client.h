#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events/state_machine.h"

struct cContext;
class cSocketLoop;
namespace net {
struct cAddress;
}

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

  static constexpr size_t ReadSize = 4096;
};

// Keeps Spotwatch logged in to a spot relay and hands every batch of bytes
// received after the login to RawData. It works through the servers of its
// clusters in turn, logs in with the callsign, and reconnects after a lost
// or silent connection. A login that does not complete is tried again after
// a pause that grows from 5 seconds to 5 minutes while logins keep failing.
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

  std::string CallSign;
  std::vector<std::string> Clusters;
  std::map<std::string, cServerList> MasterClusterList;

  // The candidates of the current round, each with its cluster key.
  std::vector<std::pair<std::string, cAddressTuple>> AddressTupleList;
  size_t Iter = 0;
  std::string Cluster;
  cAddressTuple AddressTuple;

  // The pause before the next attempt after a failed login: the first is
  // FirstLoginPauseSeconds, each further failure doubles it up to
  // LongestLoginPauseSeconds, and a completed login starts it over.
  static constexpr double FirstLoginPauseSeconds = 5;
  static constexpr double LongestLoginPauseSeconds = 300;
  double LoginPauseSeconds = FirstLoginPauseSeconds;

  cState STATE_ConnectingToRBN{"STATE_ConnectingToRBN"};
  cState STATE_PauseAndReconnect{"STATE_PauseAndReconnect"};
  cState STATE_WaitingForPrompt{"STATE_WaitingForPrompt"};
  cState STATE_SendingCallSign{"STATE_SendingCallSign"};
  cState STATE_WaitingForHeader{"STATE_WaitingForHeader"};
  cState STATE_ConnectedToRBN{"STATE_ConnectedToRBN"};
  cState STATE_Closing{"STATE_Closing"};
  cState STATE_PauseAfterFailedLogin{"STATE_PauseAfterFailedLogin"};

 protected:
  // Turns host and port into an IPv4 address. False when the name cannot be
  // resolved, which fails that candidate. Tests replace it to simulate a
  // missing network.
  virtual bool Resolve(const std::string& Host, int Port, net::cAddress& Address);

  cContext& Ctx;
  cSocketLoop& SocketLoop;

 private:
  void Initiate();
  // Passes what was received to RawData, once.
  void HandOver();
  // Whether data (or the peer's close) waits in the socket.
  bool Readable() const;
  // At a deadline of the login: reads what arrived while the program was
  // busy elsewhere. True when that moved the login on (or ended it).
  bool ArrivedInTime(const cState* Waiting);
  // Unregisters the socket from every role, optionally shuts it down, and
  // closes it.
  void CloseSocket(bool Shutdown);
  bool FoundPrompt();
  bool FoundHeader();

  std::mt19937_64 Random{std::random_device{}()};
};

// The cluster keys of a cluster text.
std::vector<std::string> SplitClusters(std::string_view Clusters);
