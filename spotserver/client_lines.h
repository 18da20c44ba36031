#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Cuts what a client sends into lines. A line ends at LF, CR LF or CR (a CR
// NUL of a telnet client too); telnet's negotiations (IAC, 0xFF, and what
// follows it) are skipped, an IAC IAC is a 0xFF of the line. Bytes may come
// in pieces of any size.
class cClientLines {
 public:
  // The longest line taken; a longer one is the client's fault.
  static constexpr size_t LongestLine = 1024;

  // Appends each line the bytes end to Lines. False once a line grew past
  // LongestLine: nothing more is read.
  bool Feed(std::string_view Bytes, std::vector<std::string>& Lines);

 private:
  enum class eTelnet { Data, Command, Option, Sub, SubCommand };
  eTelnet Telnet = eTelnet::Data;
  bool AfterCR = false;
  bool TooLong = false;
  std::string Line;
};
