/*
 * Answers GET requests over plain sockets, either properly or with a chosen fault. Run accepts
 * connections and gives each one it keeps a thread, in which Serve reads the head, hands it to
 * Answer and then closes down the sending side; the thread itself closes the socket. Answer turns
 * the request line into a key with ResourceKey, settles the delay and fault, and takes the body
 * from Generate or, through ResourceFile, from the world folder. Mutex guards the connection list
 * and the sockets in it, LogMutex the calls to Log. Listen must come before Run.
 */
#include "sim/http_server.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr size_t MaxHead = 16384;
constexpr int HeadTimeoutSeconds = 10;

bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(Text[I])) != Prefix[I]) return false;
  return true;
}

void SetTimeout(int Socket, int Option, int Seconds) {
  timeval Time{Seconds, 0};
  setsockopt(Socket, SOL_SOCKET, Option, &Time, sizeof Time);
}

// Reads the request head up to its empty line. Complete is false when the
// peer stopped sending (or closed, or took too long) before the empty line,
// or when the head grew too long.
std::string ReadHead(int Socket, bool& Complete) {
  std::string Head;
  Complete = false;
  char Buffer[2048];
  // The limit is checked before each read, so a head can end up to 2047 bytes past it: with 16383
  // bytes held, one more read of 2048 makes 18431.
  while (Head.size() < MaxHead) {
    ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    // An end mark can be split between two reads, with CR LF CR held and the last LF still to
    // come, so the search goes back three bytes: with 100 held it begins at 97.
    size_t Old = Head.size();
    Head.append(Buffer, static_cast<size_t>(Got));
    // Look for the end only where new bytes may have completed it.
    size_t From = Old >= 3 ? Old - 3 : 0;
    if (Head.find("\r\n\r\n", From) != std::string::npos ||
        Head.find("\n\n", From) != std::string::npos) {
      Complete = true;
      break;
    }
  }
  return Head;
}

std::string ContentType(std::string_view File) {
  auto EndsWith = [&](std::string_view S) {
    return File.size() >= S.size() && File.substr(File.size() - S.size()) == S;
  };
  if (EndsWith(".php") || EndsWith(".html")) return "text/html; charset=UTF-8";
  if (EndsWith(".json")) return "application/json";
  return "text/plain; charset=UTF-8";
}

// Length is what the head promises, not what is sent: Truncate passes the full size and sends
// less. End ends each line and also makes the empty line after the head, so a bare line feed there
// keeps CR out of the head altogether.
std::string StatusHead(int Status, std::string_view Reason, std::string_view Type, size_t Length,
                       std::string_view End = "\r\n") {
  return fmt::format(
      "HTTP/1.0 {} {}{}Server: spotwatch-sim{}Content-Type: {}{}Content-Length: {}{}"
      "Connection: close{}{}",
      Status, Reason, End, End, Type, End, Length, End, End, End);
}

std::string ErrorAnswer(int Status, std::string_view Reason) {
  std::string Body =
      fmt::format("<html><head><title>{0} {1}</title></head><body><h1>{1}</h1></body></html>\n",
                  Status, Reason);
  return StatusHead(Status, Reason, "text/html; charset=UTF-8", Body.size()) + Body;
}

}  // namespace

bool ParseFault(std::string_view Text, std::string& Path, eHttpFault& Fault) {
  // The last equals sign divides the text, since a query may hold others: "a.php?t=skt=nohead"
  // gives the path "a.php?t=skt" and the kind "nohead".
  size_t Equals = Text.rfind('=');
  if (Equals == std::string_view::npos) return false;
  std::string_view Kind = Text.substr(Equals + 1);
  std::string_view Where = Text.substr(0, Equals);
  while (!Where.empty() && Where.front() == '/') Where.remove_prefix(1);
  if (Where.empty()) return false;
  static const std::pair<const char*, eHttpFault> Kinds[] = {
      {"404", eHttpFault::NotFound},      {"500", eHttpFault::ServerError},
      {"truncate", eHttpFault::Truncate}, {"trickle", eHttpFault::Trickle},
      {"close", eHttpFault::Close},       {"nohead", eHttpFault::NoHead},
      {"stall", eHttpFault::Stall},       {"huge", eHttpFault::Huge},
  };
  for (const auto& [Name, Value] : Kinds)
    if (Kind == Name) {
      Path = std::string(Where);
      Fault = Value;
      return true;
    }
  return false;
}

