#include "awards/call_index.h"

#include <cstring>
#include <functional>

#include "refdata/qvra.h"

namespace {

uint64_t HashOf(std::string_view Key) { return std::hash<std::string_view>{}(Key); }

}  // namespace

cCallIndex::cCallIndex(const cQVRA& Club) : Club(&Club), ClubSize(Club.Members.size()) {
  size_t Size = 64;
  while (Size < Club.Members.size() * 2) Size <<= 1;
  Slots.resize(Size);
  Mask = Size - 1;
  Entries.reserve(Club.Members.size());
  for (const auto& [Key, Entry] : Club.Members) {
    Entries.push_back({&Key, &Entry, &Entry, 0});
    const uint64_t Hash = HashOf(Key);
    size_t I = Hash & Mask;
    while (Slots[I].Index != 0) I = (I + 1) & Mask;
    cSlot& S = Slots[I];
    S.Hash = Hash;
    S.Index = static_cast<uint32_t>(Entries.size());
    if (Key.size() <= sizeof S.Key) {
      S.Length = static_cast<uint8_t>(Key.size());
      std::memcpy(S.Key, Key.data(), Key.size());
    } else {
      S.Length = UINT8_MAX;
    }
  }
  // A record's main record is the one of its main callsign when that is a
  // key; the main record's own entry numbers it.
  for (cEntry& E : Entries) {
    const cEntry* Main = E.Entry->main_call == *E.CallSign ? &E : Lookup(E.Entry->main_call);
    if (Main == nullptr) Main = &E;
    E.Main = Main->Entry;
    E.MainNumber = static_cast<uint32_t>(Main - Entries.data());
  }
  NumberIds.reserve(Entries.size());
  for (cEntry& E : Entries) {
    auto [It, New] = NumberIds.try_emplace(E.Entry->plain_number, NumberCount());
    if (New) NumberTexts.push_back(&E.Entry->plain_number);
    E.NumberId = It->second;
  }
  for (cEntry& E : Entries) E.MainNumberId = Entries[E.MainNumber].NumberId;
}

uint32_t cCallIndex::NumberIdOf(std::string_view Number) const {
  auto It = NumberIds.find(Number);
  return It == NumberIds.end() ? UINT32_MAX : It->second;
}

bool cCallIndex::Describes(const cQVRA& Club) const {
  return this->Club == &Club && ClubSize == Club.Members.size();
}

const cCallIndex::cEntry* cCallIndex::Lookup(std::string_view Key) const {
  const uint64_t Hash = HashOf(Key);
  for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
    const cSlot& S = Slots[I];
    if (S.Index == 0) return nullptr;
    if (S.Hash != Hash) continue;
    const cEntry& E = Entries[S.Index - 1];
    if (S.Length != UINT8_MAX ? std::string_view(S.Key, S.Length) == Key : *E.CallSign == Key)
      return &E;
  }
}

void cCallIndex::Prefetch(std::string_view CallSign) const {
  __builtin_prefetch(&Slots[HashOf(CallSign) & Mask]);
}

const cCallIndex::cEntry* cCallIndex::Find(std::string_view CallSign) const {
  std::string_view Part;
  const cEntry* Found = cQVRA::PickCallSignPart(
      CallSign, Part, [this](std::string_view Key) { return Lookup(Key); });
  return Found && Part != "Q5Z" ? Found : nullptr;
}
