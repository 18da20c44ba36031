/*
 * Checks the simulated Sked Page over real loopback connections. Each test fills cSkedOptions and
 * hands them to cRunningSked, which listens and then serves on a thread of its own; the raw
 * replies are compared with SkedSnapshot or with what the chosen fault should give. Status and
 * Body cut a reply apart, and WellFormed tells a usable page from a broken one. The server counts
 * its polls for as long as it lives, so a test that expects snapshot 0 first has to start a fresh
 * server.
 */
#include "sim/sked_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "testing/loopback_client.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace sim_test;

namespace {

const std::string StatusUrl = "http://sked.qvra.club/get-status.php";

// A reply without a line end comes back whole, because find then gives npos; an empty reply thus
// gives an empty text and fails the comparison instead of throwing.
std::string Status(const std::string& Reply) { return Reply.substr(0, Reply.find("\r\n")); }

// The body after the head; no value without a head.
std::optional<std::string> Body(const std::string& Reply) {
  size_t End = Reply.find("\r\n\r\n");
  if (End == std::string::npos) return std::nullopt;
  return Reply.substr(End + 4);
}

// A Sked Page as Spotwatch reads it: an array of [text, text or null].
bool WellFormed(const json& Logins) {
  // The order of the checks matters: a pair must be known to be an array of two before Pair[0] and
  // Pair[1] are read. A discarded parse is no array and fails here, while an empty array passes.
  if (!Logins.is_array()) return false;
  for (const json& Pair : Logins)
    if (!Pair.is_array() || Pair.size() != 2 || !Pair[0].is_string() ||
        !(Pair[1].is_string() || Pair[1].is_null()))
      return false;
  return true;
}

// A server on any free loopback port, running until the fixture ends.
class cRunningSked {
 public:
  // Listen comes before the thread, so the port is known and a client can connect as soon as the
  // constructor returns. The check is EXPECT_TRUE because GoogleTest's fatal assertions cannot be
  // used in a constructor.
  explicit cRunningSked(cSkedOptions Options) : Server(std::move(Options)) {
    std::string Error;
    Listening = Server.Listen(Error);
    EXPECT_TRUE(Listening) << Error;
    if (Listening) Thread = std::thread([this] { Server.Run(); });
  }
  // Run serves until Stop, so joining first would wait forever, and destroying a thread that is
  // still joinable would end the program. After a failed Listen there is no thread to join.
  ~cRunningSked() {
    Server.Stop();
    if (Thread.joinable()) Thread.join();
  }
  int Port() const { return Server.Port(); }

