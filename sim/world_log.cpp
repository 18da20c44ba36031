// The user's log: contacts with members, with others and with the
// special-event station, and a few records that lost a field.

#include <fmt/format.h>

#include <algorithm>

#include "sim/callsigns.h"
#include "sim/random.h"
#include "sim/world_generator.h"
#include "sim/world_tables.h"

namespace simgen {

// A frequency text in MHz near one of the club's calling frequencies.
std::string cGenerator::CwFrequency(cSimRandom& R, const cBandPlan& Plan) {
  // One of the band's two calling frequencies, shifted by up to 3 kHz in steps of 0.1 kHz.
  double KHz = Plan.Frequencies[R.Below(2)] + R.Between(-30, 30) / 10.0;
  // Now and then this replaces the value above with a wider spread, 20 kHz to either side of the
  // first frequency: 7035 to 7075 kHz on 40 m.
  if (R.Chance(0.15)) KHz = Plan.Frequencies[0] - 20 + R.Between(0, 400) / 10.0;
  // The same frequency comes out at varying precision: 7055.3 kHz gives 7.055, 7.0553 or 7.05530,
  // so the shortest form rounds to whole kHz.
  switch (R.Below(3)) {
    case 0:
      return fmt::format("{:.3f}", KHz / 1000);
    case 1:
      return fmt::format("{:.4f}", KHz / 1000);
    default:
      return fmt::format("{:.5f}", KHz / 1000);
  }
}

// Needs MakeMembers to have run: it reads the member list, the user's index, Founding and the Used
// calls. Contacts are made in no order of time and sorted at the end.
void cGenerator::MakeQsos() {
  cSimRandom R(O.Seed, "log");
  if (O.Qsos <= 0) return;
  const cSimMember& User = W.Members[W.User];
  const tSimDay Today = O.Today;
  // The log may begin up to 700 days before the user joined, but not before the club was founded.
  const tSimDay LogStart = std::max(Founding, User.Join - 700);

  // Some members are worked again and again, most now and then.
  std::vector<int> Favourites;
  // A member drawn twice here gets a double share of the favourite contacts.
  for (int I = 0; I < 20 && !W.Members.empty(); ++I)
    Favourites.push_back(static_cast<int>(R.Below(W.Members.size())));

  // A BadRecords of zero or more is taken as given, up to the log size. A negative one means a
  // default: none below 20 contacts, 2 for 100, 5 for 1000. These records count towards O.Qsos.
  const int Malformed = O.BadRecords >= 0 ? std::min(O.BadRecords, O.Qsos)
                        : O.Qsos >= 20 ? std::max(2, O.Qsos / 200)
                                       : 0;
  cSimDate Now = DateFromDay(Today);
  const tSimDay EventStart = DayFromDate({Now.Year, 1, 2});
  // Zero or less on 1 and 2 January, which leaves the event out. With the full 30 days the offsets
  // 0 to 29 cover 2 to 31 January.
  const int EventDays = std::min(30, Today - EventStart);  // days of January so far
  const int Event = EventDays > 0 && O.Qsos >= 20 ? std::max(3, O.Qsos / 100) : 0;

  std::vector<cSimQso> Log;
  std::vector<std::string> Others;  // non-member calls worked so far
  for (int I = 0; I < O.Qsos - Malformed; ++I) {
    cSimQso Q;
    Q.Seconds = static_cast<int>(R.Below(86400));
    Q.TimeWithSeconds = R.Chance(0.6);
    const cBandPlan& Plan = BandPlans[R.Weighted(BandWeights)];
    Q.Band = Plan.Band;
    if (I < Event) {
      // A special-event station, operated by a member; the comment names
      // the station.
      Q.Member = static_cast<int>(R.Below(W.Members.size()));
      // The user can't work himself, so the next member steps in; the modulo wraps the last index
      // to 0.
      if (static_cast<size_t>(Q.Member) == W.User) Q.Member = (Q.Member + 1) % W.Members.size();
      Q.Call = W.Members[Q.Member].Call;
      Q.Day = EventStart + static_cast<int>(R.Below(static_cast<uint64_t>(EventDays)));
      Q.Mode = "CW";
      Q.Freq = CwFrequency(R, Plan);
      std::string Station = R.Pick(Q5zStations);
      // The suffix follows a slash or a hyphen, the prefix is in upper or lower case, and it
      // stands first or further inside the text.
      switch (R.Below(4)) {
        case 0:
          Q.Comment = "Q5Z/" + Station + " special event";
          break;
        case 1:
          Q.Comment = "q5z-" + Station;
          break;
        case 2:
          Q.Comment = "Worked Q5Z/" + Station + " op " + W.Members[Q.Member].Name;
          break;
        default:
          Q.Comment = "QVRA event Q5Z-" + Station + " 599";
          break;
      }
      if (W.Members[Q.Member].Us) Q.State = W.Members[Q.Member].Spc;
      // Now and then the station itself is logged instead of its operator.
      if (I == 0 && Event >= 5) Q.Call = "Q5Z/" + Station;
      if (I == 1 && Event >= 5) Q.Call = "Q5Z";
      // The logged call is the station's and not the operator's, so the contact belongs to no
      // member. An Event of 5 takes at least 500 contacts.
      if (I < 2 && Event >= 5) Q.Member = -1;
      Log.push_back(std::move(Q));
      continue;
    }
    bool Member = R.Chance(0.8);
    if (Member) {
      int Index =
          R.Chance(0.25) ? R.Pick(Favourites) : static_cast<int>(R.Below(W.Members.size()));
      if (static_cast<size_t>(Index) == W.User) Index = (Index + 1) % W.Members.size();
      if (static_cast<size_t>(Index) != W.User) Q.Member = Index;  // else a club of one
    }
    if (Q.Member >= 0) {
      const cSimMember& M = W.Members[Q.Member];
      // Mostly after the member joined; now and then before.
      tSimDay From = R.Chance(0.93) ? std::max(M.Join, LogStart) : LogStart;
      // Days run from From to yesterday. The lower bound of 1 is applied before the cast, since a
      // negative span would turn into a huge unsigned number.
      Q.Day = From + static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - From))));
      double Form = R.Unit();
      if (Form < 0.85 || M.OtherCalls.empty())
        Q.Call = M.Call;
      else
        Q.Call = R.Pick(M.OtherCalls);
      // The addition goes on whichever call was chosen, current or other, while Q.Member still
      // points to the same member.
      if (R.Chance(0.05)) {
        switch (R.Below(4)) {
          case 0:
            Q.Call += "/P";
            break;
          case 1:
            Q.Call += "/" + std::to_string(R.Below(10));
            break;
          case 2:
            Q.Call += "/QRP";
            break;
          default:
            Q.Call = "VE3/" + Q.Call;
            break;
        }
      }
      // Canadians log their province code; members from other countries get no State.
      if (M.Us ? R.Chance(0.85) : (M.Country == "Canada" && R.Chance(0.5))) Q.State = M.Spc;
    } else {
      if (!Others.empty() && R.Chance(0.3)) Q.Call = R.Pick(Others);  // worked again
      // A call worked again skips this block, so it gets no State even if its first contact had
      // one.
      if (Q.Call.empty()) {
        for (;;) {
          const cState& S = States[R.Weighted(StateWeights)];
          std::string Call = R.Chance(0.7) ? UsCall(R, S.District, S.Code)
                                           : DxCall(R, DxAreas[R.Weighted(DxWeights)]);
          // Used holds the calls that Unique gave to members, their other calls included, so a
          // call found there is drawn again.
          if (!Used.count(Call)) {
            Q.Call = Call;
            // No prefix in DxAreas starts with one of these letters, so they mark a call made for
            // the state S.
            if (Call[0] == 'K' || Call[0] == 'N' || Call[0] == 'W' || Call[0] == 'A')
              if (R.Chance(0.6)) Q.State = S.Code;
            break;
          }
        }
        Others.push_back(Q.Call);
      }
      Q.Day = LogStart +
              static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - LogStart))));
    }
    double ModeRoll = R.Unit();
    if (ModeRoll < 0.84) {
      Q.Mode = "CW";
      if (R.Chance(0.9)) Q.Freq = CwFrequency(R, Plan);
    } else if (ModeRoll < 0.99) {
      Q.Mode = R.Pick(Modes);
      if (R.Chance(0.9))
        Q.Freq = fmt::format("{:.3f}", (Plan.PhoneKHz + R.Between(0, 40)) / 1000.0);
    } else {
      Q.Mode = "cw";  // some loggers write modes in lower case
      Q.Freq = CwFrequency(R, Plan);
    }
    if (R.Chance(0.25)) {
      // Two of the texts contain a "<", the character that opens a field in ADIF.
      static const char* const Comments[] = {"nice fist",
                                             "QVRA sprint",
                                             "tnx QSO",
                                             "fb signal",
                                             "rig: K3 pwr <5W",
                                             "first QSO",
                                             "QSB",
                                             "sked via the Sked Page",
                                             "599 both ways",
                                             "CW ops",
                                             "ragchew 30 min",
                                             "QRM <3 dB"};
      Q.Comment = R.Pick(Comments);
      if (Q.Member >= 0 && R.Chance(0.3))
        Q.Comment =
            fmt::format("QVRA {} {}", W.Members[Q.Member].Number, W.Members[Q.Member].Name);
    }
    Log.push_back(std::move(Q));
  }
  // Records whose CALL or QSO_DATE got lost, in their place by date.
  for (int I = 0; I < Malformed; ++I) {
    cSimQso Q;
    Q.Day = LogStart +
            static_cast<int>(R.Below(static_cast<uint64_t>(std::max(1, Today - LogStart))));
    Q.Seconds = static_cast<int>(R.Below(86400));
    Q.Mode = "CW";
    const cBandPlan& Plan = BandPlans[R.Weighted(BandWeights)];
    Q.Band = Plan.Band;
    Q.Freq = CwFrequency(R, Plan);
    // Even indices lose the call and odd ones the date: of 5 records, 3 have no call and 2 no
    // date.
    if (I % 2 == 0) {
      Q.Call = "";  // no CALL
    } else {
      Q.Call = W.Members[R.Below(W.Members.size())].Call;
      // Q.Day stays set, as the sort below needs it to place the record.
      Q.HasDate = false;
    }
    Log.push_back(std::move(Q));
  }
  // A logger writes contacts as they are made.
  std::stable_sort(Log.begin(), Log.end(), [](const cSimQso& A, const cSimQso& B) {
    // Contacts with equal day and second keep the order they were made in, because the sort is
    // stable.
    return A.Day != B.Day ? A.Day < B.Day : A.Seconds < B.Seconds;
  });
  W.Qsos = std::move(Log);
}

}  // namespace simgen
