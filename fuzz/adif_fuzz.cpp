// The ADIF reader on arbitrary bytes: it must never fail, its contacts come
// out sorted, a log it finds to be another format gives nothing, what the UTF-8 filter keeps is valid UTF-8, and the log read a
// piece at a time, and read from both ends on two threads, gives what
// reading it whole gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "awards/adif.h"
#include "awards/adif_both_ends.h"
#include "base/text.h"

namespace {

bool Same(const cAdifContents& A, const cAdifContents& B) {
  if (A.Format != B.Format || A.QSOs.size() != B.QSOs.size() || A.Incomplete != B.Incomplete ||
      A.OtherModes != B.OtherModes)
    return false;
  for (size_t I = 0; I < A.QSOs.size(); ++I) {
    const QsoRecord &X = A.QSOs[I], &Y = B.QSOs[I];
    // (A frequency is a finite number or none.)
    if (X.QsoDate != Y.QsoDate || X.QsoCallSign != Y.QsoCallSign || X.QsoSPC != Y.QsoSPC ||
        X.QsoComment != Y.QsoComment || X.QsoFreq != Y.QsoFreq)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  cAdifContents Log = ParseAdif(Bytes);
  if (Log.Format != eLogFormat::Adif && !Log.NoRecord()) __builtin_trap();
  if (!std::is_sorted(Log.QSOs.begin(), Log.QSOs.end(),
                      [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; }))
    __builtin_trap();

  // Pieces of a size the first byte picks.
  const size_t Piece = Size == 0 ? 1 : 1 + Data[0] % 97;
  cAdifContents InPieces;
  {
    cAdifReader Reader(InPieces, Size);
    size_t At = 0;
    Reader.ReadAll(
        [&](char* Into, size_t Room) {
          const size_t N = std::min(Room, Size - At);
          if (N) std::memcpy(Into, Data + At, N);
          At += N;
          return static_cast<long>(N);
        },
        Piece);
    Reader.Finish();
  }
  if (!Same(InPieces, Log)) __builtin_trap();

  // From both ends, in stretches of a size the second byte picks.
  const size_t Stretch = Size < 2 ? 1 : 1 + Data[1] % 251;
  cAdifContents BothEnds;
  std::string Error;
  ReadAdifFromBothEnds(
      [&](long long Offset, char* Into, size_t Room, std::string&) {
        const size_t From = std::min(Size, static_cast<size_t>(Offset));
        const size_t N = std::min(Room, Size - From);
        if (N) std::memcpy(Into, Data + From, N);
        return static_cast<long>(N);
      },
      Size, BothEnds, Error, cBothEnds{Piece, Stretch, true});
  if (!Error.empty() || !Same(BothEnds, Log)) __builtin_trap();

  std::string Storage, Again;
  std::string_view Kept = AsUtf8(Bytes, Storage);
  if (Kept.size() > Size) __builtin_trap();
  std::string_view Twice = AsUtf8(Kept, Again);
  if (Twice.data() != Kept.data() || Twice.size() != Kept.size()) __builtin_trap();
  return 0;
}
