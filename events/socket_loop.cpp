#include "events/socket_loop.h"

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "platform/net.h"

cSocketLoop::cSocketLoop(cStateMachineRegistry& Registry, cClock& Clock, double Timeout)
    : Timeout(Timeout), Registry(Registry), Clock(Clock) {}

void cSocketLoop::Add(cMap& Map, int Socket, cStateMachine* Machine) {
  for (auto& Entry : Map)
    if (Entry.first == Socket) {
      Entry.second = Machine;
      return;
    }
  Map.emplace_back(Socket, Machine);
}

void cSocketLoop::Remove(cMap& Map, int Socket) {
  Map.erase(std::remove_if(Map.begin(), Map.end(),
                           [Socket](const auto& Entry) { return Entry.first == Socket; }),
            Map.end());
}

cStateMachine* cSocketLoop::Find(const cMap& Map, int Socket) {
  for (const auto& Entry : Map)
    if (Entry.first == Socket) return Entry.second;
  return nullptr;
}

void cSocketLoop::AddReader(int Socket, cStateMachine* M) { Add(ReaderSockets, Socket, M); }
void cSocketLoop::AddWriter(int Socket, cStateMachine* M) { Add(WriterSockets, Socket, M); }
void cSocketLoop::AddConnector(int Socket, cStateMachine* M) {
  FailedConnectors.erase(Socket);
  Add(ConnectorSockets, Socket, M);
}
void cSocketLoop::RemoveReader(int Socket) { Remove(ReaderSockets, Socket); }
void cSocketLoop::RemoveWriter(int Socket) { Remove(WriterSockets, Socket); }
void cSocketLoop::RemoveConnector(int Socket) {
  FailedConnectors.erase(Socket);
  Remove(ConnectorSockets, Socket);
}

void cSocketLoop::RunOne() {
  const double Now = Clock.Monotonic();
  if (LastTurn >= 0 && Now - LastTurn > LongestTurn) {
    LongestTurn = Now - LastTurn;
    if (WhenLonger) WhenLonger(LongestTurn);
  }
  LastTurn = Now;
  Registry.RunAll();

  std::vector<net::cWatch> Watch;
  for (const auto& [Socket, Machine] : ReaderSockets) Watch.push_back({Socket, true, false});
  size_t FirstWriter = Watch.size();
  for (const auto& [Socket, Machine] : WriterSockets) Watch.push_back({Socket, false, true});
  // A socket stands once in the write watch, even when it is also a
  // connector. A connector whose attempt has ended unconnected is no longer
  // watched: it would be reported ready at every turn, and the loop would
  // spin until its machine lets go of it.
  for (const auto& [Socket, Machine] : ConnectorSockets)
    if (!Find(WriterSockets, Socket) && !FailedConnectors.count(Socket))
      Watch.push_back({Socket, false, true});

  // With no socket to watch (the spot feed closed, nothing served) the
  // loop sleeps Timeout whatever is due: nothing waits to be sent then.
  if (Watch.empty()) {
    Clock.Sleep(Timeout);
    return;
  }
  // The wait ends at the next deadline of a machine, and after Timeout
  // (0.1 s) at the latest. Until the next deadline: one due inside a quiet
  // wait fires on time, not up to 0.1 s late (the spot server's 10 ms
  // between writes needs it). At most Timeout: a quiet program still turns
  // ten times a second, and the longest turn (SPOTWATCH_LOOP_STATS) and the
  // soak's watchdog read a turn of a second or more as the loop held up. A
  // deadline fires once the clock is past it, so the wait is a millisecond
  // at least, and deadlines already past do not count: a machine that keeps
  // one after its TIMEOUT would make the loop spin. A turn with a socket
  // ready goes straight on to the next, so a busy feed never waits.
  double Wait = Timeout;
  const double After = Clock.Monotonic();
  if (std::optional<double> Next = Registry.NextDeadline(After))
    Wait = std::min(Wait, std::max(*Next - After, 0.001));

  int Ready = net::Wait(Watch, static_cast<int>(std::ceil(Wait * 1000)));
  if (Ready <= 0) return;

  // Readers first, in the order reported; the maps are read at dispatch time.
  // A machine that reads and writes one socket (a web or spot client, the
  // rig with a question out) learns from its read that the peer closed or
  // reset, closes and unregisters; its writer entry of the same turn is then
  // skipped, so nothing is written to a connection already known to be gone
  // or to a socket already closed.
  for (size_t I = 0; I < FirstWriter; ++I) {
    if (!Watch[I].Ready) continue;
    if (cStateMachine* M = Find(ReaderSockets, Watch[I].Socket)) M->SendEvent(eEvent::READY_TO_READ);
  }
  for (size_t I = FirstWriter; I < Watch.size(); ++I) {
    if (!Watch[I].Ready) continue;
    int Socket = Watch[I].Socket;
    if (cStateMachine* M = Find(WriterSockets, Socket)) {
      M->SendEvent(eEvent::READY_TO_WRITE);
      continue;
    }
    cStateMachine* M = Find(ConnectorSockets, Socket);
    if (M == nullptr || FailedConnectors.count(Socket)) continue;
    // Any attempt that ended without a connection (refused, no route, a
    // firewall) is reported as refused: its machine goes on at once instead
    // of waiting for its deadline.
    if (net::ConnectOutcome(Socket) == net::eOutcome::Connected) {
      M->SendEvent(eEvent::CONNECTED);
    } else {
      FailedConnectors.insert(Socket);
      M->SendEvent(eEvent::REFUSED);
    }
  }
}

void cSocketLoop::Run() {
  for (;;) RunOne();
}

void cSocketLoop::RunCount(long Count) {
  for (long I = 0; I < Count; ++I) RunOne();
}