std::optional<std::string> ResourceKey(std::string_view Target) {
  if (StartsWithNoCase(Target, "http://")) {
    Target.remove_prefix(7);
    size_t Slash = Target.find('/');
    if (Slash == 0) return std::nullopt;  // no host
    if (Slash == std::string_view::npos) return std::string();
    Target.remove_prefix(Slash);
  }
  if (Target.empty() || Target.front() != '/') return std::nullopt;
  Target.remove_prefix(1);
  size_t Hash = Target.find('#');
  if (Hash != std::string_view::npos) Target = Target.substr(0, Hash);
  return std::string(Target);
}

std::optional<std::string> ResourceFile(std::string_view Key) {
  std::string_view Path = Key.substr(0, Key.find('?'));
  if (Path.empty()) return std::nullopt;
  size_t Start = 0;
  // Start may equal the size, so that a slash at the end is seen as an empty last segment: "a/" is
  // refused at Start 2, while "a/b" leaves the loop at Start 4.
  while (Start <= Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string_view::npos) End = Path.size();
    std::string_view Segment = Path.substr(Start, End - Start);
    if (Segment.empty() || Segment == "." || Segment == "..") return std::nullopt;
    Start = End + 1;
  }
  for (char C : Path)
    if (C == '\\' || static_cast<unsigned char>(C) < 0x20 || C == 0x7f) return std::nullopt;
  return std::string(Path);
}

bool ReadRegularFile(const std::string& Path, std::string& Text) {
  struct stat Info;
  // The kind is checked before opening, because opening a pipe for reading would wait for a
  // writer.
  if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return false;
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  std::ostringstream Buffer;
  // An empty file puts nothing in, which sets the fail bit of Buffer and not of In, so Text
  // becomes empty and the file still counts as read.
  Buffer << In.rdbuf();
  Text = std::move(Buffer).str();
  return !In.bad();
}

cHttpServer::cHttpServer(cHttpServerOptions O) : Options(std::move(O)) {}

cHttpServer::~cHttpServer() {
  Stop();
  // Run joins its threads; a server that never ran has none.
  for (auto& C : Connections)
    if (C->Thread.joinable()) C->Thread.join();
}

bool cHttpServer::Listen(std::string& Error) {
  return Listener.Listen(Options.Bind, Options.Port, Error);
}

void cHttpServer::Run() {
  for (;;) {
    int Socket = Listener.Accept();
    if (Socket < 0) break;
    std::lock_guard<std::mutex> Lock(Mutex);
    // Threads that have finished are joined as new connections come.
    for (auto It = Connections.begin(); It != Connections.end();) {
      // Done is set under Mutex as a thread's last step, so with Mutex held here a finished thread
      // no longer needs it and the join returns soon.
      if ((*It)->Done) {
        (*It)->Thread.join();
        It = Connections.erase(It);
      } else {
        ++It;
      }
    }
    if (Connections.size() >= 256) {  // more at once than any test needs
      close(Socket);
      continue;
    }
    auto C = std::make_unique<cConnection>();
    C->Socket = Socket;
    cConnection* Raw = C.get();
    Connections.push_back(std::move(C));
    Raw->Thread = std::thread([this, Raw, Socket] {
      Serve(Socket);
      // Closing and marking happen under Mutex, so that the shutdown in Run meets either an open
      // socket or -1, never a number the system has since given to something else.
      std::lock_guard<std::mutex> Lock(Mutex);
      close(Raw->Socket);
      Raw->Socket = -1;
      Raw->Done = true;
    });
  }
  // Stopping: wake connections that wait for their client, then wait for all.
  {
    std::lock_guard<std::mutex> Lock(Mutex);
    for (auto& C : Connections)
      if (C->Socket >= 0) shutdown(C->Socket, SHUT_RDWR);
  }
  // Mutex is free again here: each thread needs it to close its socket, so joining with it held
  // would never end. No new connection can be added, as the loop that adds them has ended.
  for (auto& C : Connections) C->Thread.join();
  Connections.clear();
}

void cHttpServer::Report(const std::string& Line) {
  if (!Options.Log) return;
  std::lock_guard<std::mutex> Lock(LogMutex);
  Options.Log(Line);
}

// A send may take part of the data, so the rest is offered again. MSG_NOSIGNAL makes a client that
// has gone show as an error and not as a SIGPIPE, which would by default end the process. Running
// into the send timeout also gives false.
bool cHttpServer::SendAll(int Socket, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t Sent = send(Socket, Data.data(), Data.size(), MSG_NOSIGNAL);
    if (Sent < 0 && errno == EINTR) continue;
    if (Sent <= 0) return false;
    Data.remove_prefix(static_cast<size_t>(Sent));
  }
  return true;
}

