// The interactive look-up mode (-i) with standard input piped in: answers
// for callsigns and member numbers, the refresh after the log changed on
// disk, and the three ways out (q, end of input, Ctrl-C).

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "testing/sim_fixture.h"

namespace {

// The answers of the tiny world (see sim_fixture.cpp for who is who). The
// user holds C but has fewer than 100 C contacts, so the next C level reads
// "C"; 1,050,600 prefix points make the prefix item Px3.
const std::string Wa5ddd =
    "  WA5DDD - (  300 Cx2  Dave       TX); YOU need them for C,T,WAS,Px3(new +300); THEY need "
    "you for T\n";
const std::string Kh6iii =
    "  KH6III - (  900 Sx2  Ian        HI); YOU need them for C,T,WAS,Px3(new +900)\n";
const std::string K3bbb =
    "  K3BBB - (400000 Tx7  Bob        PA); You don't need to work each other.\n";
const std::string Kl7eeeNeeded =
    "  KL7EEE - (  500      Eve        AK); YOU need them for C,WAS,Px3(new +500); THEY need you "
    "for C\n";
const std::string Kl7eeeWorked =
    "  KL7EEE - (  500      Eve        AK); You don't need to work each other.\n";

class InteractiveTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFiles(World.Path(), TinyWorldFiles());
    WriteTinyHome(Home);
  }
  cTempDir World, Home;
};

TEST_F(InteractiveTest, LooksUpRefreshesAndQuits) {
  cSimServer Sim(World.Path());
  cProcessOptions O = SpotwatchOptions(Home, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()));
  O.KeepInputOpen = true;
  O.Input =
      "wa5ddd, kh6iii\n"           // two callsigns
      "400000T 300c 99999 0300\n"  // member numbers: a letter is ignored, no leading zero
      "   \n"                      // blanks only: just the prompt again
      "zz9zz, q5z k1abc. w1xyz\n"  // no member, the special-event call, the user's calls
      "ve3fff ,kl7eee\n";          // a friend nobody needs; an empty item; a needed member
  cProcess P(O);
  const std::string BeforeRefresh =
      TinyStartup() + InteractiveGreeting + "\n" + Wa5ddd + Kh6iii + "\n> " + "\n" + K3bbb +
      Wa5ddd +
      "  No member with the number 99999.\n"
      "  No member with the number 0300.\n"
      "\n> " +
      "> " +
      "\n"
      "  ZZ9ZZ - not an QVRA member.\n"
      "  Q5Z - not an QVRA member.\n"
      "  K1ABC - (  100 C    Pat        MA); (you)\n"
      "  W1XYZ - (  100 C    Pat        MA); (you)\n"
      "\n> " +
      "\n"
      "  VE3FFF - (  600      Frank      ON); friend; You don't need to work each other.\n"
      "   - not an QVRA member.\n" +
      Kl7eeeNeeded + "\n> ";
  ASSERT_TRUE(P.WaitForOutput(BeforeRefresh, 10)) << P.Out();

  // The user works KL7EEE: the logging program writes the file anew.
  Home.Write("log.adi", TinyLog() + Kl7eeeRecord);
  P.Write("r\n");
  const std::string AfterRefresh = BeforeRefresh + TinyReadingLines() + TinyProgress(true) + "> ";
  ASSERT_TRUE(P.WaitForOutput(AfterRefresh, 10)) << P.Out();
  P.Write("kl7eee\nq\n");
  P.CloseInput();
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 0);
  const std::string Expected = AfterRefresh + "\n" + Kl7eeeWorked + "\n> ";
  EXPECT_EQ(SplitLines(R.Out), SplitLines(Expected));
  EXPECT_EQ(R.Out, Expected);
  EXPECT_EQ(R.Err, "");

  // The refresh rewrote the award files too.
  EXPECT_EQ(ReadFile(Home.Path() + "/QSOs/K1ABC-BRAG.txt"),
            "1    2026-03-02  200000  N4CCC  7.055\n"
            "2    2026-03-09  500     KL7EEE  14.050\n");
}

TEST_F(InteractiveTest, EndOfInputEndsWithZero) {
  cSimServer Sim(World.Path());
  // Looking up never touches the spot log, even with -l.
  Home.Write("spots.log", "kept\n");
  cProcessOptions O =
      SpotwatchOptions(Home, {"-i", "-l", "spots.log"}, SpotwatchEnvironment(Sim.HttpPort()));
  // An excluded member is still answered; 800S is the same member by number.
  O.Input = "w7hhh 800S\n";
  cProcessResult R = RunProcess(O);
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Status, 0);
  const std::string W7hhh =
      "  W7HHH - (  800      Hank       WA); YOU need them for C,WAS,Px3(new +800); THEY need you "
      "for C\n";
  EXPECT_EQ(R.Out, TinyStartup() + InteractiveGreeting + "\n" + W7hhh + W7hhh + "\n> ");
  EXPECT_EQ(ReadFile(Home.Path() + "/spots.log"), "kept\n");
}

TEST_F(InteractiveTest, CtrlCAtThePromptEndsWithSixteen) {
  cSimServer Sim(World.Path());
  cProcessOptions O = SpotwatchOptions(Home, {"-i"}, SpotwatchEnvironment(Sim.HttpPort()));
  O.KeepInputOpen = true;
  cProcess P(O);
  ASSERT_TRUE(P.WaitForOutput(InteractiveGreeting, 10)) << P.Out();
  P.SendSignal(SIGINT);
  cProcessResult R = P.Finish();
  EXPECT_FALSE(R.TimedOut);
  EXPECT_EQ(R.Signal, 0);
  EXPECT_EQ(R.Status, 16);
  EXPECT_EQ(R.Out, TinyStartup() + InteractiveGreeting);
}

}  // namespace
