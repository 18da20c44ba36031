/*
 * Parses settings written as "name = value", where a value is a scalar or a one-level map in
 * braces, and offers lookups and conversions for the result. ParseConfig runs a cReader, whose
 * methods share one cursor that moves forward through the text. A method that meets a fault stores
 * it through Fail and returns false, which its callers pass up until ReadAll returns the error
 * instead of the values.
 */
#include "base/config_file.h"

#include "base/helpers.h"
#include "base/text.h"

namespace {

bool IsNameStart(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool IsNameChar(char C) { return IsNameStart(C) || (C >= '0' && C <= '9'); }

// A cursor over the text that knows its line number.
class cReader {
 public:
  // Only a view is kept, so the text must outlive the reader; names and values are copied out as
  // strings.
  explicit cReader(std::string_view Text) : T(Text) {}

  std::variant<cConfigFile, cConfigError> ReadAll() {
    cConfigFile File;
    while (!AtEnd()) {
      SkipBlanks();
      if (AtEnd()) break;
      if (Peek() == '#') SkipComment();
      if (AtLineEnd()) {
        SkipLineEnd();
        continue;
      }
      // The first fault ends the parse, and the values read before it are dropped.
      if (!Statement(File)) return Error;
    }
    return File;
  }

 private:
  std::string_view T;
  size_t P = 0;
  int Line = 1;
  cConfigError Error{0, ""};

  bool AtEnd() const { return P >= T.size(); }
  // The '\0' at the end lets callers compare without a bounds check. A NUL in the text looks the
  // same, so the end itself is tested with AtEnd.
  char Peek() const { return P < T.size() ? T[P] : '\0'; }
  bool AtLineEnd() const { return AtEnd() || T[P] == '\n' || T[P] == '\r'; }

  void SkipBlanks() {
    while (!AtEnd() && (T[P] == ' ' || T[P] == '\t')) ++P;
  }
  void SkipComment() {
    while (!AtLineEnd()) ++P;
  }
  void SkipLineEnd() {
    if (AtEnd()) return;
    // "\r\n" is one line end; stepping over both characters here keeps Line from counting it
    // twice.
    if (T[P] == '\r' && P + 1 < T.size() && T[P + 1] == '\n') ++P;
    ++P;
    ++Line;
  }
  // Blanks, line ends and comments, as allowed between the entries of a map.
  void SkipSpaceAcrossLines() {
    for (;;) {
      SkipBlanks();
      if (AtEnd()) return;
      if (Peek() == '#') SkipComment();
      if (!AtEnd() && AtLineEnd()) {
        SkipLineEnd();
        continue;
      }
      return;
    }
  }

  bool Fail(std::string What) {
    Error = cConfigError{Line, std::move(What)};
    return false;
  }

  // After a value: blanks, an optional comment, then the end of the line.
  bool EndOfStatement() {
    SkipBlanks();
    if (Peek() == '#') SkipComment();
    if (!AtLineEnd()) return Fail("unexpected text after the value");
    SkipLineEnd();
    return true;
  }

  bool Statement(cConfigFile& File) {
    if (!IsNameStart(Peek())) return Fail("expected a name");
    size_t Start = P;
    while (!AtEnd() && IsNameChar(T[P])) ++P;
    std::string Name(T.substr(Start, P - Start));
    SkipBlanks();
    if (Peek() != '=') return Fail("expected '=' after '" + Name + "'");
    ++P;
    SkipBlanks();
    if (Peek() == '{') {
      cConfigMap Map;
      if (!MapLiteral(Map)) return false;
      // A name given twice keeps its later value, whether map or scalar.
      File.Values[Name] = std::move(Map);
    } else {
      cScalar Value;
      if (!ScalarLiteral(Value)) return false;
      File.Values[Name] = std::move(Value);
    }
    return EndOfStatement();
  }

  bool MapLiteral(cConfigMap& Map) {
    ++P;  // '{'
    const int OpenedAt = Line;
    // A map cut off by the end of the file is reported where it opens, not
    // past the last line.
    auto Unclosed = [&] {
      Fail("the map has no closing '}'");
      Error.Line = OpenedAt;
      return false;
    };
    for (;;) {
      SkipSpaceAcrossLines();
      if (AtEnd()) return Unclosed();
      // Tested at the top of the loop, so an empty map and a comma after the last entry are both
      // accepted.
      if (Peek() == '}') {
        ++P;
        return true;
      }
      std::string Key;
      // The r or R may open a raw text. A bare key such as red passes here too, but QuotedText
      // then refuses it for lack of a quote.
      if (Peek() != '\'' && Peek() != '"' && Peek() != 'r' && Peek() != 'R')
        return Fail("expected a quoted key in the map");
      if (!QuotedText(Key)) return false;
      SkipSpaceAcrossLines();
      if (Peek() != ':') return Fail("expected ':' after the map key '" + Key + "'");
      ++P;
      SkipSpaceAcrossLines();
      // ScalarLiteral would refuse the brace as well, but only as an "unknown value".
      if (Peek() == '{') return Fail("a map entry cannot hold a map");
      cScalar Value;
      if (!ScalarLiteral(Value)) return false;
      Map[Key] = std::move(Value);
      SkipSpaceAcrossLines();
      if (Peek() == ',') {
        ++P;
        continue;
      }
      // The brace is left unread for the top of the loop, which consumes it and ends the map.
      if (Peek() == '}') continue;
      if (AtEnd()) return Unclosed();
      return Fail("expected ',' or '}' in the map");
    }
  }

  // A literal ends at a blank, a comment, a line end, or punctuation of a map.
  bool AtLiteralEnd() const {
    // The map punctuation counts outside maps too: in "X = 5, 6" the 5 is read as a number, and
    // EndOfStatement then reports the comma.
    char C = Peek();
    return AtLineEnd() || C == ' ' || C == '\t' || C == '#' || C == ',' || C == '}';
  }

  bool ScalarLiteral(cScalar& Value) {
    char C = Peek();
    if (C == '\'' || C == '"' ||
        ((C == 'r' || C == 'R') && P + 1 < T.size() && (T[P + 1] == '\'' || T[P + 1] == '"'))) {
      std::string Text;
      if (!QuotedText(Text)) return false;
      Value = std::move(Text);
      return true;
    }
    for (const char* Word : {"True", "False"}) {
      std::string_view W(Word);
      if (T.substr(P, W.size()) == W) {
        P += W.size();
        // Without this check "Trueish" would be read as True with text left over.
        if (!AtLiteralEnd()) return Fail("unknown value");
        Value = (W == "True");
        return true;
      }
    }
    return NumberLiteral(Value);
  }

  // Scans the digits by hand before converting, which limits the accepted forms: "5." and ".5" are
  // doubles, while "1e5", "-" and "." are refused.
  bool NumberLiteral(cScalar& Value) {
    size_t Start = P;
    if (Peek() == '+' || Peek() == '-') ++P;
    size_t Before = 0, After = 0;
    bool Point = false;
    while (IsDigit(Peek())) ++P, ++Before;
    if (Peek() == '.') {
      Point = true;
      ++P;
      while (IsDigit(Peek())) ++P, ++After;
    }
    if (Before + After == 0 || !AtLiteralEnd()) {
      // Nothing was consumed and the literal is already over, as in "X =" or "X = # note"; a lone
      // sign has moved P and counts as unknown.
      if (P == Start && AtLiteralEnd()) return Fail("missing value");
      return Fail("unknown value");
    }
    std::string Digits(T.substr(Start, P - Start));
    try {
      if (Point) {
        Value = std::stod(Digits);
      } else {
        // Base 10 is the default, so "010" is ten. A value that does not fit a long long throws
        // and becomes the "out of range" error below.
        Value = std::stoll(Digits);
      }
    } catch (const std::exception&) {
      return Fail("number out of range");
    }
    return true;
  }

  // Appends to Out, so callers pass an empty string. P must be at the quote or at the r or R
  // before it.
  bool QuotedText(std::string& Out) {
    bool Raw = false;
    if (Peek() == 'r' || Peek() == 'R') {
      Raw = true;
      ++P;
    }
    char Quote = Peek();
    if (Quote != '\'' && Quote != '"') return Fail("expected a quoted text");
    ++P;
    for (;;) {
      if (AtLineEnd()) return Fail("the quoted text is not closed on its line");
      char C = T[P];
      if (C == Quote) {
        ++P;
        return true;
      }
      // In a raw text the backslash is an ordinary character and cannot shield a quote, so r'a\'
      // ends at its second quote.
      if (C == '\\' && !Raw && P + 1 < T.size()) {
        char N = T[P + 1];
        if (N == '\\' || N == '\'' || N == '"') {
          Out.push_back(N);
          P += 2;
          continue;
        }
        if (N == 'n' || N == 't') {
          Out.push_back(N == 'n' ? '\n' : '\t');
          P += 2;
          continue;
        }
      }
      // A backslash before any other character lands here and is kept: '\d' yields both
      // characters.
      Out.push_back(C);
      ++P;
    }
  }
};

}  // namespace

std::variant<cConfigFile, cConfigError> ParseConfig(std::string_view Text) {
  return cReader(Text).ReadAll();
}

const cConfigValue* cConfigFile::Find(const std::string& Name) const {
  auto It = Values.find(Name);
  return It == Values.end() ? nullptr : &It->second;
}

const cScalar* cConfigFile::FindScalar(const std::string& Name) const {
  const cConfigValue* V = Find(Name);
  // Null means either that the name is absent or that it holds a map; FindMap mirrors this for
  // scalars.
  return V ? std::get_if<cScalar>(V) : nullptr;
}

const cConfigMap* cConfigFile::FindMap(const std::string& Name) const {
  const cConfigValue* V = Find(Name);
  return V ? std::get_if<cConfigMap>(V) : nullptr;
}

void cConfigFile::SetEntry(const std::string& Name, const std::string& Key, cScalar Value) {
  cConfigValue& V = Values[Name];
  // A scalar under this name gives way to an empty map, while an existing map keeps its other
  // entries.
  if (!std::holds_alternative<cConfigMap>(V)) V = cConfigMap{};
  std::get<cConfigMap>(V)[Key] = std::move(Value);
}

bool Truth(const cScalar& Value) {
  if (auto B = std::get_if<bool>(&Value)) return *B;
  if (auto I = std::get_if<long long>(&Value)) return *I != 0;
  if (auto D = std::get_if<double>(&Value)) return *D != 0.0;
  // Any non-empty text is true, even "False" or "0" in quotes.
  return !std::get<std::string>(Value).empty();
}

std::optional<double> Number(const cScalar& Value) {
  if (auto I = std::get_if<long long>(&Value)) return static_cast<double>(*I);
  if (auto D = std::get_if<double>(&Value)) return *D;
  // Booleans and texts have no number here, so True is not 1 and "5" is not converted.
  return std::nullopt;
}

// The pointer leads into Value itself, so it must not be used after Value is gone or changed; it
// is null for anything but a text.
const std::string* Text(const cScalar& Value) { return std::get_if<std::string>(&Value); }