std::optional<eHttpFault> cHttpServer::FaultFor(const std::string& Key) const {
  auto It = Options.Faults.find(Key);
  // The whole key comes first, so a fault for "a.php?t=skt" goes before one for "a.php", which
  // covers the other queries. Without a question mark the same key is merely looked up twice.
  if (It == Options.Faults.end()) It = Options.Faults.find(Key.substr(0, Key.find('?')));
  if (It == Options.Faults.end()) return std::nullopt;
  return It->second;
}

void cHttpServer::Serve(int Socket) {
  SetTimeout(Socket, SO_RCVTIMEO, HeadTimeoutSeconds);
  SetTimeout(Socket, SO_SNDTIMEO, 30);
  bool Complete = false;
  std::string Head = ReadHead(Socket, Complete);
  if (Head.empty()) return;  // connected and left without a word
  if (!Complete) {
    Report("bad request: no end of head");
    SendAll(Socket, ErrorAnswer(400, "Bad Request"));
  } else {
    Answer(Socket, Head);
  }
  // Close politely: our side first, then wait briefly for the client to
  // close its side, so that nothing unread turns the close into a reset.
  shutdown(Socket, SHUT_WR);
  SetTimeout(Socket, SO_RCVTIMEO, 2);
  char Sink[1024];
  for (int I = 0; I < 64 && !Listener.Stopped(); ++I)
    if (recv(Socket, Sink, sizeof Sink, 0) <= 0) break;
}

void cHttpServer::Answer(int Socket, const std::string& Head) {
  std::string_view Line(Head);
  Line = Line.substr(0, Line.find('\n'));
  if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
  // METHOD SP TARGET SP VERSION
  size_t First = Line.find(' ');
  size_t Second = First == std::string_view::npos ? First : Line.find(' ', First + 1);
  std::optional<std::string> Key;
  if (Second != std::string_view::npos && Line.find(' ', Second + 1) == std::string_view::npos)
    Key = ResourceKey(Line.substr(First + 1, Second - First - 1));
  // Key has a value only if Second was found, so the check on Key must stay first.
  if (!Key || !StartsWithNoCase(Line.substr(Second + 1), "http/")) {
    Report("bad request: " + std::string(Line.substr(0, 200)));
    SendAll(Socket, ErrorAnswer(400, "Bad Request"));
    return;
  }
  if (Line.substr(0, First) != "GET") {
    Report(fmt::format("{} {} -> 405", Line.substr(0, First), *Key));
    SendAll(Socket, ErrorAnswer(405, "Method Not Allowed"));
    return;
  }

  double Delay = Options.AnswerDelaySeconds;
  std::optional<eHttpFault> Fault =
      Options.Choose ? Options.Choose(*Key, Delay) : FaultFor(*Key);
  if (Delay > 0) {
    Report(fmt::format("GET {} -> held back for {} s", *Key, Delay));
    if (!Hold(Socket, Delay)) return;
  }
  // Stall, huge, close and 500 are settled before any body is looked for, so they work for
  // resources that do not exist.
  if (Fault == eHttpFault::Stall) {
    auto Start = std::chrono::steady_clock::now();
    Hold(Socket, -1);
    Report(fmt::format(
        "GET {} -> stalled until {} ({:.1f} s)", *Key,
        Listener.Stopped() ? "the server stopped" : "the client closed",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count()));
    return;
  }
  if (Fault == eHttpFault::Huge) {
    SendHuge(Socket, *Key);
    return;
  }
  if (Fault == eHttpFault::Close) {
    Report(fmt::format("GET {} -> closed without answer", *Key));
    return;
  }
  if (Fault == eHttpFault::ServerError) {
    Report(fmt::format("GET {} -> 500", *Key));
    SendAll(Socket, ErrorAnswer(500, "Internal Server Error"));
    return;
  }
  std::optional<std::string> File = ResourceFile(*Key);
  std::string Body;
  std::optional<std::string> Made;
  // A generated body also serves keys that name no file, such as the empty one. A 404 fault skips
  // Generate, as the body would go unused.
  if (Options.Generate && Fault != eHttpFault::NotFound) Made = Options.Generate(*Key);
  if (Made)
    Body = std::move(*Made);
  else if (Fault == eHttpFault::NotFound || !File || Options.Root.empty() ||
           !ReadRegularFile((std::filesystem::path(Options.Root) / *File).string(), Body)) {
    Report(fmt::format("GET {} -> 404", *Key));
    SendAll(Socket, ErrorAnswer(404, "Not Found"));
    return;
  }

  std::string Type = ContentType(File ? *File : std::string());
  if (Fault == eHttpFault::NoHead) {
    // A body line that is empty would still make CR LF CR LF: drop the CR
    // of the second line end.
    for (size_t At = Body.find("\r\n\r\n"); At != std::string::npos; At = Body.find("\r\n\r\n", At))
      Body.erase(At + 2, 1);
    Report(fmt::format("GET {} -> 200 without CR LF CR LF", *Key));
    SendAll(Socket, StatusHead(200, "OK", Type, Body.size(), "\n") + Body);
    return;
  }
  std::string Answer = StatusHead(200, "OK", Type, Body.size()) + Body;
  if (Fault == eHttpFault::Truncate) {
    Report(fmt::format("GET {} -> 200, body cut after {} of {} bytes", *Key, Body.size() / 2,
                       Body.size()));
    // Takes the unsent half off the end and leaves the head whole: of an 11-byte body 6 bytes go
    // and 5 are sent.
    SendAll(Socket,
            std::string_view(Answer).substr(0, Answer.size() - (Body.size() - Body.size() / 2)));
    return;
  }
  if (Fault == eHttpFault::Trickle) {
    Report(fmt::format("GET {} -> 200, trickled", *Key));
    std::string_view Rest(Answer);
    // At least one byte a piece, or a TrickleBytes of 0 would never shorten Rest.
    const size_t Piece = std::max<size_t>(1, Options.TrickleBytes);
    while (!Rest.empty() && !Listener.Stopped()) {
      if (!SendAll(Socket, Rest.substr(0, Piece))) return;
      Rest.remove_prefix(std::min(Piece, Rest.size()));
      if (!Rest.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(Options.TrickleMilliseconds));
    }
    return;
  }
  Report(fmt::format("GET {} -> 200 ({} bytes)", *Key, Body.size()));
  SendAll(Socket, Answer);
}

