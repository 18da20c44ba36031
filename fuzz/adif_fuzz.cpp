// The ADIF reader on arbitrary bytes: it must never fail, its contacts come
// out sorted, what the UTF-8 filter keeps is valid UTF-8, and the log read a
// piece at a time on two cores (the next piece read meanwhile) gives what
// reading it whole gives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "awards/adif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  cAdifContents Log = ParseAdif(Bytes);
  if (!std::is_sorted(Log.QSOs.begin(), Log.QSOs.end(),
                      [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; }))
    __builtin_trap();

  // Pieces of a size the first byte picks; every stretch that can be cut
  // is read on two cores.
  const size_t Piece = Size == 0 ? 1 : 1 + Data[0] % 97;
  cAdifContents InPieces;
  {
    cAdifReader Reader(InPieces, Size, 1);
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
  if (InPieces.QSOs.size() != Log.QSOs.size() || InPieces.Incomplete != Log.Incomplete ||
      InPieces.OtherModes != Log.OtherModes)
    __builtin_trap();
  for (size_t I = 0; I < Log.QSOs.size(); ++I) {
    const QsoRecord &A = InPieces.QSOs[I], &B = Log.QSOs[I];
    // (A frequency is a finite number or none.)
    if (A.QsoDate != B.QsoDate || A.QsoCallSign != B.QsoCallSign || A.QsoSPC != B.QsoSPC ||
        A.QsoComment != B.QsoComment || A.QsoFreq != B.QsoFreq)
      __builtin_trap();
  }

  std::string Storage, Again;
  std::string_view Kept = DropInvalidUtf8(Bytes, Storage);
  if (Kept.size() > Size) __builtin_trap();
  std::string_view Twice = DropInvalidUtf8(Kept, Again);
  if (Twice.data() != Kept.data() || Twice.size() != Kept.size()) __builtin_trap();
  return 0;
}
