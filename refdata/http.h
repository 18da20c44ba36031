#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/servers.h"

// A response cut into its status code and its body.
struct cHttpResponse {
  long long Status = 0;
  std::string_view Body;
};

// Cuts a raw response at its first CR LF CR LF and reads the status code at
// the start of the header block ("HTTP/", digits and dots, white space,
// digits). No value when the response has no CR LF CR LF or the header block
// does not begin that way. The body points into Response.
std::optional<cHttpResponse> SplitResponse(std::string_view Response);

// What the header block (without its CR LF CR LF) says of the body's length
// in its Content-Length field: nothing (the body runs to the close), a
// length, or something that cannot be trusted: a value that is not decimal
// digits alone (a sign, a list, nothing), two fields that differ, a field
// folded onto a second line or with white space before its colon. A length
// too long to be real reads as the largest there is.
struct cContentLength {
  enum eKind { None, Given, Malformed } Kind = None;
  unsigned long long Bytes = 0;
};
cContentLength ReadContentLength(std::string_view Head);

// One HTTP/1.0 GET over a fresh TCP connection: no Host header (the request
// line carries the absolute URL), no redirects, no keep-alive. One object
// serves one request.
//
// Nothing waits for ever: the name must resolve within 5 seconds (the
// look-up runs on a thread of its own and is left behind when it takes
// longer), the connection must be made within 10 seconds, and the whole of
// Get is bounded by cLimits. A server that stays silent, trickles, never
// reads the request or sends more than the body limit makes Get fail like
// a server that cannot be reached.
//
// An answer whose header gives a Content-Length ends there: the bytes after
// it are not read, and a connection closed before them all came is a broken
// answer, as is a Content-Length that cannot be trusted. Without one the
// body is all that comes before the close.
class cHTTP {
 public:
  // What Get does when the exchange fails: end the program with one line
  // and exit status 16, or quietly give no value. The line is
  //   "No apparent network connection."  when the name did not resolve in
  //     time, no connection could be made, the connection broke, the answer
  //     is not HTTP or it is shorter than its Content-Length;
  //   "The server {host}:{port} did not answer in time."  when a limit on
  //     time was reached;
  //   "The server {host}:{port} sent an answer larger than 64 MiB."  when
  //     the body grew beyond the limit or its Content-Length is beyond it
  //     (the size written is the limit's).
  enum eErrorBehavior { SILENT, FATAL };

  // Bounds on one exchange.
  struct cLimits {
    // The longest wait for the next byte to go out or come in, once the
    // connection is made.
    double IdleSeconds = 15;
    // The longest Get may take, from its call to the answer's end: look-up
    // and connection included, however steadily bytes flow.
    double TotalSeconds = 60;
    // The largest body accepted. At most this much (and one read more) is
    // held in memory; an unfinished header block counts against it too.
    size_t MaxBody = size_t{64} * 1024 * 1024;
  };

  // Connects to Server when Get is called; Out takes the fatal line.
  cHTTP(const cEndpoint& Server, std::ostream& Out);
  cHTTP(const cEndpoint& Server, std::ostream& Out, const cLimits& Limits);
  ~cHTTP();
  cHTTP(const cHTTP&) = delete;
  cHTTP& operator=(const cHTTP&) = delete;

  // Page is the absolute URL: "http://", the site's name, "/", the path.
  // Gives the body exactly as received (possibly empty), or no value on
  // status 404 or, under SILENT, on a failed exchange.
  std::optional<std::string> Get(const std::string& Page, eErrorBehavior ErrorBehavior = FATAL);

  // What one exchange came to, for callers that decide themselves what a
  // failure means (the start-up downloads, which may have a saved copy).
  struct cAnswer {
    // The body, unless the exchange failed or the status was 404.
    std::optional<std::string> Body;
    // The status code; 0 when the exchange failed.
    long long Status = 0;
    // When the exchange failed: the line FATAL prints. Empty otherwise.
    std::string Failure;
  };
  // Get without ending the program: never prints anything.
  cAnswer Fetch(const std::string& Page);

 private:
  enum class eFailure { None, NoConnection, Broken, TooSlow, TooLarge };

  // The request bytes sent for Page.
  static std::string Request(const std::string& Page);
  // Resolves and connects before Deadline (and within the look-up's and
  // the connection's own time-outs).
  bool Connect(std::chrono::steady_clock::time_point Deadline);
  // Sends the request and reads the answer: its status code and body.
  // Received bytes, grown in place.
  class cBuffer {
   public:
    cBuffer() = default;
    ~cBuffer();
    cBuffer(const cBuffer&) = delete;
    cBuffer& operator=(const cBuffer&) = delete;
    // False, with nothing added, when the bytes would pass Ceiling or no
    // memory is left.
    bool Append(const char* Bytes, size_t Count, size_t Ceiling);
    void DropFront(size_t Count);
    // Keeps the first Count bytes.
    void CutTo(size_t Count);
    size_t Size() const { return Used; }
    std::string_view View() const { return {Data, Used}; }

   private:
    char* Data = nullptr;
    size_t Used = 0, Capacity = 0;
  };
  eFailure Exchange(const std::string& Page, std::chrono::steady_clock::time_point TotalDeadline,
                    long long& Status, cBuffer& Body);
  void Close();
  // The line a failure ends the program with under FATAL.
  std::string FailureLine(eFailure Failure) const;

  std::string bHost;
  int Port;
  std::ostream& Out;
  cLimits Limits;
  int Socket = -1;
};
