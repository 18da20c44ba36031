#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "awards/adif.h"

class cCallIndex;

// Member number -> the dates of every contact with any callsign holding
// that number, in date order. Kept as the positions of the contacts grouped
// by number, a few bytes a contact; the dates are read from the contacts
// when asked for. It reads from the index and the contacts it was made
// from, and is made again with them.
class cContactsByNumber {
 public:
  using value_type = std::pair<std::string, std::vector<std::string>>;
  static constexpr uint32_t NoNumber = UINT32_MAX;

  // Groups the contacts: IdOfContact[I] is contact I's number as Index
  // counts them, or NoNumber for a contact with no member.
  void Build(const cCallIndex& Index, const std::vector<QsoRecord>& QSOs,
             const std::vector<uint32_t>& IdOfContact);
  void clear();

  size_t size() const { return Numbers; }
  bool empty() const { return Numbers == 0; }
  size_t count(std::string_view Number) const;
  // The dates of Number; std::out_of_range when it has no contact.
  std::vector<std::string> at(std::string_view Number) const;
  // The date of the latest contact under a number id, or empty.
  std::string_view LastDate(uint32_t NumberId) const;
  // Starts fetching that date, to be asked for a little later.
  void PrefetchLastDate(uint32_t NumberId) const;

  // Every number with its dates, in no particular order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = cContactsByNumber::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;
    const_iterator(const cContactsByNumber* Of, uint32_t Id);
    reference operator*() const { return Current; }
    pointer operator->() const { return &Current; }
    const_iterator& operator++();
    bool operator==(const const_iterator& Other) const { return Id == Other.Id; }

   private:
    void Settle();
    const cContactsByNumber* Of;
    uint32_t Id;
    value_type Current;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, Ids()); }

 private:
  uint32_t Ids() const { return Starts.empty() ? 0 : static_cast<uint32_t>(Starts.size() - 1); }
  std::vector<std::string> DatesOf(uint32_t Id) const;

  const cCallIndex* Index = nullptr;
  const std::vector<QsoRecord>* QSOs = nullptr;
  // The contacts of number id N are Positions[Starts[N], Starts[N + 1]).
  std::vector<uint32_t> Starts, Positions;
  size_t Numbers = 0;
};
