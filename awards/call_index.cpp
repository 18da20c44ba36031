#include "awards/call_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "refdata/qvra.h"

namespace {

uint32_t HashOf(std::string_view Key) {
  return static_cast<uint32_t>(std::hash<std::string_view>{}(Key));
}

}  // namespace

cCallIndex::cCallIndex(const cQVRA& Club) : Club(&Club), ClubSize(Club.Members.size()) {
  size_t Size = 64;
  while (Size < Club.Members.size() * 2) Size <<= 1;
  Slots.resize(Size);
  Mask = Size - 1;
  Entries.reserve(Club.Members.size());
  Keys.reserve(Club.Members.size());
  for (const auto& [Key, Entry] : Club.Members) {
    Entries.push_back({&Key, &Entry, &Entry});
    cKey& K = Keys.emplace_back();
    if (Key.size() <= sizeof K.Text) {
      K.Length = static_cast<uint8_t>(Key.size());
      std::memcpy(K.Text, Key.data(), Key.size());
    } else {
      K.Length = UINT8_MAX;
    }
    const uint32_t Hash = HashOf(Key);
    size_t I = Hash & Mask;
    while (Slots[I].Index != 0) I = (I + 1) & Mask;
    Slots[I] = {Hash, static_cast<uint32_t>(Entries.size())};
  }
  // A record's main record is the one of its main callsign when that is a
  // key; the main record's own entry numbers it.
  for (cEntry& E : Entries) {
    const cEntry* Main = E.Entry->main_call == *E.CallSign ? &E : Lookup(E.Entry->main_call);
    if (Main == nullptr) Main = &E;
    E.Main = Main->Entry;
    E.MainNumber = static_cast<uint32_t>(Main - Entries.data());
  }
  // Member numbers get ids in the order of their texts.
  NumberIds.reserve(Entries.size());
  for (uint32_t I = 0; I < Entries.size(); ++I)
    NumberIds.emplace_back(Entries[I].Entry->plain_number, I);
  std::sort(NumberIds.begin(), NumberIds.end());
  // The id of a number is its place among the different numbers, so that
  // NumberIds[Id] holds the text of Id.
  size_t Kept = 0;
  for (size_t I = 0; I < NumberIds.size(); ++I) {
    const auto [Number, Entry] = NumberIds[I];
    if (Kept == 0 || Number != NumberIds[Kept - 1].first) {
      NumberIds[Kept] = {Number, static_cast<uint32_t>(Kept)};
      ++Kept;
    }
    Entries[Entry].NumberId = static_cast<uint32_t>(Kept - 1);
  }
  NumberIds.resize(Kept);
  NumberIds.shrink_to_fit();
  for (cEntry& E : Entries) E.MainNumberId = Entries[E.MainNumber].NumberId;
}

uint32_t cCallIndex::NumberIdOf(std::string_view Number) const {
  auto It = std::lower_bound(NumberIds.begin(), NumberIds.end(), Number,
                             [](const auto& Pair, std::string_view N) { return Pair.first < N; });
  return It != NumberIds.end() && It->first == Number ? It->second : UINT32_MAX;
}

bool cCallIndex::Describes(const cQVRA& Club) const {
  return this->Club == &Club && ClubSize == Club.Members.size();
}

const cCallIndex::cEntry* cCallIndex::Lookup(std::string_view Key) const {
  const uint32_t Hash = HashOf(Key);
  for (size_t I = Hash & Mask;; I = (I + 1) & Mask) {
    const cSlot& S = Slots[I];
    if (S.Index == 0) return nullptr;
    if (S.Hash != Hash) continue;
    const cKey& K = Keys[S.Index - 1];
    const cEntry& E = Entries[S.Index - 1];
    if (K.Length != UINT8_MAX ? std::string_view(K.Text, K.Length) == Key : *E.CallSign == Key)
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