bool cHttpServer::Hold(int Socket, double Seconds) {
  const auto Start = std::chrono::steady_clock::now();
  char Sink[1024];
  while (!Listener.Stopped()) {
    int WaitMs = 100;
    if (Seconds >= 0) {
      double Left =
          Seconds -
          std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      if (Left <= 0) return true;
      // Waits in steps of at most 100 ms, so that a stop is noticed even when nothing arrives:
      // 0.25 s goes as about 100, 100 and 50. Rounding up keeps a rest below a millisecond from
      // becoming a poll of 0 ms, which would spin.
      WaitMs = std::min(WaitMs, static_cast<int>(std::ceil(Left * 1000)));
    }
    // Whatever the client sends now is read and dropped; its close ends
    // the wait, and so does the shutdown with which Run stops.
    pollfd P{Socket, POLLIN, 0};
    int Ready = poll(&P, 1, WaitMs);
    if (Ready < 0 && errno != EINTR) return false;
    if (Ready == 1) {
      ssize_t Got = recv(Socket, Sink, sizeof Sink, MSG_DONTWAIT);
      if (Got == 0) return false;
      if (Got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    }
  }
  return false;
}

void cHttpServer::SendHuge(int Socket, const std::string& Key) {
  // 64 KiB of numbered text lines, sent again and again.
  constexpr size_t BlockBytes = 65536;
  std::string Block;
  for (int Line = 0; Block.size() < BlockBytes; ++Line)
    Block += fmt::format("{:05} spotwatch-sim sends more than anyone should read\n", Line);
  // The lines are 55 bytes long, so 1192 of them make 65560 bytes and the cut falls inside the
  // last. The newline put at the end keeps the repeated blocks from running together.
  Block.resize(BlockBytes);
  Block.back() = '\n';
  size_t Sent = 0;
  if (SendAll(Socket, StatusHead(200, "OK", "text/plain; charset=UTF-8", HugeBodyBytes))) {
    while (Sent < HugeBodyBytes && !Listener.Stopped()) {
      size_t Piece = std::min(BlockBytes, HugeBodyBytes - Sent);
      if (!SendAll(Socket, std::string_view(Block).substr(0, Piece))) break;
      Sent += Piece;
    }
  }
  Report(fmt::format("GET {} -> 200, huge: {} of {} body bytes sent", Key, Sent, HugeBodyBytes));
}
