#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class cQVRA;
struct MemberEntry;

// Every callsign of the club in one flat table, for resolving all the
// contacts of a log in one go. It gives the answers of cQVRA::FindMember,
// and with them each member's main record and a number for that record,
// while the look-ups stay within a few megabytes instead of wandering
// through the club's map for every contact. It holds pointers into the
// club's map: it is made again whenever the map may have changed.
class cCallIndex {
 public:
  struct cEntry {
    const std::string* CallSign = nullptr;  // the club's key
    const MemberEntry* Entry = nullptr;
    // The record of the member's main callsign; Entry itself when that
    // callsign is no key of the club.
    const MemberEntry* Main = nullptr;
    // The main record counted from 0, below MainCount().
    uint32_t MainNumber = 0;
    // Entry's and Main's member numbers (the texts) counted from 0, below
    // NumberCount().
    uint32_t NumberId = 0, MainNumberId = 0;
    // The call prefix of the callsign (cQSO::Prefix_RegEx) counted from 0,
    // below PrefixCount(); NoPrefix for a callsign without one.
    uint32_t PrefixId = 0;
  };
  static constexpr uint32_t NoPrefix = UINT32_MAX;

  // What resolving a contact needs, answered from the table alone: the
  // entry (not read here; null for no member) and its numbers.
  struct cFound {
    const cEntry* Entry = nullptr;
    uint32_t MainNumber = 0, NumberId = 0;
  };

  explicit cCallIndex(const cQVRA& Club);
  // The member a logged callsign names, as cQVRA::FindMember finds it; null
  // when none does.
  const cEntry* Find(std::string_view CallSign) const { return Resolve(CallSign).Entry; }
  // The same with the entry's numbers, without reading the entry.
  cFound Resolve(std::string_view CallSign) const;
  // The entry of a key of the club, as it is written; null for none.
  const cEntry* FindKey(std::string_view Key) const;
  // Starts fetching what Find(CallSign) will read, for a callsign asked
  // about a little later.
  void Prefetch(std::string_view CallSign) const;
  // How many numbers the main records take.
  uint32_t MainCount() const { return static_cast<uint32_t>(Entries.size()); }
  // The entry numbered MainNumber: the main record's own.
  const cEntry& MainEntry(uint32_t MainNumber) const { return Entries[MainNumber]; }
  // How many different member numbers the records hold.
  uint32_t NumberCount() const { return static_cast<uint32_t>(NumberIds.size()); }
  // How many different call prefixes the callsigns have.
  uint32_t PrefixCount() const { return Prefixes; }
  // The id of a member number, or UINT32_MAX when no record holds it.
  uint32_t NumberIdOf(std::string_view Number) const;
  std::string_view NumberText(uint32_t NumberId) const { return NumberIds[NumberId].first; }
  // Whether the index was made from this club as it is now, as far as its
  // size tells: the club's data is read-only once downloaded.
  bool Describes(const cQVRA& Club) const;

 private:
  // A callsign packed into two words when it has at most MaxPacked bytes:
  // the bytes, zeros, and the length in the last byte. A longer one has Lo
  // all ones, and is then compared with the club's key.
  struct cKey {
    uint64_t Hi = 0, Lo = 0;
  };
  static constexpr size_t MaxPacked = 15;
  static cKey Pack(std::string_view Text);
  static uint32_t HashOf(const cKey& Packed, std::string_view Text);

  // One callsign of the table: its packed key, Entries[Entry - 1] (0 marks
  // a free slot) and that entry's numbers, so that resolving a contact
  // reads one slot (half a cache line) and nothing else.
  struct cSlot {
    cKey Key;
    uint32_t Entry = 0;
    uint32_t MainNumber = 0, NumberId = 0;
    uint32_t Unused = 0;
  };
  const cSlot* Lookup(std::string_view Key) const;
  const cEntry* EntryOf(const cSlot* Slot) const {
    return Slot ? &Entries[Slot->Entry - 1] : nullptr;
  }
  std::vector<cSlot> Slots;
  size_t Mask = 0;
  std::vector<cEntry> Entries;
  // (member number, id), sorted by number; an id is its place here.
  std::vector<std::pair<std::string_view, uint32_t>> NumberIds;
  uint32_t Prefixes = 0;
  const cQVRA* Club = nullptr;
  size_t ClubSize = 0;
};
