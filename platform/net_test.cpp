/*
 * Exercises the socket layer over real loopback connections and the system's resolver. Ports are
 * picked by the system, so no fixed number has to be free. Sockets do not block, so each step that
 * depends on the other end first goes through Wait with a time limit, and a fault shows as a
 * failed check instead of a hang.
 */
#include "platform/net.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Waits up to two seconds for Socket to be readable or writable.
bool ReadyFor(int Socket, bool Write) {
  std::vector<net::cWatch> Watch{{Socket, !Write, Write, false}};
  return net::Wait(Watch, 2000) == 1 && Watch[0].Ready;
}

// Resolving a numeric address needs no name server. OnlyIPv4 and the stream type leave exactly one
// result; after a failure the empty address lets the test go on to report.
net::cAddress Loopback(int Port) {
  std::vector<net::cAddress> Found = net::Resolve("127.0.0.1", Port, true);
  EXPECT_EQ(Found.size(), 1u);
  return Found.empty() ? net::cAddress{} : Found[0];
}

// A connection on loopback: the client's end, made non-blocking through
// the program's own calls, and the server's end.
struct cConnection {
  // At -1 until opened, so the destructor's Close skips whatever the constructor failed to get.
  int Listener = -1, Client = -1, Server = -1;
  cConnection() {
    int Port = 0;
    Listener = net::ListenOnLoopback(Port);
    EXPECT_GE(Listener, 0);
    EXPECT_GT(Port, 0);
    net::cAddress To = Loopback(Port);
    EXPECT_TRUE(To.IPv4);
    Client = net::OpenStream(To);
    EXPECT_GE(Client, 0);
    net::eStart Started = net::StartConnect(Client, To);
    EXPECT_NE(Started, net::eStart::Failed);
    // A loopback connect may finish at once or be pending; only the pending one has to be waited
    // for.
    if (Started == net::eStart::Pending) {
      EXPECT_TRUE(ReadyFor(Client, true));
    }
    EXPECT_EQ(net::ConnectOutcome(Client), net::eOutcome::Connected);
    // This listener blocks, but the client is already connected, so a connection is waiting in the
    // queue.
    Server = net::Accept(Listener);
    EXPECT_GE(Server, 0);
  }
  ~cConnection() {
    net::Close(Client);
    net::Close(Server);
    net::Close(Listener);
  }
};

TEST(NetTest, BytesGoBothWaysAndAClosedPeerReadsAsTheEnd) {
  cConnection C;
  char Buffer[64];
  // Nothing sent yet: a receive does not block.
  EXPECT_EQ(net::Receive(C.Client, Buffer, sizeof Buffer), net::WouldBlock);
  std::vector<net::cWatch> Watch{{C.Client, true, false, false}};
  // An idle connection runs into the timeout: 0 ready and no error.
  EXPECT_EQ(net::Wait(Watch, 50), 0);
  EXPECT_FALSE(Watch[0].Ready);

  EXPECT_EQ(net::Send(C.Server, "call: ", 6), 6);
  ASSERT_TRUE(ReadyFor(C.Client, false));
  ASSERT_EQ(net::Receive(C.Client, Buffer, sizeof Buffer), 6);
  EXPECT_EQ(std::string(Buffer, 6), "call: ");

  EXPECT_EQ(net::Send(C.Client, "K1ABC\r\n", 7), 7);
  ASSERT_TRUE(ReadyFor(C.Server, false));
  ASSERT_EQ(net::Receive(C.Server, Buffer, sizeof Buffer), 7);
  EXPECT_EQ(std::string(Buffer, 7), "K1ABC\r\n");

  // Shutdown ends the stream but keeps the descriptor, which the destructor still closes.
  net::Shutdown(C.Server);
  ASSERT_TRUE(ReadyFor(C.Client, false));
  EXPECT_EQ(net::Receive(C.Client, Buffer, sizeof Buffer), 0);
}

TEST(NetTest, AFullSocketSaysWouldBlockInsteadOfWaiting) {
  cConnection C;
  // The server never reads, so 64 KiB blocks pile up until the buffers of both ends are full.
  std::string Block(1 << 16, 'x');
  long Sent = 0;
  int Rounds = 0;
  // The cap ends the loop after at most 625 MiB (10000 times 64 KiB) should sends never block.
  // Broken does not stop it, but fails the check below.
  for (; Rounds < 10000 && Sent != net::WouldBlock; ++Rounds)
    Sent = net::Send(C.Client, Block.data(), Block.size());
  EXPECT_EQ(Sent, net::WouldBlock);
}

