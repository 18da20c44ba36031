#include "spotserver/server.h"

#include <fmt/format.h>

#include "base/context.h"
#include "base/exit.h"
#include "events/socket_loop.h"
#include "platform/net.h"
#include "spotserver/session.h"

// One logger's connection: the session's answers go out at once, the
// spots of a turn together in one write at the next.
class cSpotConnection : public cTcpConnection {
 public:
  cSpotConnection(cSpotServer& Owner, const cClock& Clock, int Socket)
      : cTcpConnection(Owner, Socket, &STATE_Login), Session(Clock, Owner.Recent()) {
    STATE_Login
        .On(eEvent::ENTER,
            [this] {
              Server.Loop.AddReader(this->Socket, this);
              TimeoutInSeconds(cSpotServer::LoginSeconds);
              Queue(cSpotSession::LoginPrompt());
            })
        .On(eEvent::READY_TO_READ, [this] { Take(); })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); })
        .On(eEvent::TIMEOUT, [this] { Close(); });
    STATE_LoggedIn.On(eEvent::READY_TO_READ, [this] { Take(); })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); })
        .On(eEvent::TIMEOUT, [this] {
          // The turn's spots go; then no deadline: a logged-in logger is
          // kept however long it is quiet, and costs a quiet turn nothing.
          SpotsHeld = false;
          NoTimeout();
          Write();
        });
    STATE_Closing
        .On(eEvent::ENTER,
            [this] {
              Server.Loop.RemoveReader(this->Socket);
              TimeoutInSeconds(cSpotServer::LoginSeconds);
              Write();
            })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); })
        .On(eEvent::TIMEOUT, [this] { Close(); });
  }

  ~cSpotConnection() override { Close(); }

  // The spot's line waits for the next turn, beside the turn's others. A
  // client with more than the bound waiting stopped reading: it is dropped.
  void Spotted(const cRecentSpot& Spot) {
    if (Closed() || State() != &STATE_LoggedIn) return;
    if (Queued() > cSpotServer::MostQueued) {
      Close();
      return;
    }
    if (!SpotsHeld) TimeoutInSeconds(0);
    SpotsHeld = true;
    Hold(Session.Spotted(Spot));
  }

 private:
  // The answers to what came, a few lines at a time: a client that asks
  // for more than it reads is dropped once the bound is passed, before
  // the rest of its asking is answered.
  void Take() {
    const eRead Result = Read(64 * 1024);
    if (Result == eRead::Closed) return;
    constexpr size_t Piece = 64;
    for (size_t At = 0; At < In.size() && !Session.Closing(); At += Piece) {
      Hold(Session.Received(std::string_view(In).substr(At, Piece)));
      if (Queued() > cSpotServer::MostQueued) {
        Close();
        return;
      }
    }
    In.clear();
    if (Session.Closing() || Result == eRead::Ended) {
      Transition(&STATE_Closing);
      return;
    }
    if (State() == &STATE_Login && !Session.Call().empty()) Transition(&STATE_LoggedIn);
    Write();
  }

  void Write() {
    bool Moved = false;
    const eSent Result = Send(Moved);
    if (Result == eSent::Closed) return;
    if (State() == &STATE_Closing) {
      if (Result == eSent::All) {
        net::Shutdown(Socket);
        Close();
      }
    }
  }

  cSpotSession Session;
  // Whether spots wait for the next turn's write.
  bool SpotsHeld = false;
  cState STATE_Login{"STATE_Login"};
  cState STATE_LoggedIn{"STATE_LoggedIn"};
  cState STATE_Closing{"STATE_Closing"};
};

int cSpotServer::OpenListener(const cSettings& Settings, std::ostream& Out) {
  const cSpotServerSettings& S = Settings.SPOT_SERVER;
  std::string Why;
  const int Listener = ListenOn(S.BIND, S.PORT, Why);
  if (Listener < 0)
    Fatal(Out, fmt::format("Spot server: cannot listen on {}:{}: {}.", S.BIND, S.PORT, Why), 16);
  return Listener;
}

std::string cSpotServer::Address(const cSettings& Settings) {
  return fmt::format("telnet {}:{}", Settings.SPOT_SERVER.BIND, Settings.SPOT_SERVER.PORT);
}

cSpotServer::cSpotServer(cContext& Ctx, cSocketLoop& Loop, int Listener)
    : cTcpServer(Ctx.StateMachines, Ctx.Clock, Loop, Listener, MostClients, MostQueued),
      Ctx(Ctx) {
  Ctx.AddObserver(this);
}

cSpotServer::~cSpotServer() {
  Ctx.RemoveObserver(this);
  CloseAll();
}

std::unique_ptr<cTcpConnection> cSpotServer::Connect(int Socket) {
  return std::make_unique<cSpotConnection>(*this, Ctx.Clock, Socket);
}

void cSpotServer::Refuse(int Socket) {
  // A fresh socket takes a short line without waiting.
  net::Send(Socket, FullLine.data(), FullLine.size());
  net::Shutdown(Socket);
  net::Close(Socket);
}

void cSpotServer::Spotted(const cSpotFacts& Spot) {
  const cRecentSpot& Kept = Spots.Add(Spot, Ctx.Clock.Now());
  for (auto& C : Open) static_cast<cSpotConnection&>(*C).Spotted(Kept);
}
