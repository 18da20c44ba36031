/*
 * Takes one outgoing connection from host name to closed socket, in steps the caller drives.
 * cNameLookup yields an address, at once or after Result has been polled; Dial opens a socket and
 * starts the connect, but leaves registering it with the loop to the caller. The caller owns the
 * socket number, and -1 means no connection.
 */
#include "events/client.h"

#include "base/state_machine.h"
#include "base/text.h"
#include "events/socket_loop.h"

namespace client {

bool IsIPv4Literal(std::string_view Host) {
  int Parts = 0;
  size_t I = 0;
  while (I < Host.size()) {
    size_t Start = I;
    int Value = 0;
    // Takes in a fourth digit so that the length check can refuse it: "0001" stops with I - Start
    // at 4. The cap also keeps Value at 9999 or less, so it cannot overflow.
    while (I < Host.size() && I - Start < 4 && IsDigit(Host[I]))
      Value = Value * 10 + (Host[I++] - '0');
    if (I == Start || I - Start > 3 || Value > 255) return false;
    ++Parts;
    if (I == Host.size()) break;
    if (Host[I] != '.' || Parts == 4) return false;
    ++I;
    if (I == Host.size()) return false;
  }
  return Parts == 4;
}

bool cNameLookup::Start(const std::string& Host, int Port, bool OnlyIPv4) {
  Forget();
  if (IsIPv4Literal(Host)) {
    Literal = net::Resolve(Host, Port, OnlyIPv4);
    return true;
  }
  Lookup.emplace(Host, Port, OnlyIPv4);
  return false;
}

cNameLookup::eResult cNameLookup::Result(net::cAddress& Address) const {
  if (Lookup && !Lookup->Done()) return eResult::Pending;
  // With no look-up begun, or after Forget, Literal is empty and the result is NotFound.
  const std::vector<net::cAddress> Found = Lookup ? Lookup->Addresses() : Literal;
  if (Found.empty()) return eResult::NotFound;
  Address = Found.front();
  return eResult::Found;
}

void cNameLookup::Forget() {
  Lookup.reset();
  Literal.clear();
}

net::eStart Dial(cSocketLoop& Loop, int& Socket, const net::cAddress& Address, bool NoDelay) {
  Socket = net::OpenStream(Address);
  if (Socket < 0) return net::eStart::Failed;
  net::SetNoDelay(Socket, NoDelay);
  const net::eStart Start = net::StartConnect(Socket, Address);
  if (Start == net::eStart::Failed) Close(Loop, Socket, false);
  return Start;
}

bool ConnectedInTime(cStateMachine& Machine, int Socket) {
  if (!net::ConnectedByNow(Socket)) return false;
  Machine.SendEvent(eEvent::CONNECTED);
  return true;
}

bool Readable(int Socket) {
  if (Socket < 0) return false;
  std::vector<net::cWatch> Watch{{Socket, true, false}};
  return net::Wait(Watch, 0) > 0;
}

bool Receive(int Socket, std::string& Into) {
  char Buffer[ReadSize];
  const long Got = net::Receive(Socket, Buffer, sizeof Buffer);
  if (Got == net::WouldBlock) return true;
  if (Got <= 0) return false;
  Into.append(Buffer, static_cast<size_t>(Got));
  return true;
}

void Close(cSocketLoop& Loop, int& Socket, bool Shutdown) {
  if (Socket < 0) return;
  // Unregistered before closing: the system may give the same number to the next socket, whose
  // events would then reach the old machine.
  Loop.RemoveConnector(Socket);
  Loop.RemoveReader(Socket);
  Loop.RemoveWriter(Socket);
  // The peer may be gone already; a failed shutdown changes nothing.
  if (Shutdown) net::Shutdown(Socket);
  net::Close(Socket);
  Socket = -1;
}

}  // namespace client
