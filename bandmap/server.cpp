#include "bandmap/server.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/helpers.h"
#include "events/socket_loop.h"
#include "platform/net.h"
#include "platform/random.h"

namespace {

const char* Reason(int Status) {
  switch (Status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

// Headers of every answer: the page may run only its own script and style,
// in no frame of another site, nothing of it is read by a page of another
// site nor shares a window with one, and nothing is kept in a cache.
const char* const CommonHeaders =
    "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
    "form-action 'none'\r\n"
    "Cross-Origin-Resource-Policy: same-origin\r\n"
    "Cross-Origin-Opener-Policy: same-origin\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Cache-Control: no-store\r\n";

// Compares every byte, whatever the first difference: how long a refusal
// takes tells nothing of the secret.
bool SameSecret(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  unsigned char Diff = 0;
  for (size_t I = 0; I < A.size(); ++I)
    Diff |= static_cast<unsigned char>(A[I] ^ B[I]);
  return Diff == 0;
}

cResponse Plain(int Status, std::string Text) {
  return {Status, "text/plain; charset=utf-8", std::move(Text) + "\n"};
}

// A whole number 0 to 255 of at most three digits.
bool ReadOctet(std::string_view Text) {
  if (Text.empty() || Text.size() > 3) return false;
  int Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  return Value <= 255;
}

}  // namespace

bool IsLoopbackAddress(std::string_view Bind) {
  if (Bind == "::1" || ToLower(Bind) == "localhost") return true;
  if (Bind.substr(0, 4) != "127.") return false;
  std::string_view Rest = Bind.substr(4);
  for (int Part = 0; Part < 3; ++Part) {
    const size_t Dot = Rest.find('.');
    if ((Part < 2) != (Dot != std::string_view::npos)) return false;
    if (!ReadOctet(Rest.substr(0, Dot))) return false;
    Rest = Dot == std::string_view::npos ? std::string_view() : Rest.substr(Dot + 1);
  }
  return true;
}

std::string ResponseText(const cResponse& R, bool Close) {
  std::string Text = fmt::format("HTTP/1.1 {} {}\r\n", R.Status, Reason(R.Status));
  Text += CommonHeaders;
  if (!R.ContentType.empty()) Text += "Content-Type: " + R.ContentType + "\r\n";
  if (R.Status == 405) Text += "Allow: GET, POST\r\n";
  Text += fmt::format("Content-Length: {}\r\n", R.Body.size());
  Text += Close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  Text += R.Body;
  return Text;
}

// One browser's connection: it reads requests, sends answers, and may
// turn into an event stream.
class cWebConnection : public cTcpConnection {
 public:
  cWebConnection(cWebServer& Owner, int Socket)
      : cTcpConnection(Owner, Socket, &STATE_Reading), Web(Owner) {
    STATE_Reading
        .On(eEvent::ENTER,
            [this] {
              IdleSince = Clock.Monotonic();
              if (!Ended) Server.Loop.AddReader(this->Socket, this);
              TimeoutInSeconds(Heard ? cWebServer::IdleSeconds : cWebServer::FirstByteSeconds);
              TakeRequest();  // one may wait already, sent right after the last
            })
        .On(eEvent::READY_TO_READ,
            [this] {
              if (!ReadRequest()) return;
              if (!Heard && !In.empty()) {
                Heard = true;
                TimeoutInSeconds(cWebServer::IdleSeconds);
              }
              TakeRequest();
            })
        .On(eEvent::TIMEOUT, [this] { Close(); });
    STATE_Writing
        .On(eEvent::ENTER, [this] { Write(); })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); })
        .On(eEvent::TIMEOUT, [this] { Close(); });
    STATE_Streaming
        .On(eEvent::ENTER,
            [this] {
              // Reading goes on only to see the browser leave.
              Server.Loop.AddReader(this->Socket, this);
              TimeoutInSeconds(cWebServer::KeepAliveSeconds);
              Write();
            })
        .On(eEvent::READY_TO_READ,
            [this] {
              In.clear();
              if (ReadRequest() && Ended) Close();
              In.clear();
            })
        .On(eEvent::READY_TO_WRITE, [this] { Write(); })
        .On(eEvent::TIMEOUT, [this] {
          Queue(": keep-alive\n\n");
          TimeoutInSeconds(cWebServer::KeepAliveSeconds);
        });
  }

  ~cWebConnection() override { Close(); }

  bool Streaming() const { return State() == &STATE_Streaming && !Closed(); }
  // Waiting for a request with nothing of it in yet: between requests, or
  // before the first.
  bool Idle() const override { return !Closed() && State() == &STATE_Reading && In.empty(); }

 private:
  // Takes in what the socket has; false when the connection is over. A
  // browser that ended its sending may still wait for the answer to what
  // it sent: Ended says so. More than a head and a body cannot be one
  // request: the reader says what is wrong with it.
  bool ReadRequest() {
    const eRead Result = Read(LongestHead + LongestBody);
    if (Result == eRead::Ended) Ended = true;
    return Result != eRead::Closed;
  }

  // Nothing more comes from a browser that ended its sending: the
  // connection ends once what it asked for is answered.
  void Finish() {
    net::Shutdown(Socket);
    Close();
  }

  void TakeRequest() {
    if (Closed()) return;
    if (In.empty()) {
      if (Ended) Finish();
      return;
    }
    cRequest Request;
    eHead Head = ParseRequestHead(In, Request);
    if (Head == eHead::Incomplete) {
      if (Ended) Finish();
      return;
    }
    if (Head != eHead::Done) {
      Answer(ResponseText(Head == eHead::TooLarge ? Plain(431, "request head too large")
                                                  : Plain(400, "bad request"),
                          true),
             true);
      return;
    }
    const size_t Length = Request.ContentLength.value_or(0);
    if (Length > LongestBody) {
      Answer(ResponseText(Plain(413, "body too large"), true), true);
      return;
    }
    if (In.size() < Request.HeadSize + Length) {  // the body is on its way
      if (Ended) Finish();
      return;
    }
    std::string Body = In.substr(Request.HeadSize, Length);
    In.erase(0, Request.HeadSize + Length);
    bool Stream = false, CloseAfter = false;
    std::string Text = Web.Answer(Request, Body, Stream, CloseAfter);
    if (Stream) {
      Server.Loop.RemoveReader(Socket);
      Hold(Text);
      Transition(&STATE_Streaming);
      return;
    }
    Answer(std::move(Text), CloseAfter || !Request.KeepAlive());
  }

  void Answer(std::string Text, bool CloseAfter) {
    Server.Loop.RemoveReader(Socket);
    Hold(Text);
    CloseWhenSent = CloseAfter;
    Transition(&STATE_Writing);
  }

  // Sends what waits; the loop says when the socket takes more. An answer
  // that moves not a byte for a while is given up; one sent whole is
  // followed by the next request, or the end.
  void Write() {
    bool Moved = false;
    const eSent Result = Send(Moved);
    if (Result == eSent::Closed || State() != &STATE_Writing) return;
    if (Moved || (Result == eSent::Waiting && !Timeout()))
      TimeoutInSeconds(cWebServer::StalledSeconds);
    if (Result == eSent::Waiting) return;
    if (CloseWhenSent) {
      // The browser reads the whole answer before the connection ends.
      net::Shutdown(Socket);
      Close();
    } else {
      Transition(&STATE_Reading);
    }
  }

  cWebServer& Web;
  bool CloseWhenSent = false;
  // Whether a byte came yet, and whether the browser ended its sending.
  bool Heard = false, Ended = false;
  cState STATE_Reading{"STATE_Reading"};
  cState STATE_Writing{"STATE_Writing"};
  cState STATE_Streaming{"STATE_Streaming"};
};

