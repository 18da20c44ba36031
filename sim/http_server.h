#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "sim/listener.h"

// The web servers of the simulated world (the club's and the RBN's): HTTP/1.0,
// one request per connection. A request's target may be an absolute URL
// ("http://www.qvra.club/centurionlist.txt") or a path ("/centurionlist.txt");
// whatever host it names, the path is looked up in the world folder. The
// query is not part of the file name: "cont_includes/status.php?t=skt" is
// served from WORLD/cont_includes/status.php.

// Faults a test can ask for, per resource:
//   404       answers "404 Not Found" although the file exists;
//   500       answers "500 Internal Server Error" with an error page;
//   truncate  sends the head (with the full Content-Length) and the first
//             half of the body, then closes;
//   trickle   sends the whole answer a few bytes at a time, one piece every
//             100 ms;
//   close     reads the request and closes without a byte of answer;
//   nohead    sends a status line and head ended by bare line feeds, then
//             the body, so the answer holds no CR LF CR LF anywhere;
//   stall     reads the request, then sends nothing and keeps the
//             connection open until the client closes it or the server
//             stops;
//   huge      sends a 200 head and a body of 65 MiB of text lines, more
//             than any client should take, streamed; it stops early when
//             the client closes.
enum class eHttpFault { NotFound, ServerError, Truncate, Trickle, Close, NoHead, Stall, Huge };

// The size of the body that the fault "huge" sends.
constexpr size_t HugeBodyBytes = size_t{65} * 1024 * 1024;

// Reads "PATH=KIND", KIND being one of the words above. PATH is a resource
// key (see ResourceKey); a leading "/" is dropped. False when malformed.
bool ParseFault(std::string_view Text, std::string& Path, eHttpFault& Fault);

// What follows the host in a request target: "http://h/a/b?q" and "/a/b?q"
// both give "a/b?q". No value for a target of any other form.
std::optional<std::string> ResourceKey(std::string_view Target);

// The file, relative to the world folder, that serves a resource key: the
// key without its query. No value when the path could leave the folder or
// names no file (empty, "." or ".." segments, empty segments, backslashes).
std::optional<std::string> ResourceFile(std::string_view Key);

// Reads the whole of a regular file (a served file, a world's settings, a
// Sked Page snapshot). False for a folder, a device or a pipe, and when the
// file cannot be opened or read.
bool ReadRegularFile(const std::string& Path, std::string& Text);

struct cHttpServerOptions {
  std::string Root;  // the world folder
  std::string Bind = "127.0.0.1";
  int Port = 0;  // 0: any free port
  // Faults by resource key; a key without a query also matches requests
  // for that path with any query.
  std::map<std::string, eHttpFault> Faults;
  // Resources made by code rather than read from files, when set: called
  // for every GET with its resource key, after the faults that send no body
  // (close, 500). A value is the body of the answer; no value falls through
  // to the world folder. With an empty Root no file is ever served.
  std::function<std::optional<std::string>(const std::string& Key)> Generate;
  size_t TrickleBytes = 8;
  int TrickleMilliseconds = 100;
  // Every GET waits this long before it is answered (a slow server); the
  // wait ends early when the client closes or the server stops.
  double AnswerDelaySeconds = 0;
  // Decides the fault of each GET, and the wait before its answer, in place
  // of Faults and AnswerDelaySeconds, when set: for runs whose faults vary
  // from one request to the next. Called in the request's thread.
  std::function<std::optional<eHttpFault>(const std::string& Key, double& DelaySeconds)> Choose;
  // Where to report each request, when set. Called from connection threads,
  // one call at a time.
  std::function<void(const std::string&)> Log;
};

class cHttpServer {
 public:
  explicit cHttpServer(cHttpServerOptions Options);
  ~cHttpServer();

  bool Listen(std::string& Error);
  int Port() const { return Listener.Port(); }
  // Serves connections, each in a thread of its own, until Stop. Then ends
  // the connections still open and returns once their threads are done.
  void Run();
  // Safe from any thread and from a signal handler.
  void Stop() { Listener.Stop(); }

 private:
  struct cConnection {
    std::thread Thread;
    int Socket = -1;  // -1 once closed; guarded by Mutex
    bool Done = false;
  };

  void Serve(int Socket);
  void Answer(int Socket, const std::string& Head);
  // Waits up to Seconds (for ever when negative) with the connection open.
  // False when the client closed it or the server is stopping.
  bool Hold(int Socket, double Seconds);
  void SendHuge(int Socket, const std::string& Key);
  std::optional<eHttpFault> FaultFor(const std::string& Key) const;
  bool SendAll(int Socket, std::string_view Data);
  void Report(const std::string& Line);

  cHttpServerOptions Options;
  cTcpListener Listener;
  std::mutex Mutex;
  std::list<std::unique_ptr<cConnection>> Connections;
  std::mutex LogMutex;
};
