#pragma once

// The bench's own clients: the plain reader of the relay, and the browsers
// and loggers on Spotwatch's servers.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/feed_setup.h"

namespace feed {

// Logs in to the relay at Port as Call like Spotwatch, reads as it does,
// and counts the line ends. The exit status.
int PlainReader(int Port, const std::string& Call);

// A free port on loopback, for the band map.
int FreePort();

// Clients of one of Spotwatch's servers, each reading as fast as the
// server sends, on a thread of their own, until the end. Each connects,
// waits for Prompt when there is one, sends Hello, then reads and counts
// what comes, and how often Mark is in it.
class cReaders {
 public:
  cReaders(int Port, int Count, std::string Prompt, std::string Hello, std::string Mark)
      : Prompt(std::move(Prompt)),
        Hello(std::move(Hello)),
        Mark(std::move(Mark)),
        Thread([this, Port, Count] { Work(Port, Count); }) {}
  ~cReaders() {
    Stop = true;
    Thread.join();
  }
  long long Bytes() const { return Received; }
  long long Marks() const { return Found; }
  int Open() const { return Opened; }

 private:
  struct cReader {
    std::string Text;  // before the prompt: all; after: the last bytes, for a mark cut in two
    bool LoggedIn = false;
  };

  bool Send(int Fd) {
    return send(Fd, Hello.data(), Hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Hello.size());
  }

  // What came: counted, and the mark looked for in it.
  void Take(int Fd, cReader& R, const char* Bytes, size_t Size) {
    Received += static_cast<long long>(Size);
    R.Text.append(Bytes, Size);
    if (!R.LoggedIn) {
      if (R.Text.find(Prompt) == std::string::npos) return;
      R.LoggedIn = Send(Fd);
    }
    for (size_t At = R.Text.find(Mark); At != std::string::npos; At = R.Text.find(Mark, At + 1))
      ++Found;
    const size_t Keep = std::min(R.Text.size(), Mark.size() - 1);
    R.Text.erase(0, R.Text.size() - Keep);
  }

  void Work(int Port, int Count) {
    std::vector<pollfd> Fds;
    std::vector<cReader> Readers;
    auto Until = tClock::now() + std::chrono::seconds(10);
    while (static_cast<int>(Fds.size()) < Count && !Stop && tClock::now() < Until) {
      int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in A{};
      A.sin_family = AF_INET;
      A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      A.sin_port = htons(static_cast<uint16_t>(Port));
      if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
          (Prompt.empty() && !Send(Fd))) {
        close(Fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      Fds.push_back({Fd, POLLIN, 0});
      Readers.push_back({"", Prompt.empty()});
    }
    Opened = static_cast<int>(Fds.size());
    char Buffer[65536];
    while (!Stop) {
      if (poll(Fds.data(), Fds.size(), 50) <= 0) continue;
      for (size_t I = 0; I < Fds.size(); ++I) {
        pollfd& P = Fds[I];
        if (P.fd < 0 || !(P.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t N = recv(P.fd, Buffer, sizeof Buffer, 0);
        if (N > 0) {
          Take(P.fd, Readers[I], Buffer, static_cast<size_t>(N));
        } else {
          close(P.fd);
          P.fd = -1;
        }
      }
    }
    for (pollfd& P : Fds)
      if (P.fd >= 0) close(P.fd);
  }

  const std::string Prompt, Hello, Mark;
  std::atomic<bool> Stop{false};
  std::atomic<long long> Received{0}, Found{0};
  std::atomic<int> Opened{0};
  std::thread Thread;
};

// Browsers with the band map's event stream open.
std::unique_ptr<cReaders> OpenBrowsers(int Port, int Count);

// Loggers logged in to the spot server: the call after the prompt.
std::unique_ptr<cReaders> OpenSpotClients(int Port, int Count);

}  // namespace feed
