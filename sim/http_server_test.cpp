#include "sim/http_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sim/loopback_client.h"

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
  std::ofstream(Path, std::ios::binary) << Text;
}

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Template[] = "/tmp/sim_http_XXXXXX";
    Base = mkdtemp(Template);
    Root = Base / "world";
    for (char C = 0; Big.size() < 200000; ++C) Big += static_cast<char>('a' + (C & 15));
    WriteFile(Root / "centurionlist.txt", "Cert#|Call\n1|K1ABC\n");
    WriteFile(Root / "cont_includes/status.php", "<table>rows</table>\n");
    WriteFile(Root / "big.txt", Big);
    WriteFile(Root / "empty.txt", "");
    WriteFile(Base / "secret.txt", "not for the world\n");
    for (const char* Name : {"404", "500", "truncate", "trickle", "close", "nohead"})
      WriteFile(Root / "fault" / (std::string(Name) + ".txt"), Body);
    WriteFile(Root / "slow.txt", std::string(300, 's'));

    cHttpServerOptions O;
    O.Root = Root.string();
    O.TrickleBytes = 40;
    for (const char* FaultText :
         {"fault/404.txt=404", "fault/500.txt=500", "fault/truncate.txt=truncate",
          "fault/trickle.txt=trickle", "fault/close.txt=close", "/fault/nohead.txt=nohead",
          "slow.txt=trickle"}) {
      std::string Path;
      eHttpFault Fault;
      ASSERT_TRUE(ParseFault(FaultText, Path, Fault)) << FaultText;
      O.Faults[Path] = Fault;
    }
    Server = std::make_unique<cHttpServer>(O);
    std::string Error;
    ASSERT_TRUE(Server->Listen(Error)) << Error;
    Runner = std::thread([this] { Server->Run(); });
  }

  void TearDown() override {
    if (Server) Server->Stop();
    if (Runner.joinable()) Runner.join();
    Server.reset();
    fs::remove_all(Base);
  }

  int Port() const { return Server->Port(); }

  // A body with an empty line in CR LF form, as a page might have.
  const std::string Body = "first line\r\n\r\nafter an empty line\r\n";
  std::string Big;
  fs::path Base, Root;
  std::unique_ptr<cHttpServer> Server;
  std::thread Runner;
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
    EXPECT_TRUE(Reply.Body() == Expected)
        << Reply.Body().size() << " bytes, not " << Expected.size();
  }
}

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
  EXPECT_EQ(R.Bytes.find("\r\n\r\n"), std::string::npos);
  EXPECT_EQ(R.Bytes.rfind("HTTP/1.0 200 OK\n", 0), 0u);
  EXPECT_NE(R.Bytes.find("after an empty line"), std::string::npos);
}

TEST_F(HttpServerTest, FaultNamedByPathAppliesWhateverTheQuery) {
  EXPECT_EQ(Exchange(Port(), SpotwatchRequest("http://h/fault/500.txt?t=skt")).Status(),
            "HTTP/1.0 500 Internal Server Error");
}

TEST_F(HttpServerTest, SurvivesBadRequestsAndKeepsServing) {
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
  EXPECT_LT(Rest.size(), 300u);
  close(Socket);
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
      {"a=slow", false, "", eHttpFault::Close},
      {"=404", false, "", eHttpFault::Close},
      {"centurionlist.txt", false, "", eHttpFault::Close},
  };
  for (const auto& C : Cases) {
    std::string Path;
    eHttpFault Fault = eHttpFault::Close;
    EXPECT_EQ(ParseFault(C.Text, Path, Fault), C.Valid) << C.Text;
    if (!C.Valid) continue;
    EXPECT_EQ(Path, C.Path);
    EXPECT_EQ(Fault, C.Fault) << C.Text;
  }
}

}  // namespace
