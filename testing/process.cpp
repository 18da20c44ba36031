/*
 * Starts a child program with its three standard streams on pipes and gathers what it prints, and
 * keeps scratch folders that go away with their object. The constructor forks and execs; after
 * that, data moves only inside Pump, which WaitForOutput, ReadFor and Finish call with different
 * stop conditions. Write just queues text for the next Pump, and a child that fills an output pipe
 * between those calls blocks until one runs. Reap collects the exit status once and sets Exited,
 * after which the pid is not signalled again.
 */
#include "testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

// The steady clock keeps deadlines right when the wall clock is changed.
double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void MakePipe(int Fds[2]) {
  // Close-on-exec keeps these descriptors out of the exec'd program; the copies dup2 makes on 0, 1
  // and 2 don't inherit the flag and stay open.
  if (pipe2(Fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
}

void SetNonBlocking(int Fd) { fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK); }

// The environment the child gets: ours, less Unset, with Environment on top.
std::vector<std::string> ChildEnvironment(const cProcessOptions& O) {
  std::vector<std::string> Env;
  auto NameOf = [](const std::string& Entry) { return Entry.substr(0, Entry.find('=')); };
  // A name in both Unset and Environment loses its inherited value here but is still set below.
  auto Replaced = [&](const std::string& Name) {
    if (std::find(O.Unset.begin(), O.Unset.end(), Name) != O.Unset.end()) return true;
    for (auto& [N, V] : O.Environment)
      if (N == Name) return true;
    return false;
  };
  for (char** E = environ; *E; ++E) {
    std::string Entry(*E);
    if (!Replaced(NameOf(Entry))) Env.push_back(Entry);
  }
  // A name given twice takes the later value.
  for (size_t I = 0; I < O.Environment.size(); ++I) {
    const std::string& Name = O.Environment[I].first;
    bool Later = false;
    // With A=1 and then A=2, the first entry sees a later A and is skipped, so only A=2 goes in.
    for (size_t J = I + 1; J < O.Environment.size(); ++J) Later |= O.Environment[J].first == Name;
    if (!Later) Env.push_back(Name + "=" + O.Environment[I].second);
  }
  return Env;
}

}  // namespace

