/*
 * Checks the process runner against real system programs: small shell scripts, cat, and a path
 * that does not exist. Most cases run to the end through RunProcess, while the signal and
 * conversation cases hold a cProcess and wait for known output before the next step. That wait
 * puts the steps in order without fixed sleeps.
 */
#include "testing/process.h"

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

cProcessOptions Shell(const std::string& Script) {
  cProcessOptions O;
  O.Program = "/bin/sh";
  O.Arguments = {"-c", Script};
  O.TimeLimit = 10;
  return O;
}

TEST(ProcessTest, CapturesOutputsAndStatusApart) {
  cProcessResult R = RunProcess(Shell("echo out; echo err >&2; echo more; exit 3"));
  EXPECT_EQ(R.Out, "out\nmore\n");
  EXPECT_EQ(R.Err, "err\n");
  EXPECT_EQ(R.Status, 3);
  EXPECT_EQ(R.Signal, 0);
  EXPECT_FALSE(R.TimedOut);
}

TEST(ProcessTest, FeedsStandardInputAndEndsIt) {
  cProcessOptions O;
  O.Program = "/bin/cat";
  O.Input = "first\nsecond";
  cProcessResult R = RunProcess(O);
  EXPECT_EQ(R.Out, "first\nsecond");
  EXPECT_EQ(R.Status, 0);
  // Without input the program sees the end of input at once.
  O.Input.clear();
  EXPECT_EQ(RunProcess(O).Out, "");
}

TEST(ProcessTest, EnvironmentAdditionsAndRemovals) {
  setenv("SPOTWATCH_PROCESS_TEST_GONE", "here", 1);
  cProcessOptions O = Shell("echo \"$A|$B|${SPOTWATCH_PROCESS_TEST_GONE:-none}\"");
  // A is given twice to show that the later value, 1, wins.
  O.Environment = {{"A", "0"}, {"B", "two words"}, {"A", "1"}};
  O.Unset = {"SPOTWATCH_PROCESS_TEST_GONE"};
  EXPECT_EQ(RunProcess(O).Out, "1|two words|none\n");
  unsetenv("SPOTWATCH_PROCESS_TEST_GONE");
}

TEST(ProcessTest, RunsInTheWorkingDirectory) {
  cTempDir Dir;
  Dir.Write("here.txt", "x");
  cProcessOptions O = Shell("pwd; ls");
  O.WorkingDirectory = Dir.Path();
  cProcessResult R = RunProcess(O);
  // canonical resolves symbolic links on the way to the temporary folder, to match the path that
  // pwd prints.
  EXPECT_EQ(R.Out, std::filesystem::canonical(Dir.Path()).string() + "\nhere.txt\n");
}

TEST(ProcessTest, KillsAtTheTimeLimit) {
  // exec puts sleep in the shell's own process, so the kill hits it directly and no leftover child
  // keeps the output pipes open.
  cProcessOptions O = Shell("echo started; exec sleep 30");
  O.TimeLimit = 0.5;
  cProcessResult R = RunProcess(O);
  EXPECT_TRUE(R.TimedOut);
  EXPECT_EQ(R.Signal, SIGKILL);
  EXPECT_EQ(R.Out, "started\n");
}

TEST(ProcessTest, SignalEndsTheProgram) {
  cProcess P(Shell("echo ready; exec sleep 30"));
  ASSERT_TRUE(P.WaitForOutput("ready", 5));
  P.SendSignal(SIGTERM);
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Signal, SIGTERM);
  EXPECT_EQ(R.Status, 128 + SIGTERM);
  EXPECT_FALSE(R.TimedOut);
}

TEST(ProcessTest, ConversationOverKeptOpenInput) {
  cProcessOptions O;
  O.Program = "/bin/cat";
  O.KeepInputOpen = true;
  cProcess P(O);
  P.Write("ping\n");
  ASSERT_TRUE(P.WaitForOutput("ping\n", 5));
  P.Write("pong\n");
  ASSERT_TRUE(P.WaitForOutput("pong\n", 5));
  EXPECT_TRUE(P.Running());
  // cat ends only at the end of its input; without this call Finish would wait for the time limit
  // and kill it.
  P.CloseInput();
  cProcessResult R = P.Finish();
  EXPECT_EQ(R.Out, "ping\npong\n");
  EXPECT_EQ(R.Status, 0);
}

TEST(ProcessTest, LargeOutputOnBothStreams) {
  // Both amounts exceed the usual 64 KiB pipe buffer. Reading standard output to its end first
  // would deadlock, as the second head blocks on standard error while standard output is still
  // open.
  cProcessResult R = RunProcess(Shell("head -c 1000000 /dev/zero; head -c 300000 /dev/zero >&2"));
  EXPECT_EQ(R.Out.size(), 1000000u);
  EXPECT_EQ(R.Err.size(), 300000u);
  EXPECT_EQ(R.Status, 0);
}

TEST(ProcessTest, ProgramThatCannotStart) {
  cProcessOptions O;
  O.Program = "/nonexistent/program";
  cProcessResult R = RunProcess(O);
  // The failure happens in the child after fork, so it arrives as a status and a message, not as
  // an exception.
  EXPECT_EQ(R.Status, 127);
  EXPECT_EQ(R.Err, "cProcess: cannot run the program\n");
}

}  // namespace
