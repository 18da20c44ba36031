#include "spotserver/server.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/context.h"
#include "base/exit.h"
#include "events/socket_loop.h"
#include "platform/net.h"
#include "spotserver/dx_line.h"
#include "spotserver/session.h"

// One logger's connection: the session's answers go out at once, the
// spots together with the other clients' at the server's next write.
class cSpotConnection : public cTcpConnection {
 public:
  cSpotConnection(cSpotServer& Owner, const cClock& Clock, int Socket)
      : cTcpConnection(Owner, Socket, &STATE_Login), Owner(Owner), Session(Clock, Owner.Recent()) {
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
    // No deadline: a logged-in logger is kept however long it is quiet.
    STATE_LoggedIn.On(eEvent::READY_TO_READ, [this] { Take(); })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); });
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

  bool LoggedIn() const { return !Closed() && State() == &STATE_LoggedIn; }
  // Whether the client takes the spot's line from the server's held DX
  // cluster lines; a client of the CC-Cluster format holds its own.
  bool Spotted(const cRecentSpot& Spot) {
    if (!LoggedIn()) return false;
    if (!Session.CcLines()) return true;
    Hold(Session.Spotted(Spot));
    return false;
  }

  // The spots held go, Lines (the held DX cluster lines) from where this
  // client's share begins; the next share begins at the start of the next
  // lines. A client with more than the bound still waiting from before
  // stopped reading: it is dropped.
  void SendSpots(std::string_view Lines) {
    const size_t From = ShareFrom;
    ShareFrom = 0;
    if (!LoggedIn()) return;
    if (Queued() > cSpotServer::MostQueued) {
      Close();
      return;
    }
    if (!Session.CcLines()) Hold(Lines.substr(std::min(From, Lines.size())));
    Write();
  }

 private:
  // This client's share of the held DX cluster lines goes before whatever
  // it is told next; from here on its share begins at their end.
  void TakeShare(std::string_view Lines) {
    if (LoggedIn() && !Session.CcLines()) Hold(Lines.substr(std::min(ShareFrom, Lines.size())));
    ShareFrom = Lines.size();
  }

  // The answers to what came, a few lines at a time: a client that asks
  // for more than it reads is dropped once the bound is passed, before
  // the rest of its asking is answered.
  void Take() {
    const eRead Result = Read(64 * 1024);
    if (Result == eRead::Closed) return;
    TakeShare(Owner.HeldLines());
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
    if (State() == &STATE_Login && Session.LoggedIn()) Transition(&STATE_LoggedIn);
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

  cSpotServer& Owner;
  cSpotSession Session;
  // Where this client's share of the server's held lines begins: the
  // lines held before it logged in, or before its last answer, are not
  // its own or went with the answer.
  size_t ShareFrom = 0;
  cState STATE_Login{"STATE_Login"};
  cState STATE_LoggedIn{"STATE_LoggedIn"};
  cState STATE_Closing{"STATE_Closing"};
};

// The deadline of the server's next write of spots.
class cSpotServer::cWriteTimer : public cStateMachine {
 public:
  explicit cWriteTimer(cSpotServer& Owner)
      : cStateMachine(Owner.TheRegistry, Owner.TheClock, &STATE_Waiting) {
    STATE_Waiting.On(eEvent::TIMEOUT, [&Owner] { Owner.SendHeld(); });
    Transition(&STATE_Waiting);
  }

 private:
  cState STATE_Waiting{"STATE_Waiting"};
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
      Ctx(Ctx), Timer(std::make_unique<cWriteTimer>(*this)) {
  Held.reserve(MostHeld * 80);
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
  bool Taken = false, Dx = false;
  for (auto& C : Open) {
    auto& Client = static_cast<cSpotConnection&>(*C);
    Dx |= Client.Spotted(Kept);
    Taken |= Client.LoggedIn();
  }
  if (!Taken) return;
  // The line is made once, into the text every client of the format takes.
  if (Dx) {
    AppendDxLine(Held, Kept.Facts);
    Held += "\r\n";
  }
  if (++HeldSpots >= MostHeld) {
    SendHeld();
    return;
  }
  if (!Timer->Timeout())
    Timer->TimeoutInSeconds(std::max(0.0, LastWrite + WriteGap - TheClock.Monotonic()));
}

void cSpotServer::SendHeld() {
  Timer->NoTimeout();
  LastWrite = TheClock.Monotonic();
  for (auto& C : Open) static_cast<cSpotConnection&>(*C).SendSpots(Held);
  Held.clear();
  HeldSpots = 0;
}
