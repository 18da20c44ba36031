/*
 * Runs each byte through a telnet state machine first; only the bytes it lets through reach the
 * line cutting below it. The telnet state, the unfinished line and the two flags are members, so a
 * command, a CR LF or a line may break off in one call and go on in the next.
 */
#include "spotserver/client_lines.h"

namespace {

constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;

}  // namespace

bool cClientLines::Feed(std::string_view Bytes, std::vector<std::string>& Lines) {
  for (char C : Bytes) {
    if (TooLong) break;
    const unsigned char U = static_cast<unsigned char>(C);
    switch (Telnet) {
      case eTelnet::Command:
        // IAC IAC is the byte itself; WILL, WONT, DO and DONT name an option.
        Telnet = eTelnet::Data;
        if (U == SB) Telnet = eTelnet::Sub;
        if (U >= WILL && U <= DONT) Telnet = eTelnet::Option;
        if (U != IAC) continue;
        break;
      case eTelnet::Option:
        Telnet = eTelnet::Data;
        continue;
      case eTelnet::Sub:
        if (U == IAC) Telnet = eTelnet::SubCommand;
        continue;
      case eTelnet::SubCommand:
        Telnet = U == SE ? eTelnet::Data : eTelnet::Sub;
        continue;
      case eTelnet::Data:
        if (U == IAC) {
          Telnet = eTelnet::Command;
          continue;
        }
        break;
    }
    // A NUL leaves AfterCR as it is, so CR NUL LF still ends one line.
    if (C == '\0') continue;
    if (C == '\n' && AfterCR) {
      AfterCR = false;
      continue;
    }
    AfterCR = C == '\r';
    if (C == '\r' || C == '\n') {
      Lines.push_back(std::move(Line));
      Line.clear();
      continue;
    }
    if (Line.size() == LongestLine) {
      TooLong = true;
      break;
    }
    Line.push_back(C);
  }
  return !TooLong;
}