cProcess::cProcess(cProcessOptions Opts) : Options(std::move(Opts)) {
  // A program that ends without reading its input must not take the test
  // down with SIGPIPE; the child gets the default back below.
  std::signal(SIGPIPE, SIG_IGN);

  int In[2], Out[2], Err[2];
  MakePipe(In);
  MakePipe(Out);
  MakePipe(Err);

  // Everything the child needs is built before fork.
  std::vector<std::string> Args{Options.Program};
  Args.insert(Args.end(), Options.Arguments.begin(), Options.Arguments.end());
  std::vector<char*> Argv;
  // Argv points into the strings of Args, so Args must not change between here and execve; the
  // same holds for Envp and Env.
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Env = ChildEnvironment(Options);
  std::vector<char*> Envp;
  for (std::string& E : Env) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  const char* Dir = Options.WorkingDirectory.empty() ? nullptr : Options.WorkingDirectory.c_str();

  Child = fork();
  if (Child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (Child == 0) {
    // Only async-signal-safe calls from here on.
    dup2(In[0], 0);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    // An ignored signal stays ignored across execve, and so does the signal mask, hence both are
    // reset.
    struct sigaction Default {};
    Default.sa_handler = SIG_DFL;
    for (int S : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) sigaction(S, &Default, nullptr);
    sigset_t None;
    sigemptyset(&None);
    sigprocmask(SIG_SETMASK, &None, nullptr);
    if (Dir && chdir(Dir) != 0) {
      const char Msg[] = "cProcess: cannot change to the working folder\n";
      (void)!write(2, Msg, sizeof Msg - 1);
      _exit(126);
    }
    execve(Argv[0], Argv.data(), Envp.data());
    const char Msg[] = "cProcess: cannot run the program\n";
    (void)!write(2, Msg, sizeof Msg - 1);
    _exit(127);
  }
  // While the parent held Out[1] or Err[1] open, its reads would never see end of file.
  close(In[0]);
  close(Out[1]);
  close(Err[1]);
  InFd = In[1];
  OutFd = Out[0];
  ErrFd = Err[0];
  // A blocking write of a long input could hang while the child itself waits for its output to be
  // read.
  SetNonBlocking(InFd);
  SetNonBlocking(OutFd);
  SetNonBlocking(ErrFd);
  Pending = Options.Input;
  CloseWhenWritten = !Options.KeepInputOpen;
  // Pump polls the input only while text is pending, so an empty input has to be closed here.
  if (Pending.empty() && CloseWhenWritten) CloseFd(InFd);
}

cProcess::~cProcess() {
  if (!Exited && Child > 0) {
    kill(Child, SIGKILL);
    Reap(true);
  }
  CloseFd(InFd);
  CloseFd(OutFd);
  CloseFd(ErrFd);
}

void cProcess::CloseFd(int& Fd) {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

// Returns true once the exit is recorded. Without Block, waitpid gives 0 for a running child,
// which yields false.
bool cProcess::Reap(bool Block) {
  if (Exited) return true;
  int WaitStatus = 0;
  pid_t R;
  do {
    R = waitpid(Child, &WaitStatus, Block ? 0 : WNOHANG);
  } while (R < 0 && errno == EINTR);
  if (R != Child) return false;
  Exited = true;
  if (WIFEXITED(WaitStatus)) {
    Result.Status = WEXITSTATUS(WaitStatus);
  } else if (WIFSIGNALED(WaitStatus)) {
    Result.Signal = WTERMSIG(WaitStatus);
    // The shell's convention: SIGKILL, 9, gives 137.
    Result.Status = 128 + Result.Signal;
  }
  return true;
}

template <typename F>
void cProcess::Pump(double Deadline, F Done) {
  while (!Done() && (OutFd >= 0 || ErrFd >= 0)) {
    double Left = Deadline - Now();
    if (Left <= 0) return;
    pollfd Fds[3];
    int N = 0;
    if (OutFd >= 0) Fds[N++] = {OutFd, POLLIN, 0};
    if (ErrFd >= 0) Fds[N++] = {ErrFd, POLLIN, 0};
    // An idle pipe is nearly always writable, so polling it with nothing to send would make the
    // loop spin.
    if (InFd >= 0 && !Pending.empty()) Fds[N++] = {InFd, POLLOUT, 0};
    // The added millisecond makes up for truncation: 0.0004 s left gives 1, not a zero time-out
    // that would busy-loop.
    int Ready = poll(Fds, static_cast<nfds_t>(N), static_cast<int>(Left * 1000) + 1);
    if (Ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    for (int I = 0; I < N && Ready > 0; ++I) {
      if (Fds[I].revents == 0) continue;
      int Fd = Fds[I].fd;
      if (Fd == InFd) {
        ssize_t W = write(InFd, Pending.data(), Pending.size());
        // A pipe may take only part of the text; the rest waits for the next round.
        if (W > 0) Pending.erase(0, static_cast<size_t>(W));
        if (W < 0 && errno != EAGAIN && errno != EINTR) {
          Pending.clear();  // the program closed its input
          CloseFd(InFd);
        } else if (Pending.empty() && CloseWhenWritten) {
          CloseFd(InFd);
        }
        continue;
      }
      char Buffer[4096];
      ssize_t R = read(Fd, Buffer, sizeof Buffer);
      if (R > 0) {
        (Fd == OutFd ? Result.Out : Result.Err).append(Buffer, static_cast<size_t>(R));
      } else if (R == 0 || (errno != EAGAIN && errno != EINTR)) {
        CloseFd(Fd == OutFd ? OutFd : ErrFd);
      }
    }
  }
}

bool cProcess::WaitForOutput(std::string_view Text, double Seconds) {
  // Searches everything since the start, so text that was found before matches again at once.
  auto Found = [&] { return Result.Out.find(Text) != std::string::npos; };
  Pump(Now() + Seconds, Found);
  return Found();
}

void cProcess::ReadFor(double Seconds) {
  Pump(Now() + Seconds, [] { return false; });
}

void cProcess::Write(std::string_view Text) {
  if (InFd >= 0) Pending.append(Text);
}

bool cProcess::Running() { return !Reap(false); }

void cProcess::CloseInput() {
  CloseWhenWritten = true;
  if (Pending.empty()) CloseFd(InFd);
}

void cProcess::SendSignal(int Signal) {
  if (!Exited) kill(Child, Signal);
}

cProcessResult cProcess::Finish() {
  // One deadline covers both reading the output and waiting for the exit.
  const double Deadline = Now() + Options.TimeLimit;
  Pump(Deadline, [] { return false; });
  // Both outputs have ended (or time is up); wait for the exit itself.
  while (!Reap(false)) {
    if (Now() >= Deadline) {
      Result.TimedOut = true;
      kill(Child, SIGKILL);
      Reap(true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Output still buffered in the pipes after a kill.
  Pump(Now() + 0.5, [] { return false; });
  CloseFd(InFd);
  return Result;
}

cProcessResult RunProcess(const cProcessOptions& Options) {
  cProcess P(Options);
  return P.Finish();
}

cTempDir::cTempDir() {
  std::string Template = (std::filesystem::temp_directory_path() / "spotwatch-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so Template then holds the real name.
  if (mkdtemp(Template.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  Dir = Template;
}

cTempDir::~cTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code Ignored;
  std::filesystem::remove_all(Dir, Ignored);
}

std::string cTempDir::Write(const std::string& Name, std::string_view Text) const {
  // An absolute Name replaces Dir altogether in this join.
  std::filesystem::path P = std::filesystem::path(Dir) / Name;
  std::ofstream F(P, std::ios::binary);
  F.write(Text.data(), static_cast<std::streamsize>(Text.size()));
  if (!F) throw std::runtime_error("cannot write " + P.string());
  return P.string();
}
