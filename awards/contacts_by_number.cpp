/*
 * Groups a log's contacts by member number without copying them: Build sorts their positions into
 * one array, and Starts marks where each number's share begins. Look-ups by text get an id from
 * the index, then read that share, taking dates from the contacts themselves. Build keeps pointers
 * to the index and the contacts, so both must outlive the look-ups and iteration that follow.
 */
#include "awards/contacts_by_number.h"

#include <stdexcept>

#include "awards/call_index.h"

void cContactsByNumber::clear() {
  Starts.clear();
  Positions.clear();
  Numbers = 0;
}

// IdOfContact[I] belongs to QSOs[I] and must be NoNumber or below Index.NumberCount().
void cContactsByNumber::Build(const cCallIndex& Index, const std::vector<QsoRecord>& QSOs,
                              const std::vector<uint32_t>& IdOfContact) {
  this->Index = &Index;
  this->QSOs = &QSOs;
  // A counting sort: the contacts are in date order, and so stays each
  // number's share of them.
  const uint32_t Count = Index.NumberCount();
  Starts.assign(Count + 1, 0);
  for (uint32_t Id : IdOfContact)
    if (Id != NoNumber) ++Starts[Id + 1];
  Numbers = 0;
  for (uint32_t N = 0; N < Count; ++N) {
    // Starts[N + 1] still holds N's own count here; the next line turns it into the end of N's
    // share.
    Numbers += Starts[N + 1] != 0;
    Starts[N + 1] += Starts[N];
  }
  Positions.resize(Starts[Count]);
  // Next holds each number's next free place, leaving Starts intact: ids 1, 0, 1 give Starts 0, 1,
  // 3 and Positions 1, 0, 2.
  std::vector<uint32_t> Next(Starts.begin(), Starts.end() - 1);
  for (uint32_t I = 0; I < IdOfContact.size(); ++I)
    if (IdOfContact[I] != NoNumber) Positions[Next[IdOfContact[I]]++] = I;
}

std::vector<std::string> cContactsByNumber::DatesOf(uint32_t Id) const {
  std::vector<std::string> Dates;
  Dates.reserve(Starts[Id + 1] - Starts[Id]);
  for (uint32_t K = Starts[Id]; K < Starts[Id + 1]; ++K)
    Dates.emplace_back((*QSOs)[Positions[K]].QsoDate);
  return Dates;
}

size_t cContactsByNumber::count(std::string_view Number) const {
  if (!Index) return 0;
  uint32_t Id = Index->NumberIdOf(Number);
  // An unknown number has the id UINT32_MAX, which fails the first test before Starts is read.
  return Id < Ids() && Starts[Id + 1] > Starts[Id] ? 1 : 0;
}

std::vector<std::string> cContactsByNumber::at(std::string_view Number) const {
  const uint32_t Id = Index ? Index->NumberIdOf(Number) : UINT32_MAX;
  if (Id >= Ids() || Starts[Id + 1] == Starts[Id])
    throw std::out_of_range("no contact with member number " + std::string(Number));
  return DatesOf(Id);
}

std::string_view cContactsByNumber::LastDate(uint32_t NumberId) const {
  if (NumberId >= Ids() || Starts[NumberId + 1] == Starts[NumberId]) return {};
  // Positions rise within a share, so with contacts in date order the last one is the latest.
  return (*QSOs)[Positions[Starts[NumberId + 1] - 1]].QsoDate;
}

void cContactsByNumber::PrefetchLastDate(uint32_t NumberId) const {
  if (NumberId < Ids() && Starts[NumberId + 1] != Starts[NumberId])
    __builtin_prefetch(&(*QSOs)[Positions[Starts[NumberId + 1] - 1]].QsoDate);
}

cContactsByNumber::const_iterator::const_iterator(const cContactsByNumber* Of, uint32_t Id)
    : Of(Of), Id(Id) {
  Settle();
}

cContactsByNumber::const_iterator& cContactsByNumber::const_iterator::operator++() {
  ++Id;
  Settle();
  return *this;
}

// Skips numbers without contacts, then copies the number and its dates into Current; at the end
// Current keeps its former value.
void cContactsByNumber::const_iterator::Settle() {
  while (Id < Of->Ids() && Of->Starts[Id + 1] == Of->Starts[Id]) ++Id;
  if (Id < Of->Ids()) Current = {std::string(Of->Index->NumberText(Id)), Of->DatesOf(Id)};
}
