// The band map server's request reader: any bytes, whole or cut anywhere,
// give an answer without a fault, and a head read as done keeps to the
// reader's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bandmap/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
  cRequest Request;
  const eHead Head = ParseRequestHead(Bytes, Request);
  if (Head == eHead::Incomplete && Size >= LongestHead) __builtin_trap();
  if (Head != eHead::Done) return 0;
  if (Request.HeadSize > Size || Request.HeadSize > LongestHead) __builtin_trap();
  if (Request.Path().empty() || Request.Path().front() != '/') __builtin_trap();
  if (Request.Headers.size() > MostHeaders) __builtin_trap();
  for (const auto& [Name, Value] : Request.Headers)
    for (char C : Name)
      if (C >= 'A' && C <= 'Z') __builtin_trap();
  (void)Request.KeepAlive();
  // Reading again what was read gives the same head.
  cRequest Again;
  if (ParseRequestHead(Bytes.substr(0, Request.HeadSize), Again) != eHead::Done ||
      Again.Target != Request.Target || Again.Headers != Request.Headers)
    __builtin_trap();
  return 0;
}
