// The members: who they are, where they live, their callsigns, and the
// awards they hold, the user's own among them.

#include <algorithm>
#include <cmath>

#include "sim/callsigns.h"
#include "sim/random.h"
#include "sim/world_generator.h"
#include "sim/world_tables.h"

namespace simgen {

namespace {

const tSimDay NoDay = 0;

int Years(tSimDay From, tSimDay To) { return To > From ? (To - From) / 365 : 0; }

const cState& FindState(std::string_view Code) {
  for (const cState& S : States)
    if (Code == S.Code) return S;
  return States[0];
}

bool IsAscii(std::string_view Text) {
  for (char C : Text)
    if (static_cast<unsigned char>(C) >= 0x80) return false;
  return true;
}

}  // namespace

// A callsign nobody in the club has had.
template <typename F>
std::string cGenerator::Unique(F Make) {
  for (int Try = 0;; ++Try) {
    std::string Call = Make();
    if (Try > 200) Call += std::to_string(Try);  // never reached in practice
    if (Used.insert(Call).second) return Call;
  }
}

void cGenerator::MakeMembers() {
  cSimRandom R(O.Seed, "members");
  const tSimDay Today = O.Today;
  Founding = std::min(DayFromDate({2006, 1, 2}), Today - 3650);
  TStart = DayFromDate({2007, 3, 1});
  SStart = DayFromDate({2013, 8, 1});
  const int N = std::max(O.Members, 1);

  // Join days: a rush in the club's first two years, then steady growth.
  std::vector<tSimDay> Joins(N);
  const int Span = Today - 1 - Founding;
  for (tSimDay& J : Joins)
    J = Founding + (R.Chance(0.2) ? static_cast<int>(R.Below(730))
                                  : static_cast<int>(R.Below(static_cast<uint64_t>(Span))));
  std::sort(Joins.begin(), Joins.end());

  // The user joined years ago, early enough to hold the Centurion award.
  size_t User = 0;
  {
    std::vector<size_t> Candidates;
    for (size_t I = N / 4; I < static_cast<size_t>(N) * 3 / 4 + 1 && I < Joins.size(); ++I)
      if (Joins[I] <= Today - 800) Candidates.push_back(I);
    if (Candidates.empty())
      for (size_t I = 0; I < Joins.size(); ++I)
        if (Joins[I] <= Today - 400) Candidates.push_back(I);
    if (!Candidates.empty()) User = R.Pick(Candidates);
  }

  W.Members.resize(N);
  for (int I = 0; I < N; ++I) {
    cSimMember& M = W.Members[I];
    M.Number = I + 1;
    M.Join = Joins[I];
    if (static_cast<size_t>(I) == User) {
      MakeUser(R, M);
      continue;
    }
    MakePerson(R, M);
    MakeAwards(R, M);
    MakeRosterAwards(R, M);
    // The level lists are plain ASCII, so their holders' names are too.
    if (M.C && !IsAscii(M.Name)) M.Name = R.Pick(Names);
  }
  W.User = User;
}

void cGenerator::MakePerson(cSimRandom& R, cSimMember& M) {
  M.Name = R.Pick(Names);
  if (R.Chance(0.87)) {
    const cState& S = States[R.Weighted(StateWeights)];
    M.Us = true;
    M.Spc = S.Code;
    M.Country = "USA";
    int Cities = S.Cities[2] ? 3 : 2;
    M.City = S.Cities[R.Below(Cities)];
    // Most members live in the call area of their callsign.
    char District = R.Chance(0.9) ? S.District : static_cast<char>('0' + R.Below(10));
    M.Call = Unique([&] { return UsCall(R, District, S.Code); });
    MakeOtherCalls(R, M, [&] { return UsCall(R, District, S.Code); });
  } else {
    const cDxArea& A = DxAreas[R.Weighted(DxWeights)];
    M.Spc = A.Spc;
    M.Country = A.Country;
    M.City = A.City;
    M.Call = Unique([&] { return DxCall(R, A); });
    MakeOtherCalls(R, M, [&] {
      // A DX member may also hold a US call.
      if (R.Chance(0.2)) return UsCall(R, static_cast<char>('0' + R.Below(10)), "XX");
      return DxCall(R, A);
    });
    if (A.LocalName && R.Chance(0.4)) M.Name = A.LocalName;
  }
}

template <typename F>
void cGenerator::MakeOtherCalls(cSimRandom& R, cSimMember& M, F Make) {
  if (!R.Chance(0.12)) return;
  int Count = static_cast<int>(R.Weighted({70, 25, 5})) + 1;
  for (int I = 0; I < Count; ++I) M.OtherCalls.push_back(Unique(Make));
  const char* Separator = R.Pick({",", ",", ", ", ", ", " , "});
  for (size_t I = 0; I < M.OtherCalls.size(); ++I) {
    if (I) M.OtherCallsText += Separator;
    M.OtherCallsText += M.OtherCalls[I];
  }
  if (R.Chance(0.05)) M.OtherCallsText += ",";
}

void cGenerator::MakeUser(cSimRandom& R, cSimMember& M) {
  M.Call = O.UserCall;
  M.Name = "Pat";
  // A user whose callsign carries a DX prefix lives there; else in the US,
  // in the call area of the callsign.
  const cDxArea* Dx = nullptr;
  for (const cDxArea& A : DxAreas)
    if (M.Call.rfind(A.Prefix, 0) == 0 && M.Call.size() > std::string(A.Prefix).size()) Dx = &A;
  if (Dx) {
    M.Spc = Dx->Spc;
    M.Country = Dx->Country;
    M.City = Dx->City;
  } else {
    char District = '1';
    for (char C : M.Call)
      if (C >= '0' && C <= '9') {
        District = C;
        break;
      }
    std::vector<const cState*> InArea;
    for (const cState& S : States)
      if (S.District == District) InArea.push_back(&S);
    const cState* S = InArea.empty() || District == '1'
                          ? &FindState("MA")  // near the default grid FN42
                          : R.Pick(InArea);
    M.Us = true;
    M.Spc = S->Code;
    M.Country = "USA";
    M.City = S->Cities[0];
  }
  // A Centurion at the first level, nothing more.
  tSimDay Latest = O.Today - 30;
  if (Latest > M.Join + 120) {
    M.C = M.Join + 120 + static_cast<int>(R.Below(static_cast<uint64_t>(Latest - M.Join - 120)));
    M.CLevel = 1;
  }
}

// A day in [From, To], earlier days a bit likelier; NoDay when empty.
tSimDay cGenerator::DayIn(cSimRandom& R, tSimDay From, tSimDay To) {
  if (To < From) return NoDay;
  double U = R.Unit();
  U *= std::sqrt(U);  // sqrt is exact to the last bit everywhere, pow is not
  return From + static_cast<int>(U * (To - From));
}

void cGenerator::MakeAwards(cSimRandom& R, cSimMember& M) {
  const tSimDay Last = O.Today - 1;
  int Age = O.Today - M.Join;
  if (Age < 90 || !R.Chance(std::min(0.75, Age / 365.0 * 0.10))) return;
  tSimDay C = DayIn(R, M.Join + 60, Last);
  if (C == NoDay) return;
  M.C = C;
  M.CLevel = 1 + static_cast<int>(R.Below(1 + Years(C, O.Today) / 2));
  if (!R.Chance(0.45)) return;
  tSimDay T = DayIn(R, std::max(C + 30, TStart), Last);
  if (T == NoDay) return;
  M.T = T;
  M.TLevel = std::min(7, 1 + static_cast<int>(R.Below(1 + Years(T, O.Today))));
  M.CLevel = std::max(M.CLevel, 2 + static_cast<int>(R.Below(4)));
  if (!R.Chance(0.3)) return;
  tSimDay Tx8 = DayIn(R, T + 60, Last);
  if (Tx8 == NoDay) return;
  M.Tx8 = Tx8;
  M.TLevel = 8 + static_cast<int>(R.Below(1 + Years(Tx8, O.Today) / 2));
  M.CLevel = std::max(M.CLevel, 5 + static_cast<int>(R.Below(6)));
  if (!R.Chance(0.6)) return;
  tSimDay S = DayIn(R, std::max(Tx8 + 30, SStart), Last);
  if (S == NoDay) return;
  M.S = S;
  M.SLevel = 1 + static_cast<int>(R.Below(1 + Years(S, O.Today) / 3));
  M.CLevel = std::max(M.CLevel, 8 + static_cast<int>(R.Below(8)));
}

void cGenerator::MakeRosterAwards(cSimRandom& R, cSimMember& M) {
  const tSimDay Last = O.Today - 1;
  int Age = O.Today - M.Join;
  if (Age > 120 && R.Chance(std::min(0.4, Age / 365.0 * 0.05))) {
    tSimDay Was = DayIn(R, M.Join + 90, Last);
    if (Was != NoDay) {
      M.Was = Was;
      M.WasLevel = 1 + static_cast<int>(R.Below(1 + Years(Was, O.Today) / 3));
      if (R.Chance(0.5)) {
        tSimDay D = DayIn(R, std::max(Was + 30, DayFromDate({2011, 6, 12})), Last);
        if (D != NoDay) {
          M.WasC = D;
          M.WasCLevel = 1 + static_cast<int>(R.Below(1 + Years(D, O.Today) / 4));
          if (R.Chance(0.4)) {
            tSimDay E = DayIn(R, std::max(D + 30, DayFromDate({2016, 2, 1})), Last);
            if (E != NoDay) {
              M.WasT = E;
              M.WasTLevel = 1 + static_cast<int>(R.Below(2));
              if (R.Chance(0.4)) {
                tSimDay F = DayIn(R, E + 30, Last);
                if (F != NoDay) {
                  M.WasS = F;
                  M.WasSLevel = 1;
                }
              }
            }
          }
        }
      }
    }
  }
  if (Age > 120 && R.Chance(std::min(0.35, Age / 365.0 * 0.05))) {
    tSimDay P = DayIn(R, std::max(M.Join + 60, DayFromDate({2013, 1, 1})), Last);
    if (P != NoDay) {
      M.Pfx = P;
      M.PfxLevel = std::min(20, 1 + static_cast<int>(R.Below(1 + Years(P, O.Today) * 3 / 2)));
      M.PfxPoints = M.PfxLevel * 500000LL + static_cast<long long>(R.Below(500000));
    }
  }
}

// A few awards that take effect in the next days: the club publishes new
// holders before their date.
void cGenerator::MakeFutureAwards() {
  cSimRandom R(O.Seed, "future");
  const int Count = 4 + O.Members / 5000;
  const int N = static_cast<int>(W.Members.size());
  for (int K = 0, Tries = 0; K < Count && Tries < 50 * Count && N > 1; ++Tries) {
    cSimMember& M = W.Members[R.Below(N)];
    if (M.Call == O.UserCall) continue;
    tSimDay Day = O.Today + R.Between(1, 3);
    bool Done = false;
    switch (K % 4) {
      case 0:  // a brand-new Centurion
        if (!M.C && O.Today - M.Join >= 90 && IsAscii(M.Name)) {
          M.C = Day;
          M.CLevel = 1;
          Done = true;
        }
        break;
      case 1:  // a brand-new Tribune
        if (M.C && !M.T && *M.C < O.Today - 30 && *M.C >= TStart) {
          M.T = Day;
          M.TLevel = 1;
          M.CLevel = std::max(M.CLevel, 2);
          Done = true;
        }
        break;
      case 2:  // a Tribune reaching x8
        if (M.T && !M.Tx8 && *M.T < O.Today - 60) {
          M.Tx8 = Day;
          M.TLevel = 8;
          M.CLevel = std::max(M.CLevel, 5);
          Done = true;
        }
        break;
      case 3:  // a brand-new Senator
        if (M.Tx8 && !M.S && *M.Tx8 < O.Today - 30) {
          M.S = Day;
          M.SLevel = 1;
          Done = true;
        }
        break;
    }
    if (Done) ++K;
  }
}

}  // namespace simgen