 private:
  cSkedServer Server;
  bool Listening = false;
  std::thread Thread;
};

cSkedWorld SmallWorld() {
  cSkedWorld W;
  W.User = "K1USR";
  for (int I = 0; I < 30; ++I) W.Needed.push_back("N" + std::to_string(I) + "ND");
  for (int I = 0; I < 30; ++I) W.Worked.push_back("W" + std::to_string(I) + "WK");
  W.Friends = {"N3ND", "W7WK"};  // a needed and a worked member
  return W;
}

TEST(SkedPageTest, ServesTheSnapshotFilesOnePerPollThenRepeatsTheLast) {
  fs::path Dir = fs::temp_directory_path() / ("sked_files_" + std::to_string(getpid()));
  fs::create_directories(Dir);
  // Name order, not the order of writing.
  std::ofstream(Dir / "2.json") << R"([["W2B","second"]])";
  std::ofstream(Dir / "1.json") << R"([["K1A",null]])";
  std::ofstream(Dir / "3.json") << "not even JSON";
  std::ofstream(Dir / "notes.txt") << "skipped";
  cSkedOptions Options;
  std::string Error;
  ASSERT_TRUE(ReadSkedSnapshots({Dir.string()}, Options.Snapshots, Error)) << Error;
  // The texts are already in Options.Snapshots, so the server has to answer without the folder.
  fs::remove_all(Dir);

  cRunningSked Sked(std::move(Options));
  std::vector<std::string> Bodies;
  // Four polls of three files show the last one repeated. Four requests for other paths follow
  // each poll; if they counted as polls, the second poll would already get the last file.
  for (int Poll = 0; Poll < 4; ++Poll) {
    std::string Reply = SpotwatchGet(Sked.Port(), StatusUrl);
    EXPECT_EQ(Status(Reply), "HTTP/1.0 200 OK") << Poll;
    Bodies.push_back(Body(Reply).value_or("(no head)"));
    // Other paths are not found, and are no polls.
    for (const char* Other :
         {"http://sked.qvra.club/", "http://sked.qvra.club/index.php",
          "http://sked.qvra.club/get-status.php.bak", "http://sked.qvra.club/x/get-status.php"})
      EXPECT_EQ(Status(SpotwatchGet(Sked.Port(), Other)), "HTTP/1.0 404 Not Found") << Other;
  }
  EXPECT_EQ(Bodies, (std::vector<std::string>{R"([["K1A",null]])", R"([["W2B","second"]])",
                                              "not even JSON", "not even JSON"}));
}

TEST(SkedPageTest, MadeUpSnapshotsChangeAtEveryPollAndLookLikeTheClubsPage) {
  cSkedOptions Options;
  Options.World = SmallWorld();
  Options.Seed = 7;
  Options.PerPoll = true;
  cRunningSked Sked(std::move(Options));
  const cSkedWorld W = SmallWorld();
  auto In = [](const std::vector<std::string>& List, const std::string& Call) {
    return std::find(List.begin(), List.end(), Call) != List.end();
  };

  std::vector<std::set<std::string>> Sets;
  int Announcements = 0, UserLogins = 0;
  for (uint64_t Poll = 0; Poll < 12; ++Poll) {
    std::optional<std::string> Text = Body(SpotwatchGet(Sked.Port(), StatusUrl));
    ASSERT_TRUE(Text);
    // With PerPoll the number of the poll is the index of the snapshot, counted from 0.
    EXPECT_EQ(*Text, SkedSnapshot(W, 7, Poll)) << "the same seed and index give the same page";
    json Logins = json::parse(*Text, nullptr, false);
    ASSERT_TRUE(WellFormed(Logins)) << *Text;
    int Nulls = 0, Needed = 0, Friends = 0;
    std::set<std::string> Calls;
    for (const json& Pair : Logins) {
      std::string Call = Pair[0];
      EXPECT_TRUE(Calls.insert(Call).second) << Call << " twice in " << *Text;
      EXPECT_TRUE(In(W.Needed, Call) || In(W.Worked, Call) || Call == W.User) << Call;
      Needed += In(W.Needed, Call);
      Friends += In(W.Friends, Call);
      UserLogins += Call == W.User;
      if (Pair[1].is_null()) {
        // A null has to be left out before the conversion to a string below, which would throw on
        // it.
        ++Nulls;
        continue;
      }
      std::string Status = Pair[1];
      if (Status.find("Q5Z/") != std::string::npos || Status.find("q5z-") != std::string::npos)
        ++Announcements;
    }
    EXPECT_EQ(Nulls, 1) << *Text;
    EXPECT_GE(Needed, 1) << *Text;
    EXPECT_GE(Friends, 1) << *Text;
    Sets.push_back(Calls);
  }
  EXPECT_EQ(Announcements, 12) << "one login announces the special-event station each time";
  EXPECT_GT(UserLogins, 0);
  int Changes = 0;
  // Twelve polls give eleven neighbouring pairs, of which six must differ in their callsigns; a
  // changed status alone does not count.
  for (size_t I = 1; I < Sets.size(); ++I) Changes += Sets[I] != Sets[I - 1];
  EXPECT_GE(Changes, 6) << "members log in and out";
}

TEST(SkedPageTest, MadeUpSnapshotsLastAPeriod) {
  // The clock starts at 1000, not 0, so periods have to be counted from the server's start: 1000 /
  // 30 would give index 33 at once. It is atomic because the test writes it while connection
  // threads may read it.
  auto Now = std::make_shared<std::atomic<double>>(1000);
  cSkedOptions Options;
  Options.World = SmallWorld();
  Options.PeriodSeconds = 30;
  Options.Clock = [Now] { return Now->load(); };
  cRunningSked Sked(std::move(Options));
  const cSkedWorld W = SmallWorld();
  // Seconds since the start, and the snapshot expected then.
  const std::pair<double, uint64_t> Cases[] = {{0, 0}, {29.9, 0}, {30, 1}, {31, 1}, {95, 3}};
  // The index is the elapsed time over 30, rounded down, so 29.9 still gives 0 and 95 gives 3. The
  // cases run forward in time, as the clock must.
  for (const auto& [Elapsed, Index] : Cases) {
    Now->store(1000 + Elapsed);
    EXPECT_EQ(Body(SpotwatchGet(Sked.Port(), StatusUrl)), SkedSnapshot(W, 1, Index)) << Elapsed;
  }
  EXPECT_NE(SkedSnapshot(W, 1, 0), SkedSnapshot(W, 1, 1));
}

TEST(SkedPageTest, FaultsStrikeEveryPoll) {
  struct {
    eSkedFault Fault;
    const char* Name;
  } const Cases[] = {{eSkedFault::NotJson, "notjson"},
                     {eSkedFault::Shape, "shape"},
                     {eSkedFault::Empty, "empty"},
                     {eSkedFault::Close, "close"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    eSkedFault Parsed = eSkedFault::None;
    ASSERT_TRUE(ParseSkedFault(Case.Name, Parsed));
    EXPECT_EQ(Parsed, Case.Fault);
    cSkedOptions Options;
    Options.World = SmallWorld();
    Options.PerPoll = true;
    Options.Fault = Case.Fault;
    cRunningSked Sked(std::move(Options));
    std::set<std::string> Bodies;
    for (int Poll = 0; Poll < 3; ++Poll) {
      std::string Reply = SpotwatchGet(Sked.Port(), StatusUrl);
      if (Case.Fault == eSkedFault::Close) {
        EXPECT_EQ(Reply, "");
        continue;
      }
      EXPECT_EQ(Status(Reply), "HTTP/1.0 200 OK");
      std::optional<std::string> Text = Body(Reply);
      ASSERT_TRUE(Text);
      Bodies.insert(*Text);
      // The last argument turns exceptions off, so broken text gives a discarded value that can be
      // tested.
      json Parsed = json::parse(*Text, nullptr, false);
      switch (Case.Fault) {
        case eSkedFault::NotJson:
          EXPECT_TRUE(Parsed.is_discarded()) << *Text;
          break;
        case eSkedFault::Shape:
          EXPECT_FALSE(Parsed.is_discarded()) << *Text;
          EXPECT_FALSE(WellFormed(Parsed)) << *Text;
          break;
        // Only Empty gets here, as Close has already moved on to the next poll above.
        default:
          EXPECT_EQ(*Text, "");
      }
    }
    if (Case.Fault == eSkedFault::Shape || Case.Fault == eSkedFault::NotJson) {
      EXPECT_GE(Bodies.size(), 2u) << "the fault comes in more than one form";
    }
    // Other paths stay not found.
    EXPECT_EQ(Status(SpotwatchGet(Sked.Port(), "http://sked.qvra.club/other.php")),
              "HTTP/1.0 404 Not Found");
  }
  eSkedFault Unknown;
  EXPECT_FALSE(ParseSkedFault("sleepy", Unknown));
}

// The faults that test how long a client waits and how much it takes.
TEST(SkedPageTest, StallSlowAndHugeFaults) {
  // The delay and the nested body are cut down to keep the test short. The server is held by
  // pointer since cRunningSked cannot be moved: its thread uses the address of the object.
  auto Serving = [](eSkedFault Fault) {
    cSkedOptions Options;
    Options.World = SmallWorld();
    Options.PerPoll = true;
    Options.Fault = Fault;
    Options.SlowSeconds = 0.5;
    Options.NestedBytes = 5000;
    return std::make_unique<cRunningSked>(std::move(Options));
  };
  for (const auto& [Name, Fault] :
       {std::pair{"stall", eSkedFault::Stall}, std::pair{"slow", eSkedFault::Slow},
        std::pair{"huge", eSkedFault::Huge}, std::pair{"nested", eSkedFault::Nested}}) {
    eSkedFault Parsed = eSkedFault::None;
    EXPECT_TRUE(ParseSkedFault(Name, Parsed)) << Name;
    EXPECT_EQ(Parsed, Fault) << Name;
  }

  {  // Stall: the request is read, and nothing comes back.
    auto Sked = Serving(eSkedFault::Stall);
    int Socket = ConnectLoopback(Sked->Port(), {0, 300000});
    ASSERT_GE(Socket, 0);
    const std::string Request = SpotwatchRequest(StatusUrl);
    send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL);
    char Byte;
    // recv gives 0 when the other side has closed the connection and -1 when the wait runs out, so
    // this tells a stall from the fault close.
    EXPECT_EQ(recv(Socket, &Byte, 1, 0), -1);
    close(Socket);
  }
  {  // Slow: the usual snapshot, after the delay.
    auto Sked = Serving(eSkedFault::Slow);
    auto Start = std::chrono::steady_clock::now();
    std::string Reply = SpotwatchGet(Sked->Port(), StatusUrl);
    EXPECT_GE(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(500));
    EXPECT_EQ(Status(Reply), "HTTP/1.0 200 OK");
    EXPECT_EQ(Body(Reply), SkedSnapshot(SmallWorld(), 1, 0));
  }
  {  // Huge: more than 64 MiB.
    auto Sked = Serving(eSkedFault::Huge);
    std::string Reply = SpotwatchGet(Sked->Port(), StatusUrl);
    EXPECT_EQ(Status(Reply), "HTTP/1.0 200 OK");
    std::optional<std::string> Text = Body(Reply);
    ASSERT_TRUE(Text);
    EXPECT_GT(Text->size(), size_t{64} << 20);
  }
  {  // Nested: as many "[" as asked for, at every poll.
    auto Sked = Serving(eSkedFault::Nested);
    for (int Poll = 0; Poll < 2; ++Poll) {
      std::string Reply = SpotwatchGet(Sked->Port(), StatusUrl);
      EXPECT_EQ(Status(Reply), "HTTP/1.0 200 OK");
      EXPECT_EQ(Body(Reply), std::string(5000, '['));
    }
  }
}

}  // namespace
