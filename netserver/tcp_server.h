#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/state_machine.h"

class cClock;
class cSocketLoop;
class cTcpServer;

// A listening socket on Bind and Port (Bind a name or an address of this
// machine), non-blocking, for a server inside the socket loop; -1 with the
// reason in Why.
int ListenOn(const std::string& Bind, int Port, std::string& Why);

// One client's connection to a server in the socket loop: what came in and
// what waits to go out, with the reads and writes that never wait. The
// protocol on top is the derived class's states. A connection is closed in
// place and let go by its server at the next turn, never while one of its
// own handlers runs.
class cTcpConnection : public cStateMachine {
 public:
  cTcpConnection(cTcpServer& Owner, int Socket, cState* First);
  ~cTcpConnection() override;

  bool Closed() const { return Socket < 0; }
  // Whether the server may close this connection to make room for a
  // newcomer, and since when it was so (on the monotonic clock).
  virtual bool Idle() const { return false; }
  double IdleSince = 0;

  // Adds to what goes out, and sends what the socket takes now. A client
  // that has not taken what waits from before, up to the server's bound,
  // stopped reading and is dropped; one piece counts whole whatever its
  // size.
  void Queue(std::string_view Text);
  void Close();

 protected:
  enum class eRead { Open, Ended, Closed };
  // Takes in what the socket has into In, up to about Most bytes. Ended:
  // the client ended its sending after what is in In (the socket is no
  // longer read); Closed: the connection is over and closed.
  eRead Read(size_t Most);

  // Adds to what goes out, without sending yet.
  void Hold(std::string_view Text) { Out.append(Text); }
  // What waits to go out.
  size_t Queued() const { return Out.size() - Sent; }

  enum class eSent { All, Waiting, Closed };
  // Sends what waits in one write, or as many as the socket takes now; the
  // loop is asked to say when it takes more. Moved: whether a byte went.
  eSent Send(bool& Moved);

  cTcpServer& Server;
  int Socket;
  std::string In;

 private:
  std::string Out;
  size_t Sent = 0;
};

// A server in the socket loop: it listens, takes the connections up to its
// limit and lets go of those closed. With every slot taken, the connection
// idle longest (Idle) makes room; with none idle the newcomer is Refused.
class cTcpServer : public cStateMachine {
 public:
  // Listener: a listening socket (ListenOn, net::Listen), owned from here
  // on. Slots: how many connections at most. QueueBound: the bound of what may wait for one client.
  cTcpServer(cStateMachineRegistry& Registry, const cClock& Clock, cSocketLoop& Loop,
             int Listener, size_t Slots, size_t QueueBound);
  ~cTcpServer() override;

  // The connections open.
  size_t Connections() const;

  cSocketLoop& Loop;
  cStateMachineRegistry& TheRegistry;
  const cClock& TheClock;
  const size_t Slots;
  const size_t QueueBound;

 protected:
  // The connection of a newcomer.
  virtual std::unique_ptr<cTcpConnection> Connect(int Socket) = 0;
  // Turns away a newcomer when every slot is taken: closes it.
  virtual void Refuse(int Socket);
  // The derived class's destructor closes what it opened while it still
  // exists.
  void CloseAll();

  std::vector<std::unique_ptr<cTcpConnection>> Open;

 private:
  void AcceptAll();
  void Reap();
  // Closes the connection idle longest; false when none is idle.
  bool CloseIdlest();

  int Listener;
  cState STATE_Listening{"STATE_Listening"};
};
