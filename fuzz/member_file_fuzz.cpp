// The member data file reader on arbitrary bytes: every stored date must be
// a date text, every key must be listed once in MemberOrder, and every key
// must survive the callsign look-up and the member-info column.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/clock.h"
#include "refdata/qvra.h"
#include "refdata/scan.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static cFakeClock Clock(1.7e9);
  cQVRA Club(Clock);
  Club.ReadQvraText(std::string_view(reinterpret_cast<const char*>(Data), Size));
  if (Club.Members.size() != Club.MemberOrder.size()) std::abort();
  for (const cShortText& Key : Club.MemberOrder) {
    const MemberEntry& E = Club.Members.at(Key.str());
    for (const cShortText* D : {&E.join_date, &E.c_date, &E.t_date, &E.tx8_date, &E.s_date})
      if (!IsDateText(*D)) std::abort();
    Club.ExtractCallSign(Key);
    if (Club.BuildMemberInfo(Key.str()).size() < 26) std::abort();
  }
  return 0;
}
