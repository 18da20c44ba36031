#pragma once

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "base/state_machine.h"

class cClock;

// The main loop once start-up is over. Each cycle runs every state machine
// once, then waits for the registered sockets until the next deadline of a
// machine, at most Timeout seconds, and turns their readiness into events
// for the machines that registered them.
class cSocketLoop {
 public:
  cSocketLoop(cStateMachineRegistry& Registry, cClock& Clock, double Timeout = 0.1);

  void AddReader(int Socket, cStateMachine* NotificationObject);
  void AddWriter(int Socket, cStateMachine* NotificationObject);
  void AddConnector(int Socket, cStateMachine* NotificationObject);
  void RemoveReader(int Socket);
  void RemoveWriter(int Socket);
  void RemoveConnector(int Socket);

  void RunOne();
  [[noreturn]] void Run();
  void RunCount(long Count);

  const double Timeout;

  // The longest time from the start of one cycle to the start of the next,
  // in seconds: how long the program was deaf at worst. WhenLonger, when
  // set, hears each new longest time.
  double LongestTurn = 0;
  std::function<void(double Seconds)> WhenLonger;

 private:
  using cMap = std::vector<std::pair<int, cStateMachine*>>;
  static void Add(cMap& Map, int Socket, cStateMachine* Machine);
  static void Remove(cMap& Map, int Socket);
  static cStateMachine* Find(const cMap& Map, int Socket);

  cStateMachineRegistry& Registry;
  cClock& Clock;
  cMap ReaderSockets, WriterSockets, ConnectorSockets;
  double LastTurn = -1;
  // Connectors whose attempt already failed, left out of the watch until
  // registered again: the pending error is cleared once read, so a later
  // "writable" must not pass for a connection, and a failed socket is
  // always ready.
  std::set<int> FailedConnectors;
};
