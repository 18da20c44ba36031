#pragma once

#include <memory_resource>
#include <string>
#include <unordered_map>

#include "refdata/scan.h"

// A table of the tally, keyed by text. Its entries are made while the log
// is tallied and let go together when it is tallied again, so they come
// from an arena of its own: making one costs a few instructions, and
// emptying the table costs nothing per entry. Tables are filled on two
// cores at once: each keeps to cache lines of its own.
template <class Value>
class alignas(64) cTallyMap
    : private std::pmr::monotonic_buffer_resource,
      public std::pmr::unordered_map<std::string, Value, cTextHash, std::equal_to<>> {
  using tMap = std::pmr::unordered_map<std::string, Value, cTextHash, std::equal_to<>>;

 public:
  cTallyMap() : tMap(static_cast<std::pmr::memory_resource*>(this)) {}
  cTallyMap(const cTallyMap&) = delete;
  cTallyMap& operator=(const cTallyMap&) = delete;

  // Empties the table and hands its arena back.
  void clear() {
    {
      tMap Gone(static_cast<std::pmr::memory_resource*>(this));
      tMap::swap(Gone);
    }
    release();
  }
};
