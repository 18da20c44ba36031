#include "refdata/qvra.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/saved_copy.h"

namespace {

constexpr const char* MemberDataPath = "membership_data/qvradata.txt";

void PadLeft(std::string& Out, std::string_view Part, size_t Width) {
  for (size_t I = Part.size(); I < Width; ++I) Out.push_back('0');
  Out.append(Part);
}

const cClock& SystemClock() {
  static cSystemClock Clock;
  return Clock;
}

}  // namespace

bool IsCallSignPunctuation(char C) {
  return (C >= 0x21 && C <= 0x2E) || (C >= 0x3A && C <= 0x40) || (C >= 0x5B && C <= 0x60) ||
         (C >= 0x7B && C <= 0x7E);
}

const std::array<std::string_view, 12> cQVRA::MonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

cQVRA::cQVRA() : Clock(&SystemClock()) {}

cQVRA::cQVRA(const cClock& Clock) : Clock(&Clock) {}

cQVRA::cQVRA(cContext& Ctx) : Clock(&Ctx.Clock) {
  ReadQvraData(Ctx);
  CenturionLevel = ReadLevelList(Ctx, "Centurion", "centurionlist.txt");
  TribuneLevel = ReadLevelList(Ctx, "Tribune", "tribunelist.txt");
  SenatorLevel = ReadLevelList(Ctx, "Senator", "senator.txt");
  WasLevel = ReadRoster(Ctx, "WAS", "operating_awards/was/was_roster.php");
  WasCLevel = ReadRoster(Ctx, "WAS-C", "operating_awards/was-c/was-c_roster.php");
  WasTLevel = ReadRoster(Ctx, "WAS-T", "operating_awards/was-t/was-t_roster.php");
  WasSLevel = ReadRoster(Ctx, "WAS-S", "operating_awards/was-s/was-s_roster.php");
  PrefixLevel = ReadRoster(Ctx, "PFX", "operating_awards/pfx/prefix_roster.php");
}

void cQVRA::ReadQvraData(cContext& Ctx) {
  Say(Ctx.Out, "Retrieving QVRA award dates...");
  // Read into a club of its own and taken over whole, so that a text read
  // twice (a saved copy is first read quietly) leaves one set of members.
  ReadClubFile(Ctx, MemberDataPath,
               [this](std::string_view Body, std::ostream&, cMalformedLines& Bad) {
                 cQVRA Read(*Clock);
                 Bad = Read.ReadQvraText(Body);
                 Members = std::move(Read.Members);
                 MemberOrder = std::move(Read.MemberOrder);
               });
}

cMalformedLines cQVRA::ReadQvraText(std::string_view Body) {
  cMalformedLines Bad;
  std::string Decoded;
  const std::string_view Text = AsUtf8(TrimRight(Body), Decoded);
  // Room for a key per line and one per comma (other calls), so that the
  // map never has to grow on the way: growing it moves every node.
  size_t Keys = 1;
  for (char C : Text) Keys += C == '\n' || C == ',';
  Members.reserve(Members.size() + Keys);
  MemberOrder.reserve(MemberOrder.size() + Keys);
  ForEachLine(Text, [&](std::string_view Line, int Number) {
    if (Number == 1) return;  // the header
    std::string_view Fields[14];
    if (SplitAtBars(Line, Fields, 14) != 14) return Bad.Add(Number);

    MemberEntry Entry;
    cShortText* Dates[] = {&Entry.join_date, &Entry.c_date, &Entry.t_date, &Entry.tx8_date,
                            &Entry.s_date};
    for (int D = 0; D < 5; ++D) {
      std::optional<std::string> Date = NormalizeQvraDate(Fields[8 + D]);
      if (!Date || !IsDateText(*Date)) return Bad.Add(Number);
      *Dates[D] = *Date;
    }
    Entry.main_call = Fields[1];
    Entry.name = Fields[2];
    Entry.spc = Fields[4];
    Entry.plain_number = Fields[6];

    // One look-up per key; a key already present takes the new record. An
    // empty callsign is no key, but the member's other calls still are.
    bool Stored = false;
    auto Store = [&](std::string_view Key) {
      if (Key.empty()) return;
      Stored = true;
      auto [Where, New] = Members.try_emplace(std::string(Key), Entry);
      if (New)
        MemberOrder.emplace_back(Key);
      else
        Where->second = Entry;
    };
    Store(Fields[1]);
    // Other calls: cut at commas, trimmed.
    std::string_view Others = Fields[5];
    for (size_t From = 0; From < Others.size();) {
      size_t Comma = std::min(Others.find(',', From), Others.size());
      Store(Trim(Others.substr(From, Comma - From)));
      From = Comma + 1;
    }
    // A line without any callsign tells nothing.
    if (!Stored) Bad.Add(Number);
  });
  return Bad;
}

