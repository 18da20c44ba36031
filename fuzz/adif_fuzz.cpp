// The ADIF reader on arbitrary bytes: it must never fail, its contacts come
// out sorted, and what the UTF-8 filter keeps is valid UTF-8.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "awards/adif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  cAdifContents Log = ParseAdif(Bytes);
  if (!std::is_sorted(Log.QSOs.begin(), Log.QSOs.end(),
                      [](const QsoRecord& A, const QsoRecord& B) { return A.QsoDate < B.QsoDate; }))
    __builtin_trap();

  std::string Storage, Again;
  std::string_view Kept = DropInvalidUtf8(Bytes, Storage);
  if (Kept.size() > Size) __builtin_trap();
  std::string_view Twice = DropInvalidUtf8(Kept, Again);
  if (Twice.data() != Kept.data() || Twice.size() != Kept.size()) __builtin_trap();
  return 0;
}