TEST(NetTest, NobodyListeningIsARefusal) {
  int Port = 0;
  int Listener = net::ListenOnLoopback(Port);
  ASSERT_GE(Listener, 0);
  // Closing the listener leaves a port number that was just free and has nobody behind it.
  net::Close(Listener);

  net::cAddress To = Loopback(Port);
  int Client = net::OpenStream(To);
  ASSERT_GE(Client, 0);
  net::eStart Started = net::StartConnect(Client, To);
  if (Started == net::eStart::Pending) {
    // Windows takes a moment over a refusal; two seconds is plenty on loopback.
    std::vector<net::cWatch> Watch{{Client, false, true, false}};
    ASSERT_EQ(net::Wait(Watch, 5000), 1);
    EXPECT_EQ(net::ConnectOutcome(Client), net::eOutcome::Refused);
  } else {
    // A refusal given at once comes back as Failed: eStart has no value of its own for it.
    EXPECT_EQ(Started, net::eStart::Failed);
  }
  net::Close(Client);
}

TEST(NetTest, NamesResolveWithIPv4First) {
  std::vector<net::cAddress> Found = net::Resolve("localhost", 80);
  ASSERT_FALSE(Found.empty());
  EXPECT_TRUE(Found[0].IPv4);
  for (const net::cAddress& A : net::Resolve("localhost", 80, true)) EXPECT_TRUE(A.IPv4);
}

}  // namespace

namespace {

// A look-up on its own thread gives what resolving in place gives, whether
// it is waited for or polled.
TEST(NetTest, ALookupOffTheThreadGivesWhatResolvingGives) {
  for (const char* Host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(Host);
    // The port is part of the address bytes compared below, so all three look-ups ask for the same
    // one.
    std::vector<net::cAddress> Here = net::Resolve(Host, 7000, true);
    ASSERT_FALSE(Here.empty());
    std::vector<net::cAddress> Within = net::ResolveWithin(Host, 7000, true, 5);
    ASSERT_EQ(Within.size(), Here.size());
    EXPECT_EQ(Within[0].Length, Here[0].Length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Within[0].Bytes), Within[0].Length),
              std::string(reinterpret_cast<const char*>(Here[0].Bytes), Here[0].Length));

    net::cLookup Polled(Host, 7000, true);
    // Up to 500 waits of 10 ms, about five seconds, leaving early once the answer is in.
    for (int I = 0; I < 500 && !Polled.Done(); ++I) Polled.Wait(0.01);
    ASSERT_TRUE(Polled.Done());
    EXPECT_EQ(Polled.Addresses().size(), Here.size());
  }
  // The .invalid domain is reserved and never resolves. A failed look-up still counts as answered,
  // with an empty list.
  net::cLookup Nothing("name.invalid", 7000, true);
  ASSERT_TRUE(Nothing.Wait(30));
  EXPECT_TRUE(Nothing.Addresses().empty());
}

}  // namespace

namespace {

// A server's listener: nobody waiting is an empty accept at once, not a
// wait; a port already taken fails with the system's reason.
TEST(NetTest, AListenerAcceptsWithoutWaitingAndAPortTakenIsRefused) {
  int Port = 0;
  // Borrows a free port number from the system and gives it back, since Listen takes a complete
  // address.
  int Bound = net::BindOnLoopback(Port);
  ASSERT_GE(Bound, 0);
  net::Close(Bound);
  std::string Why;
  int Listener = net::Listen(Loopback(Port), Why);
  ASSERT_GE(Listener, 0) << Why;
  EXPECT_EQ(net::Accept(Listener), -1);

  std::string Taken;
  // The first listener is still open, so this bind or listen has to fail even with address reuse
  // set.
  EXPECT_EQ(net::Listen(Loopback(Port), Taken), -1);
  EXPECT_FALSE(Taken.empty());

  int Client = net::OpenStream(Loopback(Port));
  ASSERT_GE(Client, 0);
  // The result is not checked: the system completes the connection before Accept is called, and
  // the listener turning readable shows it.
  net::StartConnect(Client, Loopback(Port));
  std::vector<net::cWatch> Watch{{Listener, true, false, false}};
  ASSERT_EQ(net::Wait(Watch, 2000), 1);
  int Server = net::Accept(Listener);
  EXPECT_GE(Server, 0);
  char Byte;
  // Nothing was sent, so WouldBlock shows that Accept made the new socket non-blocking.
  EXPECT_EQ(net::Receive(Server, &Byte, 1), net::WouldBlock);
  net::Close(Server);
  net::Close(Client);
  net::Close(Listener);
}

}  // namespace
