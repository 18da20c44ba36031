// A slow name resolver for tests, put in front of the system's with
// LD_PRELOAD: a host name that ends in ".slow" is answered only after
// SLOW_RESOLVER_SECONDS (default 3600: it hangs), and then as "localhost".
// With SLOW_RESOLVER_FILE the seconds are read from that file at each
// look-up instead (none, or no file: at once), so that a long run can make
// its resolver slow for a while. Every other name goes to the system's
// resolver as usual. It shows what a program does while its resolver waits
// for an uplink that is down.

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using tGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

bool EndsWithSlow(const char* Node) {
  if (Node == nullptr) return false;
  size_t Length = std::strlen(Node);
  return Length >= 5 && std::strcmp(Node + Length - 5, ".slow") == 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* Node, const char* Service, const addrinfo* Hints,
                           addrinfo** Result) {
  static tGetAddrInfo Real = reinterpret_cast<tGetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (EndsWithSlow(Node)) {
    double Seconds = 3600;
    if (const char* Value = std::getenv("SLOW_RESOLVER_SECONDS")) Seconds = std::atof(Value);
    if (const char* File = std::getenv("SLOW_RESOLVER_FILE")) {
      Seconds = 0;
      if (FILE* F = std::fopen(File, "r")) {
        if (std::fscanf(F, "%lf", &Seconds) != 1) Seconds = 0;
        std::fclose(F);
      }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
    Node = "localhost";
  }
  return Real(Node, Service, Hints, Result);
}
