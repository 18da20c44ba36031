#include "awards/call_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "awards/award_util.h"
#include "awards/qso.h"
#include "refdata/qvra.h"

cCallIndex::cKey cCallIndex::Pack(std::string_view Text) {
  cKey K;
  const size_t N = Text.size();
  if (N > MaxPacked) {
    K.Lo = UINT64_MAX;  // no packed key has this: its last byte is a length
    return K;
  }
  LoadShortText(Text.data(), N, K.Hi, K.Lo);
  // The length in the last byte (in memory order).
  if constexpr (std::endian::native == std::endian::little)
    K.Lo |= static_cast<uint64_t>(N) << 56;
  else
    K.Lo |= N;
  return K;
}

uint32_t cCallIndex::HashOf(const cKey& Packed, std::string_view Text) {
  if (Packed.Lo == UINT64_MAX) return static_cast<uint32_t>(std::hash<std::string_view>{}(Text));
  // Both words multiplied by odd constants and folded: callsigns differ in
  // a byte or two, and every byte reaches the high bits kept.
  uint64_t H = Packed.Hi * 0x9E3779B97F4A7C15ULL ^ Packed.Lo * 0xC2B2AE3D27D4EB4FULL;
  H ^= H >> 29;
  H *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<uint32_t>(H >> 32);
}

cCallIndex::cCallIndex(const cQVRA& Club) : Club(&Club), ClubSize(Club.Members.size()) {
  // At most three quarters full: a table that fits the caches, in which a
  // look-up still mostly reads one line.
  size_t Size = 64;
  while (Size * 3 < Club.Members.size() * 4) Size <<= 1;
  Slots.resize(Size);
  Mask = Size - 1;
  Entries.reserve(Club.Members.size());
  for (const auto& [Key, Entry] : Club.Members) {
    Entries.push_back({&Key, &Entry, &Entry});
    const cKey Packed = Pack(Key);
    size_t I = HashOf(Packed, Key) & Mask;
    while (Slots[I].Entry != 0) I = (I + 1) & Mask;
    Slots[I].Key = Packed;
    Slots[I].Entry = static_cast<uint32_t>(Entries.size());
  }
  // A record's main record is the one of its main callsign when that is a
  // key; the main record's own entry numbers it.
  for (cEntry& E : Entries) {
    const cEntry* Main =
        E.Entry->main_call == *E.CallSign ? &E : EntryOf(Lookup(E.Entry->main_call));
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
  // Call prefixes get ids in the order they are met.
  {
    std::unordered_map<std::string_view, uint32_t> Ids;
    for (cEntry& E : Entries) {
      const std::string_view Prefix = cQSO::Prefix_RegEx(*E.CallSign);
      if (Prefix.empty()) {
        E.PrefixId = NoPrefix;
        continue;
      }
      E.PrefixId = Ids.try_emplace(Prefix, static_cast<uint32_t>(Ids.size())).first->second;
    }
    Prefixes = static_cast<uint32_t>(Ids.size());
  }
  for (cSlot& S : Slots)
    if (S.Entry != 0) {
      S.MainNumber = Entries[S.Entry - 1].MainNumber;
      S.NumberId = Entries[S.Entry - 1].NumberId;
    }
}

uint32_t cCallIndex::NumberIdOf(std::string_view Number) const {
  auto It = std::lower_bound(NumberIds.begin(), NumberIds.end(), Number,
                             [](const auto& Pair, std::string_view N) { return Pair.first < N; });
  return It != NumberIds.end() && It->first == Number ? It->second : UINT32_MAX;
}

bool cCallIndex::Describes(const cQVRA& Club) const {
  return this->Club == &Club && ClubSize == Club.Members.size();
}

const cCallIndex::cSlot* cCallIndex::Lookup(std::string_view Key) const {
  const cKey Packed = Pack(Key);
  for (size_t I = HashOf(Packed, Key) & Mask;; I = (I + 1) & Mask) {
    const cSlot& S = Slots[I];
    if (S.Entry == 0) return nullptr;
    if (S.Key.Hi != Packed.Hi || S.Key.Lo != Packed.Lo) continue;
    // Keys too long to pack all share one packed form.
    if (Packed.Lo != UINT64_MAX || *Entries[S.Entry - 1].CallSign == Key) return &S;
  }
}

const cCallIndex::cEntry* cCallIndex::FindKey(std::string_view Key) const {
  return EntryOf(Lookup(Key));
}

void cCallIndex::Prefetch(std::string_view CallSign) const {
  const cSlot* First = &Slots[HashOf(Pack(CallSign), CallSign) & Mask];
  __builtin_prefetch(First);
  __builtin_prefetch(First + 1);
}

cCallIndex::cFound cCallIndex::Resolve(std::string_view CallSign) const {
  std::string_view Part;
  const cSlot* Found = cQVRA::PickCallSignPart(
      CallSign, Part, [this](std::string_view Key) { return Lookup(Key); });
  if (!Found || Part == "Q5Z") return {};
  return {EntryOf(Found), Found->MainNumber, Found->NumberId};
}
