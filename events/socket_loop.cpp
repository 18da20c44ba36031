#include "events/socket_loop.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/socket.h>

#include "spotwatch/clock.h"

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
  const double Now = Clock.Now();
  if (LastTurn >= 0 && Now - LastTurn > LongestTurn) {
    LongestTurn = Now - LastTurn;
    if (WhenLonger) WhenLonger(LongestTurn);
  }
  LastTurn = Now;
  Registry.RunAll();

  std::vector<pollfd> Watch;
  for (const auto& [Socket, Machine] : ReaderSockets) Watch.push_back({Socket, POLLIN, 0});
  size_t FirstWriter = Watch.size();
  for (const auto& [Socket, Machine] : WriterSockets) Watch.push_back({Socket, POLLOUT, 0});
  // A socket stands once in the write watch, even when it is also a connector.
  for (const auto& [Socket, Machine] : ConnectorSockets)
    if (!Find(WriterSockets, Socket)) Watch.push_back({Socket, POLLOUT, 0});

  if (Watch.empty()) {
    Clock.Sleep(Timeout);
    return;
  }

  int Ready = poll(Watch.data(), Watch.size(), static_cast<int>(std::lround(Timeout * 1000)));
  if (Ready <= 0) return;

  // Readers first, in the order reported; the maps are read at dispatch time.
  for (size_t I = 0; I < FirstWriter; ++I) {
    if (!(Watch[I].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    if (cStateMachine* M = Find(ReaderSockets, Watch[I].fd)) M->SendEvent(eEvent::READY_TO_READ);
  }
  for (size_t I = FirstWriter; I < Watch.size(); ++I) {
    if (!(Watch[I].revents & (POLLOUT | POLLHUP | POLLERR))) continue;
    int Socket = Watch[I].fd;
    if (cStateMachine* M = Find(WriterSockets, Socket)) {
      M->SendEvent(eEvent::READY_TO_WRITE);
      continue;
    }
    cStateMachine* M = Find(ConnectorSockets, Socket);
    if (M == nullptr || FailedConnectors.count(Socket)) continue;
    int Error = 0;
    socklen_t Len = sizeof Error;
    if (getsockopt(Socket, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) Error = errno;
    if (Error == 0) {
      sockaddr_storage Peer;
      socklen_t PeerLen = sizeof Peer;
      if (getpeername(Socket, reinterpret_cast<sockaddr*>(&Peer), &PeerLen) != 0) {
        FailedConnectors.insert(Socket);
        continue;
      }
      M->SendEvent(eEvent::CONNECTED);
    } else if (Error == ECONNREFUSED) {
      M->SendEvent(eEvent::REFUSED);
    } else {
      FailedConnectors.insert(Socket);
    }
  }
}

void cSocketLoop::Run() {
  for (;;) RunOne();
}

void cSocketLoop::RunCount(long Count) {
  for (long I = 0; I < Count; ++I) RunOne();
}
