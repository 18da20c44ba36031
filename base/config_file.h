#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// One literal of the configuration file: a quoted text, a whole number, a
// decimal number or a truth value.
using cScalar = std::variant<std::string, long long, double, bool>;
// A map literal: quoted keys to scalar values; a later key wins.
using cConfigMap = std::map<std::string, cScalar>;
using cConfigValue = std::variant<cScalar, cConfigMap>;

// The statements of the configuration file, by name; a later one wins.
struct cConfigFile {
  std::map<std::string, cConfigValue> Values;

  bool Has(const std::string& Name) const { return Values.count(Name) != 0; }
  const cConfigValue* Find(const std::string& Name) const;
  const cScalar* FindScalar(const std::string& Name) const;
  const cConfigMap* FindMap(const std::string& Name) const;
  // Sets one entry of a map, creating the map when the file has none (or
  // replacing a value that is not a map).
  void SetEntry(const std::string& Name, const std::string& Key, cScalar Value);
};

// Why the text could not be read: the 1-based line and what is wrong.
struct cConfigError {
  int Line;
  std::string What;
};

// Reads the whole text. Returns the first syntax error instead of a file.
std::variant<cConfigFile, cConfigError> ParseConfig(std::string_view Text);

// Truth value of any literal: False, 0, 0.0 and "" are false, all else true.
bool Truth(const cScalar& Value);
// The number held by a whole or decimal literal.
std::optional<double> Number(const cScalar& Value);
// The text held by a quoted-text literal.
const std::string* Text(const cScalar& Value);
