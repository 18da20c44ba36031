#pragma once

// TCP sockets, the same on every system: the program's clients (the web
// fetcher, the spot feed, the socket loop) use only what is here, and the
// build picks net_posix.cpp or net_win32.cpp behind it.
//
// A socket is a small int on both systems; -1 is no socket. Every socket
// made here is non-blocking. The first call that needs the network starts
// it (Winsock) by itself.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace net {

// One resolved address, kept as the system's own bytes.
struct cAddress {
  alignas(8) unsigned char Bytes[128] = {};
  int Length = 0;
  bool IPv4 = false;
};

// The addresses of Host, port Port, IPv4 ones first; with OnlyIPv4 no
// others. Empty when the name does not resolve.
std::vector<cAddress> Resolve(const std::string& Host, int Port, bool OnlyIPv4 = false);

// A name look-up on a thread of its own, so that whoever asked goes on
// meanwhile: with the uplink down but the home router up, a resolver can
// take 20 to 30 seconds to give up. A look-up that is given up on finishes
// in the background and is then forgotten; while one for the same name is
// still under way, asking again joins it instead of starting another.
class cLookup {
 public:
  cLookup(const std::string& Host, int Port, bool OnlyIPv4 = false);
  // True once the answer has come (an empty one when the name does not
  // resolve).
  bool Done() const;
  // Waits at most Seconds for the answer; true when it has come.
  bool Wait(double Seconds) const;
  // The addresses as Resolve gives them; empty until Done.
  std::vector<cAddress> Addresses() const;

  struct cShared;

 private:
  std::shared_ptr<cShared> Shared;
};

// Resolve, given up after Seconds: empty when the name did not resolve in
// time.
std::vector<cAddress> ResolveWithin(const std::string& Host, int Port, bool OnlyIPv4,
                                    double Seconds);

// A new non-blocking TCP socket for Address's family; -1 when none can be
// had. NoDelay sets TCP_NODELAY as given.
int OpenStream(const cAddress& Address);
void SetNoDelay(int Socket, bool On);

// Starts connecting Socket to Address. Pending: the socket loop (or Wait)
// reports it writable once the attempt has ended, and ConnectOutcome tells
// how.
enum class eStart { Connected, Pending, Failed };
eStart StartConnect(int Socket, const cAddress& Address);

// How a connection attempt that was reported writable ended. Refused: the
// other end answered that nobody listens there.
enum class eOutcome { Connected, Refused, Failed };
eOutcome ConnectOutcome(int Socket);

// Results of Send and Receive other than a count of bytes.
constexpr long WouldBlock = -1;  // nothing could move now; wait and try again
constexpr long Broken = -2;      // the connection is unusable

// Bytes sent (at least 1), WouldBlock or Broken. Never raises a signal.
long Send(int Socket, const char* Data, size_t Size);
// Bytes received (at least 1), 0 when the other end has closed, WouldBlock
// or Broken.
long Receive(int Socket, char* Data, size_t Size);

// Ends both directions (a socket whose peer is gone already is fine).
void Shutdown(int Socket);
// Ends sending only: the other end reads the end, and may still answer.
void ShutdownSending(int Socket);
void Close(int Socket);

// One socket to wait for: readable when Read, writable when Write. Ready
// is set by Wait. A socket with an error or a hang-up counts as ready
// either way: the next send, receive or ConnectOutcome tells what it is.
struct cWatch {
  int Socket = -1;
  bool Read = false;
  bool Write = false;
  bool Ready = false;
};

// Waits at most TimeoutMs milliseconds for any of Watch to be ready. The
// number of ready ones; 0 when none became ready in time or the wait was
// interrupted; -1 on an error.
int Wait(std::vector<cWatch>& Watch, int TimeoutMs);

// Whether a connection under way has been made by now, without waiting: a
// connection made while the program was busy elsewhere is used, not given
// up at its deadline.
inline bool ConnectedByNow(int Socket) {
  std::vector<cWatch> Watch{{Socket, false, true}};
  return Socket >= 0 && Wait(Watch, 0) > 0 && Watch[0].Ready &&
         ConnectOutcome(Socket) == eOutcome::Connected;
}

// A listening socket on 127.0.0.1 (tests and the loopback servers): Port 0
// takes any free port, and Port is set to the one bound. -1 on failure.
int ListenOnLoopback(int& Port);
// The next connection waiting on Listener, made non-blocking; -1 on
// failure or, on a non-blocking listener, when none waits.
int Accept(int Listener);
// A non-blocking listening socket on Address (its port included), for a
// server inside the socket loop: the loop reports it readable when a
// connection waits, and Accept takes it without waiting. -1 on failure,
// with the system's reason in Why.
int Listen(const cAddress& Address, std::string& Why);
// A socket bound to 127.0.0.1 that does not listen: connections to its
// port (set in Port) are refused while it is held. -1 on failure.
int BindOnLoopback(int& Port);

}  // namespace net
