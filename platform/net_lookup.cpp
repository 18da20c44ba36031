// Name look-ups off the caller's thread, the same on both systems.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "platform/net.h"
#include "platform/net_system.h"

namespace net {

struct cLookup::cShared {
  std::mutex Mutex;
  std::condition_variable Answered;
  bool Done = false;
  std::vector<cAddress> Addresses;
};

namespace {

using tKey = std::tuple<std::string, int, bool>;

// The look-ups under way, by what they ask. Never destroyed: a look-up may
// still be running on its thread while the program ends.
struct cUnderWay {
  std::mutex Mutex;
  std::map<tKey, std::weak_ptr<cLookup::cShared>> ByKey;
};
cUnderWay& UnderWay() {
  static cUnderWay* Table = new cUnderWay;
  return *Table;
}

void Answer(cLookup::cShared& Shared, std::vector<cAddress> Addresses) {
  std::lock_guard<std::mutex> Lock(Shared.Mutex);
  Shared.Addresses = std::move(Addresses);
  Shared.Done = true;
  Shared.Answered.notify_all();
}

}  // namespace

cLookup::cLookup(const std::string& Host, int Port, bool OnlyIPv4) {
  Start();
  const tKey Key{Host, Port, OnlyIPv4};
  cUnderWay& Table = UnderWay();
  {
    std::lock_guard<std::mutex> Lock(Table.Mutex);
    auto It = Table.ByKey.find(Key);
    if (It != Table.ByKey.end()) {
      if (std::shared_ptr<cShared> Running = It->second.lock()) {
        std::lock_guard<std::mutex> Lock2(Running->Mutex);
        if (!Running->Done) {
          Shared = std::move(Running);
          return;
        }
      }
    }
    Shared = std::make_shared<cShared>();
    Table.ByKey[Key] = Shared;
  }
  try {
    std::thread([Shared = Shared, Key] {
      Answer(*Shared, Resolve(std::get<0>(Key), std::get<1>(Key), std::get<2>(Key)));
      cUnderWay& Table = UnderWay();
      std::lock_guard<std::mutex> Lock(Table.Mutex);
      auto It = Table.ByKey.find(Key);
      if (It != Table.ByKey.end() && It->second.lock() == Shared) Table.ByKey.erase(It);
    }).detach();
  } catch (const std::exception&) {
    // No thread to be had: the name counts as not resolved, rather than
    // being looked up here and holding the caller.
    Answer(*Shared, {});
    std::lock_guard<std::mutex> Lock(Table.Mutex);
    Table.ByKey.erase(Key);
  }
}

bool cLookup::Done() const {
  std::lock_guard<std::mutex> Lock(Shared->Mutex);
  return Shared->Done;
}

bool cLookup::Wait(double Seconds) const {
  std::unique_lock<std::mutex> Lock(Shared->Mutex);
  return Shared->Answered.wait_for(Lock, std::chrono::duration<double>(Seconds),
                                   [&] { return Shared->Done; });
}

std::vector<cAddress> cLookup::Addresses() const {
  std::lock_guard<std::mutex> Lock(Shared->Mutex);
  return Shared->Addresses;
}

std::vector<cAddress> ResolveWithin(const std::string& Host, int Port, bool OnlyIPv4,
                                    double Seconds) {
  cLookup Lookup(Host, Port, OnlyIPv4);
  if (!Lookup.Wait(Seconds)) return {};
  return Lookup.Addresses();
}

}  // namespace net
