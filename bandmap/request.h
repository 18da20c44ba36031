#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The head of one HTTP/1.x request, as the band map's server reads it: the
// request line and the header fields, nothing more. The server answers a
// handful of requests from the browser on the same machine or in the shack,
// so the reader is strict: whatever it does not know is refused.
struct cRequest {
  std::string Method;   // "GET", "POST"...
  std::string Target;   // "/events", with any "?query"
  std::string Version;  // "HTTP/1.1" or "HTTP/1.0"
  // Names lower-cased, values without the blanks around them, in order.
  std::vector<std::pair<std::string, std::string>> Headers;
  // The bytes of the head, its empty line included: the body follows.
  size_t HeadSize = 0;
  std::optional<size_t> ContentLength;

  // The value of the first field of that name (lower-case), or null.
  const std::string* Header(std::string_view Name) const;
  // The target without its query.
  std::string_view Path() const;
  // The value of the first query parameter of that name, as it stands
  // (not decoded), or none.
  std::optional<std::string_view> Query(std::string_view Name) const;
  // Whether the connection stays open after the answer.
  bool KeepAlive() const;
};

enum class eHead {
  Incomplete,  // no end of the head yet, and room for more
  Done,
  Bad,       // not a request this server reads (400)
  TooLarge,  // no end within LongestHead bytes (431)
};

constexpr size_t LongestHead = 8 * 1024;
// More fields than any browser sends.
constexpr size_t MostHeaders = 64;
// The only bodies read are a tune's few digits.
constexpr size_t LongestBody = 1024;

// Reads the head at the start of Bytes into Request.
eHead ParseRequestHead(std::string_view Bytes, cRequest& Request);
