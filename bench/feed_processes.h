#pragma once

// The processes the feed bench starts, and what /proc tells about them and
// about a connection.

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/feed_setup.h"

namespace feed {

// A process this program started; ended (TERM, then KILL) when it goes out
// of scope still running.
class cChild {
 public:
  cChild() = default;
  // Runs Argv in Dir with standard output and error going to Out, and the
  // environment extended by Env ("NAME=VALUE"). The child ends with us.
  cChild(const std::vector<std::string>& Argv, const std::string& Dir, int Out,
         const std::vector<std::string>& Env) {
    Pid = fork();
    if (Pid < 0) Die(std::string("fork: ") + std::strerror(errno));
    if (Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int Null = open("/dev/null", O_RDONLY);
      dup2(Null, 0);
      dup2(Out, 1);
      dup2(Out, 2);
      if (!Dir.empty() && chdir(Dir.c_str()) != 0) _exit(126);
      for (const std::string& E : Env) putenv(const_cast<char*>(E.c_str()));
      std::vector<char*> Words;
      for (const std::string& W : Argv) Words.push_back(const_cast<char*>(W.c_str()));
      Words.push_back(nullptr);
      execv(Words[0], Words.data());
      _exit(127);
    }
  }
  cChild(const cChild&) = delete;
  cChild& operator=(const cChild&) = delete;
  ~cChild() { Stop(SIGTERM); }

  pid_t Id() const { return Pid; }
  bool Running() {
    if (Pid <= 0 || Exited) return false;
    int Status = 0;
    if (waitpid(Pid, &Status, WNOHANG) == Pid) {
      Exited = true;
      ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    return !Exited;
  }
  int Status() const { return ExitStatus; }
  // Sends Signal and waits up to 5 seconds, then kills. The exit status.
  int Stop(int Signal) {
    if (!Running()) return ExitStatus;
    kill(Pid, Signal);
    auto Until = tClock::now() + std::chrono::seconds(5);
    while (Running() && tClock::now() < Until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Running()) {
      kill(Pid, SIGKILL);
      int Status = 0;
      waitpid(Pid, &Status, 0);
      Exited = true;
      ExitStatus = 128 + SIGKILL;
    }
    return ExitStatus;
  }
  // Waits for the end. The exit status.
  int Wait() {
    int Status = 0;
    if (Pid > 0 && !Exited && waitpid(Pid, &Status, 0) == Pid) {
      Exited = true;
      ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    return ExitStatus;
  }

 private:
  pid_t Pid = -1;
  bool Exited = false;
  int ExitStatus = -1;
};

// The lines a child writes into a pipe, as they come.
class cLines {
 public:
  explicit cLines(int Fd) : Fd(Fd) { fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK); }
  ~cLines() { close(Fd); }
  // The next whole line, waiting for it at most TimeoutMs; nothing when
  // none came in time or the pipe is closed.
  std::optional<std::string> Next(int TimeoutMs) {
    for (;;) {
      size_t End = Buffer.find('\n');
      if (End != std::string::npos) {
        std::string Line = Buffer.substr(0, End);
        Buffer.erase(0, End + 1);
        Seen.push_back(Line);
        return Line;
      }
      if (Closed) return std::nullopt;
      pollfd P{Fd, POLLIN, 0};
      if (poll(&P, 1, TimeoutMs) <= 0) return std::nullopt;
      char Chunk[4096];
      ssize_t Got = read(Fd, Chunk, sizeof Chunk);
      if (Got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (Got <= 0) {
        Closed = true;
        continue;
      }
      Buffer.append(Chunk, static_cast<size_t>(Got));
      TimeoutMs = 0;
    }
  }
  std::string Tail(size_t Count) const {
    std::string Text;
    for (size_t I = Seen.size() > Count ? Seen.size() - Count : 0; I < Seen.size(); ++I)
      Text += "\n  " + Seen[I];
    return Text;
  }

 private:
  int Fd;
  std::string Buffer;
  bool Closed = false;
  std::vector<std::string> Seen;
};

// ---------------------------------------------------------------------------
// What /proc tells about a process and a connection.

// The byte queues of the established connection to RelayPort: on the
// relay's end what is sent and not yet acknowledged, on the client's end
// what arrived and is not yet read.
struct cQueues {
  bool RelayEnd = false, ClientEnd = false;
  unsigned long RelayUnacked = 0, ClientUnread = 0;
  bool Empty() const { return RelayEnd && ClientEnd && RelayUnacked == 0 && ClientUnread == 0; }
};

cQueues ReadQueues(int RelayPort);

// The port the simulator writes to File once it listens; its log read meanwhile.
int WaitForPortFile(const fs::path& File, cChild& Sim, cLines& Log);

double LoadAverage();

}  // namespace feed
