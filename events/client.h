#pragma once

// What a client of the socket loop does with its one connection, the same
// for the spot feed and the radio: the name looked up beside the loop, the
// connection started without waiting and watched by the loop, the reads, and
// the socket let go of every role when it is closed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"

class cSocketLoop;
class cStateMachine;

namespace client {

// An address written as four numbers of at most three digits (at most 255)
// with dots between: it needs no resolver, and no thread.
bool IsIPv4Literal(std::string_view Host);

// A name turned into an address without holding the loop.
class cNameLookup {
 public:
  enum class eResult { Pending, Found, NotFound };

  // Begins: an address in numbers is answered at once (then true), a name
  // is looked up on a thread of its own (net::cLookup).
  bool Start(const std::string& Host, int Port, bool OnlyIPv4);
  // Whether the answer is in; Found sets Address to the first address.
  eResult Result(net::cAddress& Address) const;
  // A look-up given up on goes on in the background, forgotten.
  void Forget();

  // How often a look-up under way is looked at: often enough that a quick
  // answer costs little, rarely enough that the wait costs the loop nothing.
  static constexpr double PollSeconds = 0.05;

 private:
  std::optional<net::cLookup> Lookup;
  std::vector<net::cAddress> Literal;
};

// Opens Socket and starts connecting it to Address, without waiting.
// Failed: nothing is left open (Socket is -1).
net::eStart Dial(cSocketLoop& Loop, int& Socket, const net::cAddress& Address, bool NoDelay);

// At the connect deadline: whether the attempt completed while the program
// was busy elsewhere; then Machine is sent CONNECTED.
bool ConnectedInTime(cStateMachine& Machine, int Socket);

// Whether data (or the peer's close) waits in the socket.
bool Readable(int Socket);

// What one read takes at the most.
constexpr size_t ReadSize = 4096;
// Reads at most ReadSize bytes onto Into. False, with nothing changed, when
// the read fails or the peer has closed; a readiness report without data
// behind it is not a broken connection.
bool Receive(int Socket, std::string& Into);

// Unregisters Socket from every role in the loop, optionally shuts it down,
// and closes it; Socket becomes -1. Nothing happens when it is -1.
void Close(cSocketLoop& Loop, int& Socket, bool Shutdown);

}  // namespace client
