/*
 * Runs the server on a loopback port over a temporary world folder and checks what a client gets
 * back. SetUp builds the folder, gives files their faults through ParseFault and starts Run in a
 * thread; the tests then send requests with Exchange, or with a socket of their own where timing
 * or an early close counts. Lines the server logs are gathered under LogMutex and read with
 * LogLines. TearDown stops the server before it deletes the files. The last test checks ParseFault
 * alone, without a server.
 */
#include "sim/http_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/loopback_client.h"

namespace fs = std::filesystem;
using namespace sim_test;

namespace {

struct cReply {
  std::string Bytes;
  std::string Status() const { return Bytes.substr(0, Bytes.find('\r')); }
  // What follows the first CR LF CR LF; the whole reply when there is none.
  std::string Body() const {
    size_t End = Bytes.find("\r\n\r\n");
    return End == std::string::npos ? Bytes : Bytes.substr(End + 4);
  }
};

// Sends Request (then, when asked, ends our side) and reads to the close.
cReply Exchange(int Port, const std::string& Request, bool EndSending = false) {
  return {SendAndReadToClose(Port, Request, EndSending)};
}

void WriteFile(const fs::path& Path, const std::string& Text) {
  fs::create_directories(Path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the server can be asked for it.
  std::ofstream(Path, std::ios::binary) << Text;
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/sim_http_XXXXXX";
    Base = mkdtemp(Template);
    // The world is one level below Base, so that secret.txt lies outside it but where a path with
    // ".." would lead.
    Root = Base / "world";
    for (char C = 0; Big.size() < 200000; ++C) Big += static_cast<char>('a' + (C & 15));
    WriteFile(Root / "centurionlist.txt", "Cert#|Call\n1|K1ABC\n");
    WriteFile(Root / "cont_includes/status.php", "<table>rows</table>\n");
    WriteFile(Root / "big.txt", Big);
    WriteFile(Root / "empty.txt", "");
    WriteFile(Base / "secret.txt", "not for the world\n");
    // These files do exist, so a 404 for one of them comes from the fault and not from a missing
    // file. Stall and huge need no file, as they are settled before one is looked for.
    for (const char* Name : {"404", "500", "truncate", "trickle", "close", "nohead"})
      WriteFile(Root / "fault" / (std::string(Name) + ".txt"), Body);
    // With its head of 123 bytes this makes 423 bytes, sent in 11 pieces of up to 40 with 10
    // pauses of 100 ms, about a second in all.
    WriteFile(Root / "slow.txt", std::string(300, 's'));

    cHttpServerOptions O;
    O.Root = Root.string();
    // The default of 8 bytes would stretch slow.txt to 53 pieces and more than five seconds.
    O.TrickleBytes = 40;
    for (const char* FaultText :
         {"fault/404.txt=404", "fault/500.txt=500", "fault/truncate.txt=truncate",
          "fault/trickle.txt=trickle", "fault/close.txt=close", "/fault/nohead.txt=nohead",
          "slow.txt=trickle", "fault/stall.txt=stall", "fault/huge.txt=huge"}) {
      std::string Path;
      eHttpFault Fault;
      ASSERT_TRUE(ParseFault(FaultText, Path, Fault)) << FaultText;
      O.Faults[Path] = Fault;
    }
    O.Log = [this](const std::string& Line) {
      std::lock_guard<std::mutex> Lock(LogMutex);
      Log.push_back(Line);
    };
    Server = std::make_unique<cHttpServer>(O);
    std::string Error;
    ASSERT_TRUE(Server->Listen(Error)) << Error;
    Runner = std::thread([this] { Server->Run(); });
  }

  // Runs also after a failed SetUp, so Server may be null and Runner not started; tests that stop
  // the server themselves have already joined Runner. Run must have returned before Server is
  // destroyed, since it works on that object.
  void TearDown() override {
    if (Server) Server->Stop();
    if (Runner.joinable()) Runner.join();
    Server.reset();
    fs::remove_all(Base);
  }

  int Port() const { return Server->Port(); }

  // The lines the server has logged that begin with Prefix, once there are
  // Count of them (waiting up to five seconds; fewer when no more come).
  std::vector<std::string> LogLines(const std::string& Prefix, size_t Count = 1) {
    std::vector<std::string> Found;
    // Up to 500 looks, 10 ms apart. The lock is taken after the sleep and let go at the end of
    // each round, so the server can log in between; Found is emptied because each round reads Log
    // from the start.
    for (int I = 0; I < 500 && Found.size() < Count; ++I) {
      if (I > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::lock_guard<std::mutex> Lock(LogMutex);
      Found.clear();
      for (const std::string& Line : Log)
        if (Line.rfind(Prefix, 0) == 0) Found.push_back(Line);
    }
    return Found;
  }

  // A body with an empty line in CR LF form, as a page might have.
  const std::string Body = "first line\r\n\r\nafter an empty line\r\n";
  std::string Big;
  fs::path Base, Root;
  std::unique_ptr<cHttpServer> Server;
  std::thread Runner;
  std::mutex LogMutex;
  std::vector<std::string> Log;
};

TEST_F(HttpServerTest, AnswersTheFileForAnyHostAndForThePath) {
  struct {
    const char* Target;
    const char* File;
  } Cases[] = {
      {"http://www.qvra.club/centurionlist.txt", "centurionlist.txt"},
      {"http://127.0.0.1:8080/centurionlist.txt", "centurionlist.txt"},
      {"/centurionlist.txt", "centurionlist.txt"},
      {"http://www.reversebeacon.net/cont_includes/status.php?t=skt", "cont_includes/status.php"},
      {"http://www.qvra.club/big.txt", "big.txt"},
      {"http://www.qvra.club/empty.txt", "empty.txt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Target);
    cReply Reply = Exchange(Port(), SpotwatchRequest(C.Target));
    EXPECT_EQ(Reply.Status(), "HTTP/1.0 200 OK");
    std::ifstream In(Root / C.File, std::ios::binary);
    std::string Expected((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not up to 200000
    // letters.
    EXPECT_TRUE(Reply.Body() == Expected)
        << Reply.Body().size() << " bytes, not " << Expected.size();
  }
}

// The targets fail at different steps: no such file, a ".." segment, a folder in place of a file,
// an empty key, and an empty segment, as "//centurionlist.txt" loses just one slash in
// ResourceKey.
TEST_F(HttpServerTest, AnswersNotFoundForWhatTheWorldDoesNotHold) {
  for (const char* Target :
       {"http://www.qvra.club/senator.txt", "http://www.qvra.club/../secret.txt",
        "http://www.qvra.club/cont_includes/../../secret.txt", "http://www.qvra.club/cont_includes",
        "http://www.qvra.club/", "http://www.qvra.club",
        "http://www.qvra.club//centurionlist.txt"}) {
    cReply Reply = Exchange(Port(), SpotwatchRequest(Target));
    EXPECT_EQ(Reply.Status(), "HTTP/1.0 404 Not Found") << Target;
    EXPECT_EQ(Reply.Body().find("not for the world"), std::string::npos) << Target;
  }
}

TEST_F(HttpServerTest, EachFaultBehavesAsAsked) {
  auto Ask = [&](const char* Name) {
    return Exchange(Port(),
                    SpotwatchRequest(std::string("http://www.qvra.club/fault/") + Name + ".txt"));
  };
  cReply R = Ask("404");
  EXPECT_EQ(R.Status(), "HTTP/1.0 404 Not Found");

  R = Ask("500");
  EXPECT_EQ(R.Status(), "HTTP/1.0 500 Internal Server Error");
  EXPECT_NE(R.Body().find("Internal Server Error"), std::string::npos);

  R = Ask("truncate");
  EXPECT_EQ(R.Status(), "HTTP/1.0 200 OK");
  // Half of the 35 bytes of Body, rounded down, is 17; the checks ask for a true beginning,
  // neither empty nor whole.
  EXPECT_LT(R.Body().size(), Body.size());
  EXPECT_GT(R.Body().size(), 0u);
  EXPECT_EQ(Body.compare(0, R.Body().size(), R.Body()), 0);

  auto Start = std::chrono::steady_clock::now();
  R = Ask("trickle");
  auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(R.Status(), "HTTP/1.0 200 OK");
  EXPECT_EQ(R.Body(), Body);
  // At 40 bytes a piece the head and body make at least four pieces, with
  // 100 ms between two pieces.
  EXPECT_GE(Took, std::chrono::milliseconds(300));

  R = Ask("close");
  EXPECT_EQ(R.Bytes, "");

  R = Ask("nohead");
  // Looks through the whole reply, as Body holds an empty line of its own that the server has to
  // break up.
  EXPECT_EQ(R.Bytes.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(R.Bytes.rfind("HTTP/1.0 200 OK\n", 0), 0u);
  EXPECT_NE(R.Bytes.find("after an empty line"), std::string::npos);
}

TEST_F(HttpServerTest, FaultNamedByPathAppliesWhateverTheQuery) {
  EXPECT_EQ(Exchange(Port(), SpotwatchRequest("http://h/fault/500.txt?t=skt")).Status(),
            "HTTP/1.0 500 Internal Server Error");
}

TEST_F(HttpServerTest, SurvivesBadRequestsAndKeepsServing) {
  // The cases go through one server in turn, so one that harmed it would show in those after it.
  // The 40000 letters pass the head limit, and what the server has not read by then it drops after
  // answering, so that the 400 is not lost to a reset. The length of 20 is needed because the
  // target begins with a zero byte, at which the string would otherwise end.
  struct {
    std::string Request;
    bool EndSending;
    const char* Status;  // "" when no answer is expected
  } Cases[] = {
      {"", true, ""},
      {"garbage\r\n\r\n", false, "HTTP/1.0 400 Bad Request"},
      {"GET\r\n\r\n", false, "HTTP/1.0 400 Bad Request"},
      {"GET ftp://h/centurionlist.txt HTTP/1.0\r\n\r\n", false, "HTTP/1.0 400 Bad Request"},
      {"GET http://h/centurionlist.txt\r\n\r\n", false, "HTTP/1.0 400 Bad Request"},
      {"POST http://h/centurionlist.txt HTTP/1.0\r\n\r\n", false,
       "HTTP/1.0 405 Method Not Allowed"},
      {"GET http://h/centurionlist.txt HTTP/1.0\r\n", true, "HTTP/1.0 400 Bad Request"},
      {std::string(40000, 'A'), false, "HTTP/1.0 400 Bad Request"},
      {std::string("GET \0\x01\xff HTTP/1.0\r\n\r\n", 20), false, "HTTP/1.0 400 Bad Request"},
      {"GET http://h/centurionlist.txt HTTP/1.0\n\n", false, "HTTP/1.0 200 OK"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Request.substr(0, 60));
    cReply Reply = Exchange(Port(), C.Request, C.EndSending);
    std::string Status = Reply.Status().substr(0, Reply.Status().find('\n'));
    EXPECT_EQ(Status, C.Status);
  }
  EXPECT_EQ(Exchange(Port(), SpotwatchRequest("http://h/centurionlist.txt")).Status(),
            "HTTP/1.0 200 OK");
}

TEST_F(HttpServerTest, SlowAnswerHoldsNoOtherRequestBack) {
  // slow.txt trickles for about a second; another request meanwhile is
  // answered before it ends.
  std::atomic<bool> SlowDone{false};
  std::thread Slow([&] {
    Exchange(Port(), SpotwatchRequest("http://h/slow.txt"));
    SlowDone = true;
  });
  // Time for the slow request to get under way; it then still has most of its second to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  cReply Quick = Exchange(Port(), SpotwatchRequest("http://h/centurionlist.txt"));
  EXPECT_EQ(Quick.Status(), "HTTP/1.0 200 OK");
  EXPECT_FALSE(SlowDone);
  Slow.join();
}

TEST_F(HttpServerTest, StopEndsOpenConnections) {
  int Socket = ConnectLoopback(Port());
  ASSERT_GE(Socket, 0);
  std::string Request = SpotwatchRequest("http://h/slow.txt");
  send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
  char Byte;
  ASSERT_EQ(recv(Socket, &Byte, 1, 0), 1);  // the answer has begun
  Server->Stop();
  Runner.join();  // returns although the answer was not finished
  std::string Rest;
  char Buffer[512];
  for (ssize_t Got; (Got = recv(Socket, Buffer, sizeof Buffer, 0)) > 0;) Rest.append(Buffer, Got);
  // The full answer has 423 bytes, so fewer than 300 left after the first shows that it was cut.
  EXPECT_LT(Rest.size(), 300u);
  close(Socket);
}

// A stalled answer sends nothing and holds on until the client leaves, or
// until the server stops.
TEST_F(HttpServerTest, StallHoldsTheConnectionUntilClientOrServerGoes) {
  const std::string Request = SpotwatchRequest("http://h/fault/stall.txt");
  char Byte;
  // A receive timeout of 300 ms tells the two cases apart: -1 with EAGAIN means open but silent,
  // while 0 would mean closed.
  int Socket = ConnectLoopback(Port(), {0, 300000});
  ASSERT_GE(Socket, 0);
  send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(recv(Socket, &Byte, 1, 0), -1);  // still open, and silent
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  close(Socket);
  // The prefix stops before the measured seconds, which differ from run to run.
  EXPECT_EQ(LogLines("GET fault/stall.txt -> stalled until the client closed").size(), 1u);
  EXPECT_EQ(Exchange(Port(), SpotwatchRequest("http://h/centurionlist.txt")).Status(),
            "HTTP/1.0 200 OK");

  Socket = ConnectLoopback(Port(), {0, 300000});
  ASSERT_GE(Socket, 0);
  send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
  EXPECT_EQ(recv(Socket, &Byte, 1, 0), -1);
  Server->Stop();
  Runner.join();  // returns although the client is still there
  EXPECT_EQ(recv(Socket, &Byte, 1, 0), 0);
  close(Socket);
  EXPECT_EQ(LogLines("GET fault/stall.txt -> stalled until the server stopped").size(), 1u);
}

TEST_F(HttpServerTest, HugeSendsMoreThan64MiBOfTextUnlessTheClientLeaves) {
  ASSERT_GT(HugeBodyBytes, size_t{64} << 20);
  cReply R = Exchange(Port(), SpotwatchRequest("http://h/fault/huge.txt"));
  EXPECT_EQ(R.Status(), "HTTP/1.0 200 OK");
  EXPECT_NE(R.Bytes.find("\r\nContent-Length: " + std::to_string(HugeBodyBytes) + "\r\n"),
            std::string::npos);
  const std::string Body = R.Body();
  EXPECT_EQ(Body.size(), HugeBodyBytes);
  // These are the characters SendHuge's lines are made of, so a stray byte where two blocks or
  // pieces meet would be found.
  EXPECT_EQ(Body.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz- \n"), std::string::npos);

  // A client that reads a little and leaves stops the stream.
  int Socket = ConnectLoopback(Port());
  ASSERT_GE(Socket, 0);
  const std::string Request = SpotwatchRequest("http://h/fault/huge.txt");
  send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
  char Buffer[4096];
  EXPECT_GT(recv(Socket, Buffer, sizeof Buffer, 0), 0);
  close(Socket);
  // The whole answer above is logged first, then the one cut short.
  const std::string Prefix = "GET fault/huge.txt -> 200, huge: ";
  std::vector<std::string> Lines = LogLines(Prefix, 2);
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], Prefix + std::to_string(HugeBodyBytes) + " of " +
                          std::to_string(HugeBodyBytes) + " body bytes sent");
  // stoull stops at the first character that is no digit, so it reads the sent count and leaves
  // the " of " after it.
  size_t Sent = std::stoull(Lines[1].substr(Prefix.size()));
  EXPECT_LT(Sent, HugeBodyBytes);
}

TEST(HttpFault, ReadsPathAndKind) {
  struct {
    const char* Text;
    bool Valid;
    const char* Path;
    eHttpFault Fault;
  } Cases[] = {
      {"centurionlist.txt=404", true, "centurionlist.txt", eHttpFault::NotFound},
      {"/operating_awards/was/was_roster.php=trickle", true, "operating_awards/was/was_roster.php",
       eHttpFault::Trickle},
      {"cont_includes/status.php?t=skt=nohead", true, "cont_includes/status.php?t=skt",
       eHttpFault::NoHead},
      {"a=500", true, "a", eHttpFault::ServerError},
      {"a=truncate", true, "a", eHttpFault::Truncate},
      {"a=close", true, "a", eHttpFault::Close},
      {"a=stall", true, "a", eHttpFault::Stall},
      {"a=huge", true, "a", eHttpFault::Huge},
      {"a=slow", false, "", eHttpFault::Close},
      {"=404", false, "", eHttpFault::Close},
      {"centurionlist.txt", false, "", eHttpFault::Close},
  };
  for (const auto& C : Cases) {
    std::string Path;
    // Preset so that it has a value in the cases that fail, where ParseFault leaves it alone;
    // those are checked for the result only.
    eHttpFault Fault = eHttpFault::Close;
    EXPECT_EQ(ParseFault(C.Text, Path, Fault), C.Valid) << C.Text;
    if (!C.Valid) continue;
    EXPECT_EQ(Path, C.Path);
    EXPECT_EQ(Fault, C.Fault) << C.Text;
  }
}

}  // namespace