cWebServer::cWebServer(cStateMachineRegistry& Registry, const cClock& Clock, cSocketLoop& Loop,
                       int Listener, std::vector<std::string> Hosts, cWebSite& Site,
                       std::string Key)
    : cTcpServer(Registry, Clock, Loop, Listener, MostConnections, MostQueued),
      Hosts(std::move(Hosts)), Site(Site), Key(std::move(Key)) {
  for (std::string& H : this->Hosts) H = ToLower(H);
  unsigned char Bytes[16];
  if (SecretRandomBytes(Bytes, sizeof Bytes))
    for (unsigned char B : Bytes) Secret += fmt::format("{:02x}", B);
}

cWebServer::~cWebServer() { CloseAll(); }

std::unique_ptr<cTcpConnection> cWebServer::Connect(int Socket) {
  return std::make_unique<cWebConnection>(*this, Socket);
}

size_t cWebServer::Streams() const {
  return static_cast<size_t>(std::count_if(Open.begin(), Open.end(), [](const auto& C) {
    return static_cast<const cWebConnection&>(*C).Streaming();
  }));
}

void cWebServer::Broadcast(const std::string& Event) {
  if (Streams() == 0) return;
  // An event larger than a browser may have waiting goes as the whole
  // state when that is smaller (a burst of spots is, a Sked Page of long
  // status texts is not: then the event goes as it is).
  std::string Instead;
  if (Event.size() > MostQueued) {
    Instead = Site.Snapshot();
    if (Instead.size() >= Event.size()) Instead.clear();
  }
  for (auto& C : Open) {
    auto& Web = static_cast<cWebConnection&>(*C);
    if (Web.Streaming()) Web.Queue(Instead.empty() ? Event : Instead);
  }
}

