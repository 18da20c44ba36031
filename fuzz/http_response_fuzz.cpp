// The response splitter on arbitrary bytes: a body, when there is one, is
// what follows the first CR LF CR LF; its head's Content-Length is read
// without a fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "refdata/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view Response(reinterpret_cast<const char*>(Data), Size);
  auto Split = SplitResponse(Response);
  if (!Split) return 0;
  size_t End = Response.find("\r\n\r\n");
  if (End == std::string_view::npos || Split->Body != Response.substr(End + 4)) std::abort();
  if (Split->Status < 0) std::abort();
  const cContentLength Length = ReadContentLength(Response.substr(0, End));
  if (Length.Kind != cContentLength::Given && Length.Bytes != 0) std::abort();
  return 0;
}
