// The award level lists and the operating-award rosters.
#include "refdata/level_lists.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/context.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"
#include "refdata/saved_copy.h"

namespace {

// A club date as a date text, or no value when it does not read as one.
std::optional<std::string> ClubDate(std::string_view Date) {
  std::optional<std::string> Text = cQVRA::NormalizeQvraDate(Date);
  if (Text && !IsDateText(*Text)) return std::nullopt;
  return Text;
}

// "<tag ...>content</tag>" stretches, found left to right without overlap;
// Open is "<tr" or "<td", Close "</tr>" or "</td>" (any letter case).
// Calls Visit(Content, PositionOfOpen) for each; stops early when Visit
// returns false.
template <class F>
void ForEachElement(std::string_view Text, std::string_view Open, std::string_view Close, F&& Visit) {
  size_t Pos = 0;
  for (;;) {
    size_t Start = FindNoCase(Text, Open, Pos);
    if (Start == std::string_view::npos) return;
    size_t TagEnd = Text.find('>', Start + Open.size());
    if (TagEnd == std::string_view::npos) return;
    size_t End = FindNoCase(Text, Close, TagEnd + 1);
    if (End == std::string_view::npos) return;
    if (!Visit(Text.substr(TagEnd + 1, End - TagEnd - 1), Start)) return;
    Pos = End + Close.size();
  }
}

}  // namespace

std::optional<int> cLevelLists::XFactor(std::string_view CertNumber) {
  if (CertNumber.find(' ') == std::string_view::npos) return 1;
  std::string_view Parts[2];
  if (SplitAtWhite(CertNumber, Parts, 2) != 2) return std::nullopt;
  long long Value;
  if (!ParseWholeNumber(Parts[1].substr(1), Value) || Value < INT32_MIN || Value > INT32_MAX)
    return std::nullopt;
  return static_cast<int>(Value);
}

cLevelMap cLevelLists::ReadLevelList(cContext& Ctx, const std::string& Type, const std::string& URL) {
  Say(Ctx.Out, fmt::format("Retrieving QVRA award info from {}...", URL));
  const std::string Today = StartOfTodayGMT(Ctx.Clock);
  cLevelMap Levels;
  ReadClubFile(Ctx, URL, [&](std::string_view Body, std::ostream& Out, cMalformedLines& Bad) {
    Levels = ParseLevelList(Body, Type, Today, Out, Bad);
  });
  return Levels;
}

cLevelMap cLevelLists::ParseLevelList(std::string_view Body, const std::string& Type,
                                const std::string& Today, std::ostream& Out,
                                cMalformedLines& Bad) {
  cLevelMap Levels;
  const bool Tribune = Type == "Tribune";
  ForEachLine(TrimRight(Body), [&](std::string_view Line, int Number) {
    if (Number == 1) return;  // the header
    if (!IsAscii(Line)) return Bad.Add(Number);
    std::string_view Fields[8];
    if (SplitAtBars(Line, Fields, 8) != 8) return Bad.Add(Number);
    std::string_view CallSign = Fields[1], EffectiveDate = Fields[6], Endorsements = Fields[7];

    std::optional<int> X = XFactor(Fields[0]);
    std::optional<std::string> Effective = ClubDate(EffectiveDate);
    if (!X || !Effective) return Bad.Add(Number);
    // An award not yet in force is announced whatever its endorsements
    // hold; they are read only for one in force.
    if (Today < *Effective) {
      Levels.insert_or_assign(std::string(Fields[2]), *X);
      Say(Out, fmt::format("  FYI: Brand new {}, {}, will be effective 00:00Z {}", Type, CallSign,
                           EffectiveDate));
      return;
    }
    // The Tx8 date counts only on the Tribune list.
    static constexpr std::string_view Tx8Mark = "*Tx8: ";
    size_t Mark = Tribune ? Endorsements.find(Tx8Mark) : std::string_view::npos;
    std::string_view Tx8Date;
    std::optional<std::string> Tx8;
    if (Mark != std::string_view::npos) {
      Tx8Date = Endorsements.substr(Mark + Tx8Mark.size());
      Tx8 = ClubDate(Tx8Date);
      if (!Tx8) return Bad.Add(Number);
    }
    Levels.insert_or_assign(std::string(Fields[2]), *X);
    if (Tx8 && Today < *Tx8)
      Say(Out, fmt::format("  FYI: Brand new Tx8, {}, will be effective 00:00Z {}", CallSign,
                           Tx8Date));
  });
  return Levels;
}

cLevelMap cLevelLists::ReadRoster(cContext& Ctx, const std::string& Name, const std::string& URL) {
  Say(Ctx.Out, fmt::format("Retrieving QVRA {} roster...", Name));
  cLevelMap Levels;
  ReadClubFile(Ctx, URL, [&](std::string_view Body, std::ostream&, cMalformedLines& Bad) {
    Levels = ParseRoster(Body, Bad);
  });
  return Levels;
}

cLevelMap cLevelLists::ParseRoster(std::string_view Body, cMalformedLines& Bad) {
  cLevelMap Levels;
  std::string Decoded;
  const std::string_view Text = AsUtf8(TrimRight(Body), Decoded);
  // Line numbers of rows for the warning, counted as the rows go by.
  int Line = 1;
  size_t Counted = 0;
  auto LineAt = [&](size_t Pos) {
    for (; Counted < Pos; ++Counted) {
      char C = Text[Counted];
      if (C == '\n' || (C == '\r' && (Counted + 1 >= Text.size() || Text[Counted + 1] != '\n')))
        ++Line;
    }
    return Line;
  };
  bool Heading = true;
  ForEachElement(Text, "<tr", "</tr>", [&](std::string_view Row, size_t RowStart) {
    if (Heading) {
      Heading = false;
      return true;
    }
    std::string_view Cells[2];
    int Count = 0;
    ForEachElement(Row, "<td", "</td>", [&](std::string_view Cell, size_t) {
      Cells[Count++] = Cell;
      return Count < 2;
    });
    std::optional<int> X = Count == 2 ? XFactor(Cells[0]) : std::nullopt;
    if (!X) {
      Bad.Add(LineAt(RowStart));
    } else {
      Levels.insert_or_assign(std::string(Cells[1]), *X);
    }
    return true;
  });
  return Levels;
}