bool cWebServer::KeyAllowed(const cRequest& Request) const {
  if (Key.empty()) return true;
  const std::optional<std::string_view> Given = Request.Query("key");
  return Given && SameSecret(*Given, Key);
}

bool cWebServer::HostAllowed(const std::string* Host) const {
  if (!Host) return false;
  const std::string Name = ToLower(*Host);
  return std::find(Hosts.begin(), Hosts.end(), Name) != Hosts.end();
}

std::string cWebServer::Answer(const cRequest& Request, std::string_view Body, bool& Stream,
                               bool& Close) {
  // A page of another site may make the browser ask this server, under a
  // name of its own that resolves here: only the server's own address and
  // port are answered.
  const std::string* Host = Request.Header("host");
  // The answer says whether the connection stays: closed when the
  // request asks for it (or is HTTP/1.0 without keep-alive).
  Close = !Request.KeepAlive();
  if (!HostAllowed(Host)) {
    Close = true;
    return ResponseText(Plain(421, "this server answers to its own address only"), true);
  }
  // The browser names who asks: only the page itself, or the user typing
  // the address, is answered; a page of another site is turned away at
  // once, so that its connections hold nothing.
  const std::string* FetchSite = Request.Header("sec-fetch-site");
  if (FetchSite && *FetchSite != "same-origin" && *FetchSite != "none") {
    Close = true;
    return ResponseText(Plain(403, "forbidden"), true);
  }
  // On a network address nothing is answered without the key.
  if (!KeyAllowed(Request)) {
    Close = true;
    return ResponseText(Plain(403, "forbidden"), true);
  }
  const std::string_view Path = Request.Path();
  if (Request.Method == "POST") {
    if (Path != "/tune") return ResponseText(Plain(404, "not found"), Close);
    // Only the page itself may tune: it holds the token, and the browser
    // names its origin.
    const std::string* Origin = Request.Header("origin");
    const std::string* Token = Request.Header("x-spotwatch-token");
    if (!Origin || ToLower(*Origin) != "http://" + ToLower(*Host) || !Token || Secret.empty() ||
        !SameSecret(*Token, Secret))
      return ResponseText(Plain(403, "forbidden"), Close);
    return ResponseText(Site.Tune(Body), Close);
  }
  if (Request.Method != "GET") return ResponseText(Plain(405, "method not allowed"), Close);
  if (Path == "/events") {
    Stream = true;
    return std::string("HTTP/1.1 200 OK\r\n") + CommonHeaders +
           "Content-Type: text/event-stream; charset=utf-8\r\n\r\n"
           "retry: 2000\n\n" +
           Site.StreamGreeting();
  }
  cResponse R = Site.Get(Path);
  if (R.Status == 404 && R.Body.empty()) R = Plain(404, "not found");
  return ResponseText(R, Close);
}