std::optional<std::string> cQVRA::NormalizeQvraDate(std::string_view Date) {
  if (Date.empty()) return std::string();
  std::string_view Parts[3];
  if (SplitAtWhite(Date, Parts, 3) != 3) return std::nullopt;
  int Month = 0;
  for (size_t I = 0; I < MonthAbbreviations.size(); ++I)
    if (MonthAbbreviations[I] == Parts[1]) Month = static_cast<int>(I) + 1;
  if (Month == 0) return std::nullopt;
  std::string Text;
  Text.reserve(14);
  PadLeft(Text, Parts[2], 4);
  Text.push_back(static_cast<char>('0' + Month / 10));
  Text.push_back(static_cast<char>('0' + Month % 10));
  PadLeft(Text, Parts[0], 2);
  Text.append("000000");
  return Text;
}

std::optional<std::string> cQVRA::ExtractCallSign(std::string_view CallSign) const {
  std::string_view Part;
  if (!ExtractPart(CallSign, Part)) return std::nullopt;
  return std::string(Part);
}

const cQVRA::cMember* cQVRA::FindMember(std::string_view CallSign) const {
  std::string_view Part;
  const cMember* Found = ExtractPart(CallSign, Part);
  return Found && Part != "Q5Z" ? Found : nullptr;
}

// The part of CallSign that names a member (or "Q5Z") and, for a member,
// its entry; nothing when no part does. "Q5Z" without a slash is taken
// even when no member has it: the result is then not null but no entry
// either, so it is told apart by its text.
const cQVRA::cMember* cQVRA::ExtractPart(std::string_view CallSign, std::string_view& Part) const {
  static const cMember NoMember{};
  const cMember* Found = PickCallSignPart(CallSign, Part, [this](std::string_view Key) -> const cMember* {
    auto It = Members.find(Key);
    return It == Members.end() ? nullptr : &*It;
  });
  // "Q5Z" alone is taken even when no member has it.
  if (!Found && Part == "Q5Z") return &NoMember;
  return Found;
}

std::pair<std::string, std::string> cQVRA::GetFullMemberNumber(const std::string& CallSign) const {
  const MemberEntry& Member = Members.at(CallSign);
  const std::string& Today = this->Today.Get(*Clock);
  const std::string_view Number = Member.plain_number;
  std::string Suffix;
  int Level = 1;
  // A member missing from the award's list stays at the first level.
  auto LevelIn = [&](const cLevelMap& List) {
    auto Found = List.find(Number);
    return Found == List.end() ? 1 : Found->second;
  };
  if (!Effective(Member.s_date, Today).empty()) {
    Suffix = "S";
    Level = LevelIn(SenatorLevel);
  } else if (!Effective(Member.t_date, Today).empty()) {
    Suffix = "T";
    Level = LevelIn(TribuneLevel);
    if (Level == 8 && Effective(Member.tx8_date, Today).empty()) Level = 7;
  } else if (!Effective(Member.c_date, Today).empty()) {
    Suffix = "C";
    Level = LevelIn(CenturionLevel);
  }
  if (Level > 1) Suffix += "x" + std::to_string(Level);
  return {std::string(Number), Suffix};
}

std::string cQVRA::BuildMemberInfo(const std::string& CallSign) const {
  const MemberEntry& Member = Members.at(CallSign);
  auto [Number, Suffix] = GetFullMemberNumber(CallSign);
  // The name is cut to its column; a location code is two or three
  // letters, and one as long as a page is cut where it would fill a line.
  return fmt::format("({:>5} {:<4} {:<9.9} {:>3})", Number, Suffix, Member.name,
                     Shortened(Member.spc.view(), LongestLocation));
}
