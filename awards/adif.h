#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One Morse contact taken from the log.
struct QsoRecord {
  // QSO_DATE followed by TIME_ON, as logged: 12 or 14 characters as a rule,
  // compared as text with the 14-digit timestamps.
  std::string QsoDate;
  std::string QsoCallSign;             // CALL as logged
  std::optional<std::string> QsoSPC;   // STATE as logged, when present
  std::optional<double> QsoFreq;       // kHz, when FREQ is present and a number
  std::string QsoComment;              // COMMENT, or empty
};

// What one reading of a log's text gives.
struct cAdifContents {
  // The Morse contacts, sorted by QsoDate; contacts with equal dates keep
  // their order in the file.
  std::vector<QsoRecord> QSOs;
  // The text (trimmed) of every record that lacks CALL, QSO_DATE or TIME_ON
  // after the QSO_DATE_OFF / TIME_OFF fall-backs, in file order.
  std::vector<std::string> Incomplete;
  // Complete records dropped because their MODE is not exactly "CW".
  size_t OtherModes = 0;
};

// Reads the bytes of an ADIF file. Bytes that are not valid UTF-8 are
// dropped first. The records are the text after the first "<eoh>" (any
// letter case), or the whole text when there is none. Never fails, and
// stays linear in the size of the input.
cAdifContents ParseAdif(std::string_view Bytes);
// The same into Out, whose memory is used again.
void ParseAdif(std::string_view Bytes, cAdifContents& Out);

// Sorts contacts by QsoDate as text; contacts with equal dates keep their
// order.
void SortByDate(std::vector<QsoRecord>& QSOs);

// Bytes with every byte that is not part of a valid UTF-8 sequence removed.
// When every byte is valid the result is Bytes itself and Storage is not
// touched; otherwise the kept bytes are copied into Storage, which the
// result then views.
std::string_view DropInvalidUtf8(std::string_view Bytes, std::string& Storage);

// A FREQ value (MHz) as kHz: a decimal number, leading white space allowed,
// times 1000. Nothing for any other text.
std::optional<double> ParseAdifFrequency(std::string_view Value);
