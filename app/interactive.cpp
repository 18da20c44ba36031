/*
 * Answers typed callsigns and member numbers from the club's data and the tallies of the contact
 * log. RunInteractive handles quitting and refreshing itself and hands other lines to Lookups,
 * which resolves each item to a member's callsign for PrintCallSign to describe. Ctx.QVRA and
 * Ctx.QSOs must both be set beforehand, as RunSpotwatch does.
 */
#include "app/interactive.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "awards/qso.h"
#include "base/console.h"
#include "base/context.h"
#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"
#include "refdata/qvra.h"

namespace {

// Digits, then at most one of C, T or S: a member number as members quote it.
bool IsMemberNumber(const std::string& Item, std::string& Digits) {
  // For "812T" the scan stops at End 3, one short of the size 4, so the suffix is accepted and
  // Digits becomes "812". "812TT" and "W1AA" give false and leave Digits untouched. Only capital
  // suffixes match, so Lookups upper-cases the text first.
  size_t End = 0;
  while (End < Item.size() && Item[End] >= '0' && Item[End] <= '9') ++End;
  if (End == 0) return false;
  if (End + 1 == Item.size() && (Item[End] == 'C' || Item[End] == 'T' || Item[End] == 'S')) {
  } else if (End != Item.size()) {
    return false;
  }
  Digits = Item.substr(0, End);
  return true;
}

void PrintCallSign(cContext& Ctx, const std::string& CallSign) {
  const cQVRA& Club = *Ctx.QVRA;
  std::vector<std::string> Parts{Club.BuildMemberInfo(CallSign)};
  // at() throws for an unknown key, so callers pass only callsigns found in Members.
  const MemberEntry& Member = Club.Members.at(CallSign);
  auto Me = Club.Members.find(Ctx.Settings.MY_CALLSIGN);
  // Numbers are compared, not callsigns, so another callsign entered under the user's own number
  // is "(you)" too.
  if (Me != Club.Members.end() && Member.plain_number == Me->second.plain_number) {
    Parts.push_back("(you)");
  } else {
    std::vector<std::string> Goals = Ctx.QSOs->GetGoalHits(CallSign);
    std::vector<std::string> Targets = Ctx.QSOs->GetTargetHits(CallSign);
    if (!Goals.empty()) Parts.push_back("YOU need them for " + Join(Goals, ","));
    if (!Targets.empty()) Parts.push_back("THEY need you for " + Join(Targets, ","));
    if (Contains(Ctx.Settings.FRIENDS, CallSign)) Parts.push_back("friend");
    if (Goals.empty() && Targets.empty()) Parts.push_back("You don't need to work each other.");
  }
  // The club's data is shown as the display shows it, but with its UTF-8:
  // a name cannot drive the terminal.
  Say(Ctx.Out, WithoutControls(fmt::format("  {} - {}", CallSign, Join(Parts, "; "))));
}

}  // namespace

void Lookups(cContext& Ctx, const std::string& LookupString) {
  const cQVRA& Club = *Ctx.QVRA;
  for (const std::string& Item : Split(ToUpper(LookupString))) {
    std::string Digits;
    if (IsMemberNumber(Item, Digits)) {
      const cShortText* Found = nullptr;
      for (const cShortText& Key : Club.MemberOrder) {
        // The result of find is used at once: each key in MemberOrder must also be in Members.
        const MemberEntry& Entry = Club.Members.find(Key.view())->second;
        // Entries can share a number; the one whose key is its main call answers for it.
        if (Entry.plain_number == Digits && Key == Entry.main_call) {
          Found = &Key;
          break;
        }
      }
      if (Found)
        PrintCallSign(Ctx, Found->str());
      else
        Say(Ctx.Out, fmt::format("  No member with the number {}.", Digits));
      continue;
    }
    std::optional<std::string> CallSign = Club.ExtractCallSign(Item);
    if (CallSign && Club.Members.count(*CallSign))
      PrintCallSign(Ctx, *CallSign);
    else
      Say(Ctx.Out, fmt::format("  {} - not an QVRA member.", Item));
  }
  Say(Ctx.Out);
}

void RunInteractive(cContext& Ctx) {
  Say(Ctx.Out);
  Say(Ctx.Out, "Interactive mode. Enter one or more comma or space separated callsigns.");
  Say(Ctx.Out);
  Say(Ctx.Out, "(Enter 'q' to quit, 'r' to refresh)");
  Say(Ctx.Out);
  std::string Line;
  for (;;) {
    SayPart(Ctx.Out, "> ");
    // Exit throws cExit, which is how this endless loop is left.
    if (!std::getline(Ctx.In, Line)) Exit(0);
    std::string Command = ToLower(Trim(Line));
    if (Command == "q" || Command == "quit") Exit(0);
    // Only a whole line counts as a command: "r w1aa" is looked up as two items.
    if (Command == "r" || Command == "refresh") {
      Ctx.QSOs->Refresh();
      continue;
    }
    if (Command.empty()) continue;
    // Past the turn of a UTC month the answers are about the new month.
    if (Ctx.QSOs->TallyIsFromAnotherMonth()) Ctx.QSOs->Refresh();
    Say(Ctx.Out);
    Lookups(Ctx, Command);
  }
}
