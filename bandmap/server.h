#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bandmap/request.h"
#include "netserver/tcp_server.h"

class cClock;
class cSocketLoop;

// One answer of the site.
struct cResponse {
  int Status = 200;
  std::string ContentType;
  std::string Body;
};

// What the server serves; it answers on the loop's thread.
class cWebSite {
 public:
  virtual ~cWebSite() = default;
  // A GET of Path (without its query); Status 404 when there is no such
  // thing.
  virtual cResponse Get(std::string_view Path) = 0;
  // A tune request whose origin and token have passed: Body is its text.
  virtual cResponse Tune(std::string_view Body) = 0;
  // The first event of a new stream (the whole state), as stream text.
  virtual std::string StreamGreeting() = 0;
  // The whole state as one event, as stream text, changing nothing: it
  // stands in for an event too large for a browser.
  virtual std::string Snapshot() = 0;
};

// Whether Bind (BAND_MAP's BIND) names this computer only: 127.0.0.0/8,
// ::1 or localhost.
bool IsLoopbackAddress(std::string_view Bind);

class cWebConnection;

// A small HTTP/1.1 server inside the socket loop, for the band map: GETs of
// the page and its state, one event stream per page open, and the tune
// POST. Nothing it does waits: reads and writes go as far as the socket
// lets them, and the loop says when to go on.
class cWebServer : public cTcpServer {
 public:
  // Listener: a listening socket (net::Listen), owned from here on.
  // Hosts: every Host value a request may carry ("127.0.0.1:7300").
  // Key: what every request must carry as its "key" query parameter, or
  // empty when none is needed.
  cWebServer(cStateMachineRegistry& Registry, const cClock& Clock, cSocketLoop& Loop,
             int Listener, std::vector<std::string> Hosts, cWebSite& Site,
             std::string Key = {});
  ~cWebServer() override;

  // Sends one event (its stream text, "event: ...\ndata: ...\n\n") to
  // every open stream.
  void Broadcast(const std::string& Event);

  // The per-run secret the page must send with a tune: 32 hex digits, or
  // empty when the system gave no random bytes (then no tune is accepted).
  const std::string& Token() const { return Secret; }

  // With every one taken, the connection idle longest (between requests,
  // or before its first) is closed for a newcomer.
  static constexpr size_t MostConnections = 16;
  // A connection that sends no request for this long is closed.
  static constexpr double IdleSeconds = 30;
  // A new connection that sends nothing for this long is closed.
  static constexpr double FirstByteSeconds = 5;
  // An answer that moves not a byte for this long is given up.
  static constexpr double StalledSeconds = 30;
  // A stream gets a comment this often, so that a lost browser is noticed
  // and no proxy closes it.
  static constexpr double KeepAliveSeconds = 15;
  // A stream whose browser does not read is dropped once this much waits
  // for it. An event larger than this goes as a fresh snapshot instead
  // when that is smaller.
  static constexpr size_t MostQueued = 256 * 1024;

  // For tests: how many streams are open (Connections: how many
  // connections).
  size_t Streams() const;

 private:
  friend class cWebConnection;
  std::unique_ptr<cTcpConnection> Connect(int Socket) override;
  // The answer to a request whose head and body are in.
  std::string Answer(const cRequest& Request, std::string_view Body, bool& Stream, bool& Close);
  bool HostAllowed(const std::string* Host) const;
  bool KeyAllowed(const cRequest& Request) const;

  std::vector<std::string> Hosts;
  cWebSite& Site;
  std::string Secret;
  std::string Key;
};

// The text of a whole answer: status line, the headers every answer has,
// and Body.
std::string ResponseText(const cResponse& Response, bool Close);
