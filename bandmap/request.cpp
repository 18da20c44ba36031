#include "bandmap/request.h"

#include <cstring>

#include "base/helpers.h"
#include "base/text.h"

namespace {

bool IsTokenChar(char C) {
  if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", C) != nullptr && C != '\0';
}

bool IsToken(std::string_view Text) {
  if (Text.empty()) return false;
  for (char C : Text)
    if (!IsTokenChar(C)) return false;
  return true;
}

// Visible ASCII, blanks and tabs, and bytes of UTF-8 (left for the reader
// of the value to judge); no other control character.
bool IsFieldValue(std::string_view Text) {
  for (char C : Text) {
    unsigned char B = static_cast<unsigned char>(C);
    if ((B < 0x20 && B != '\t') || B == 0x7F) return false;
  }
  return true;
}

// The end of the head (just past its empty line) and whether lines end in
// CR LF or a bare LF; npos while it has not come.
size_t HeadEnd(std::string_view Bytes) {
  for (size_t I = 0; I < Bytes.size(); ++I) {
    if (Bytes[I] != '\n') continue;
    // An empty line: LF LF or LF CR LF.
    if (I + 1 < Bytes.size() && Bytes[I + 1] == '\n') return I + 2;
    if (I + 2 < Bytes.size() && Bytes[I + 1] == '\r' && Bytes[I + 2] == '\n') return I + 3;
  }
  return std::string_view::npos;
}

bool ReadLength(std::string_view Text, size_t& Value) {
  if (Text.empty() || Text.size() > 9) return false;
  Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + static_cast<size_t>(C - '0');
  }
  return true;
}

}  // namespace

const std::string* cRequest::Header(std::string_view Name) const {
  for (const auto& [Key, Value] : Headers)
    if (Key == Name) return &Value;
  return nullptr;
}

std::string_view cRequest::Path() const {
  std::string_view T = Target;
  return T.substr(0, T.find('?'));
}

std::optional<std::string_view> cRequest::Query(std::string_view Name) const {
  std::string_view T = Target;
  const size_t Mark = T.find('?');
  if (Mark == std::string_view::npos) return std::nullopt;
  std::string_view Rest = T.substr(Mark + 1);
  while (!Rest.empty()) {
    const size_t Amp = Rest.find('&');
    std::string_view Part = Rest.substr(0, Amp);
    Rest = Amp == std::string_view::npos ? std::string_view() : Rest.substr(Amp + 1);
    const size_t Eq = Part.find('=');
    if (Part.substr(0, Eq) != Name) continue;
    return Eq == std::string_view::npos ? std::string_view() : Part.substr(Eq + 1);
  }
  return std::nullopt;
}

bool cRequest::KeepAlive() const {
  const std::string* Connection = Header("connection");
  std::string Value = Connection ? ToLower(*Connection) : std::string();
  if (Version == "HTTP/1.0") return Value == "keep-alive";
  return Value.find("close") == std::string::npos;
}

eHead ParseRequestHead(std::string_view Bytes, cRequest& Request) {
  // A browser may send an empty line before a request on a kept connection.
  size_t Start = 0;
  while (Start < Bytes.size() && Start < 4 && (Bytes[Start] == '\r' || Bytes[Start] == '\n'))
    ++Start;
  size_t End = HeadEnd(Bytes.substr(Start, LongestHead + 1 - Start));
  if (End != std::string_view::npos) End += Start;
  if (End == std::string_view::npos || End > LongestHead)
    return Bytes.size() >= LongestHead ? eHead::TooLarge : eHead::Incomplete;

  Request = cRequest{};
  Request.HeadSize = End;
  std::string_view Head = Bytes.substr(Start, End - Start);
  bool First = true;
  while (!Head.empty()) {
    size_t Lf = Head.find('\n');
    std::string_view Line = Head.substr(0, Lf);
    Head.remove_prefix(Lf + 1);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (Line.empty()) break;  // the end of the head
    if (Line.find('\r') != std::string_view::npos) return eHead::Bad;

    if (First) {
      // METHOD SP TARGET SP VERSION, single blanks.
      First = false;
      size_t A = Line.find(' ');
      size_t B = A == std::string_view::npos ? A : Line.find(' ', A + 1);
      if (B == std::string_view::npos || Line.find(' ', B + 1) != std::string_view::npos)
        return eHead::Bad;
      std::string_view Method = Line.substr(0, A);
      std::string_view Target = Line.substr(A + 1, B - A - 1);
      std::string_view Version = Line.substr(B + 1);
      if (!IsToken(Method) || Target.empty() || Target.front() != '/') return eHead::Bad;
      for (char C : Target)
        if (static_cast<unsigned char>(C) <= 0x20 || static_cast<unsigned char>(C) >= 0x7F)
          return eHead::Bad;
      if (Version != "HTTP/1.1" && Version != "HTTP/1.0") return eHead::Bad;
      Request.Method.assign(Method);
      Request.Target.assign(Target);
      Request.Version.assign(Version);
      continue;
    }

    // A folded line (starting with a blank) is obsolete and refused.
    size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos || Colon == 0) return eHead::Bad;
    std::string_view Name = Line.substr(0, Colon);
    std::string_view Value = Trim(Line.substr(Colon + 1));
    if (!IsToken(Name) || !IsFieldValue(Value)) return eHead::Bad;
    if (Request.Headers.size() >= MostHeaders) return eHead::Bad;
    std::string Key = ToLower(Name);
    if (Key == "content-length") {
      size_t Length = 0;
      if (!ReadLength(Value, Length)) return eHead::Bad;
      // Two lengths that differ leave the body's end in doubt.
      if (Request.ContentLength && *Request.ContentLength != Length) return eHead::Bad;
      Request.ContentLength = Length;
    } else if (Key == "transfer-encoding") {
      return eHead::Bad;  // no request here has a body of unknown length
    } else if (Key == "host" && Request.Header("host")) {
      return eHead::Bad;  // which one would be checked?
    }
    Request.Headers.emplace_back(std::move(Key), std::string(Value));
  }
  if (First) return eHead::Bad;
  return eHead::Done;
}
