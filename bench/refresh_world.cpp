/*
 * Builds a repeatable contact log on top of a simulated club and adapts that club's configuration
 * text to it. The simulator's generator is asked for members but no contacts; a separate random
 * stream then draws the contacts one at a time, and they are sorted by time. The configuration
 * function edits the text rendered from a finished world.
 */
#include "bench/refresh_world.h"

#include <fmt/format.h>
#include <algorithm>

#include "sim/random.h"

namespace {

struct cBand {
  int Band;
  int KHz;  // a Morse calling frequency of the band
};
const cBand Bands[] = {{160, 1813}, {80, 3530}, {60, 5332}, {40, 7055}, {30, 10120}, {20, 14050},
                       {17, 18080}, {15, 21050}, {12, 24910}, {10, 28050}, {6, 50090}};
const char* const Stations[] = {"0", "1", "2",   "3",   "4",   "5",  "6",  "7",  "8",  "9",
                                "KH6", "KL7", "KP4", "AF", "AS", "EU", "NA", "OC", "SA"};
const char* const Portable[] = {"/P", "/QRP", "/4", "VE3/"};

}  // namespace

cSimWorld MakeRefreshWorld(int Members, int Contacts, uint64_t Seed) {
  cWorldOptions O;
  O.Members = Members;
  O.Seed = Seed;
  O.UserCall = "K1USR";
  O.Qsos = 0;
  O.Today = *ParseIsoDate(RefreshWorldDay);
  cSimWorld W = GenerateWorld(O);

  // The draws share one stream, so adding, dropping or reordering one changes the later contacts
  // for the same seed.
  cSimRandom R(Seed, "refresh log");
  const tSimDay First = O.Today - 18 * 365 - 4, Last = O.Today;
  const cSimDate Now = DateFromDay(O.Today);
  const tSimDay EventStart = DayFromDate({Now.Year, 1, 2});
  W.Qsos.reserve(static_cast<size_t>(Contacts));
  for (int I = 0; I < Contacts; ++I) {
    cSimQso Q;
    // Draws over one fewer than the members, then steps past the user: with the user at 3, a draw
    // of 3 becomes 4 while 2 stays 2.
    size_t Index = R.Below(W.Members.size() - 1);
    if (Index >= W.User) ++Index;  // never the user
    const cSimMember& M = W.Members[Index];
    Q.Member = static_cast<int>(Index);
    Q.Call = M.OtherCalls.empty() || R.Chance(0.8) ? M.Call : R.Pick(M.OtherCalls);
    if (R.Chance(0.05)) {
      std::string Part = R.Pick(Portable);
      Q.Call = Part.back() == '/' ? Part + Q.Call : Q.Call + Part;
    }
    // One contact in a hundred with a special-event station in January.
    const bool Event = I % 100 == 0 && O.Today > EventStart;
    // From 2 January to 10 March is 67 days, so the span is capped at 30; a world day nearer the
    // new year shortens it.
    Q.Day = Event ? EventStart + static_cast<int>(R.Below(static_cast<uint64_t>(
                                     std::min(30, O.Today - EventStart))))
                  : First + static_cast<int>(R.Below(static_cast<uint64_t>(Last - First)));
    Q.Seconds = static_cast<int>(R.Below(86400));
    Q.TimeWithSeconds = R.Chance(0.6);
    const cBand& B = R.Pick(Bands);
    Q.Band = B.Band;
    Q.Mode = "CW";
    // The offset is in tenths of a kHz: 7055 with a draw of -13 gives 7053.7 kHz, written as
    // 7.0537.
    Q.Freq = fmt::format("{:.4f}", (B.KHz + R.Between(-20, 20) / 10.0) / 1000);
    if (M.Us || R.Chance(0.1)) Q.State = M.Spc;
    if (Event)
      Q.Comment = fmt::format("Q5Z/{} special event", R.Pick(Stations));
    else if (R.Chance(0.2))
      Q.Comment = fmt::format("QVRA {} {}", M.Number, M.Name);
    W.Qsos.push_back(std::move(Q));
  }
  // A logger writes contacts as they are made.
  std::stable_sort(W.Qsos.begin(), W.Qsos.end(), [](const cSimQso& A, const cSimQso& B) {
    return A.Day != B.Day ? A.Day < B.Day : A.Seconds < B.Seconds;
  });
  // simworld.txt tells the servers how to rebuild the world; they need no
  // log.
  W.Options.Qsos = 0;
  return W;
}

std::string RefreshWorldConfig(const cSimWorld& World) {
  std::string Text = RenderConfig(World);
  auto Replace = [&](const std::string& Key, const std::string& Value) {
    // The leading newline ties the key to the start of a line, so it cannot match the tail of a
    // longer key.
    size_t At = Text.find("\n" + Key + " = ");
    if (At == std::string::npos) return;
    size_t End = Text.find('\n', At + 1);
    Text.replace(At + 1, End - At - 1, Key + " = " + Value);
  };
  Replace("GOALS", "'C,CXN,T,TXN,S,SXN,WAS,WAS-C,WAS-T,WAS-S,P,BRAG,Q5Z'");
  Replace("TARGETS", "'C,CXN,T,TXN,S,SXN'");
  Replace("BANDS", "'160,80,60,40,30,20,17,15,12,10,6'");
  Text += "BRAG_MONTHS = 3\n";
  return Text;
}
