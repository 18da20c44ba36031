#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Runs a program the way a user would, for process-level tests: its own
// arguments, environment, working folder and standard input, with standard
// output and standard error captured apart.

struct cProcessOptions {
  std::string Program;                 // a path; PATH is not searched
  std::vector<std::string> Arguments;  // after the program name
  // Variables set (or replaced) on top of this process's environment; a
  // name given twice takes the later value.
  std::vector<std::pair<std::string, std::string>> Environment;
  // Variables removed from the environment the program sees.
  std::vector<std::string> Unset;
  std::string WorkingDirectory;  // empty: this process's own
  std::string Input;             // written to standard input at the start
  bool KeepInputOpen = false;    // else standard input ends after Input
  double TimeLimit = 20;         // seconds, for Finish(); then the program is killed
};

struct cProcessResult {
  std::string Out;
  std::string Err;
  int Status = -1;    // the exit status; 128 + signal when a signal ended it
  int Signal = 0;     // the signal that ended it, if any
  bool TimedOut = false;
};

class cProcess {
 public:
  explicit cProcess(cProcessOptions Options);
  ~cProcess();
  cProcess(const cProcess&) = delete;
  cProcess& operator=(const cProcess&) = delete;

  // Reads output until standard output holds Text or Seconds have passed.
  bool WaitForOutput(std::string_view Text, double Seconds);
  // Reads output for Seconds, looking for nothing.
  void ReadFor(double Seconds);
  // Queues more standard input (only while it is kept open); it is written
  // while output is read.
  void Write(std::string_view Text);
  // False once the program has ended (its output may still be unread).
  bool Running();
  // Ends standard input once the queued text has been written.
  void CloseInput();
  void SendSignal(int Signal);
  // Waits for the end of the program (killing it after the time limit,
  // counted from now) and returns everything it wrote.
  cProcessResult Finish();

  pid_t Pid() const { return Child; }
  const std::string& Out() const { return Result.Out; }
  const std::string& Err() const { return Result.Err; }

 private:
  // Moves data until Deadline or until both outputs have ended; returns
  // early when Done() holds.
  template <typename F>
  void Pump(double Deadline, F Done);
  void CloseFd(int& Fd);
  bool Reap(bool Block);

  cProcessOptions Options;
  cProcessResult Result;
  pid_t Child = -1;
  bool Exited = false;
  int InFd = -1, OutFd = -1, ErrFd = -1;
  std::string Pending;
  bool CloseWhenWritten = true;
};

// Runs the program to its end (see cProcess::Finish).
cProcessResult RunProcess(const cProcessOptions& Options);

// A fresh folder under /tmp, removed with everything in it at the end.
class cTempDir {
 public:
  cTempDir();
  ~cTempDir();
  cTempDir(const cTempDir&) = delete;
  cTempDir& operator=(const cTempDir&) = delete;

  const std::string& Path() const { return Dir; }
  // Writes a file (relative names land in the folder); returns its path.
  std::string Write(const std::string& Name, std::string_view Text) const;

 private:
  std::string Dir;
};
