#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/short_text.h"

// One Morse contact taken from the log. A log holds many: the texts are
// kept in 16 bytes each (most fit there whole).
struct QsoRecord {
  // QSO_DATE followed by TIME_ON, as logged: 12 or 14 characters as a rule,
  // compared as text with the 14-digit timestamps.
  cShortText QsoDate;
  cShortText QsoCallSign;             // CALL as logged
  std::optional<cShortText> QsoSPC;   // STATE as logged, when present
  std::optional<double> QsoFreq;      // kHz, when FREQ is present and a number
  cShortText QsoComment;              // COMMENT, or empty

  friend void swap(QsoRecord& A, QsoRecord& B) noexcept {
    using std::swap;
    swap(A.QsoDate, B.QsoDate);
    swap(A.QsoCallSign, B.QsoCallSign);
    swap(A.QsoSPC, B.QsoSPC);
    swap(A.QsoFreq, B.QsoFreq);
    swap(A.QsoComment, B.QsoComment);
  }
};

// What the first bytes of a log say it is: ADIF, or a file another way
// that no ADIF reading would make sense of.
enum class eLogFormat {
  Adif,
  Utf16,     // begins with a UTF-16 byte-order mark
  NulBytes,  // holds NUL bytes (UTF-16 without a mark, or not text at all)
  Adx,       // XML: "<?xml" first
  Cabrillo,  // "START-OF-LOG:" first
};

// How many of the first bytes of a log LogFormat looks at.
constexpr size_t FormatWindow = 4096;
// The format of a log by its first bytes (up to FormatWindow of them are
// looked at); white space and a UTF-8 byte-order mark may come before
// "<?xml" or "START-OF-LOG:" (any letter case).
eLogFormat LogFormat(std::string_view FirstBytes);

// The longest text of a skipped record kept; a longer one is cut there (at
// a character's start) and "..." put after it.
constexpr size_t ShownRecordBytes = 256;

// What one reading of a log's text gives.
struct cAdifContents {
  // The Morse contacts, sorted by QsoDate; contacts with equal dates keep
  // their order in the file.
  std::vector<QsoRecord> QSOs;
  // The text (trimmed, cut to ShownRecordBytes) of every record that lacks
  // CALL, QSO_DATE or TIME_ON after the QSO_DATE_OFF / TIME_OFF fall-backs,
  // in file order. Text after the last "<eor>" that holds no field (a
  // closing mark such as "<APP_LoTW_EOF>") is no record.
  std::vector<std::string> Incomplete;
  // Complete records dropped because their MODE is not exactly "CW".
  size_t OtherModes = 0;
  // Not Adif: nothing was read, and the contacts given are left as they
  // were.
  eLogFormat Format = eLogFormat::Adif;
  // Whether the log holds no record at all (only a header, or nothing).
  bool NoRecord() const { return QSOs.empty() && Incomplete.empty() && OtherModes == 0; }
};

// Reads the bytes of an ADIF file. A file another way by its first bytes
// (LogFormat) is not read. Bytes that are not valid UTF-8 are dropped
// first. The records are the text after the first "<eoh>" (any
// letter case), or the whole text when there is none. Never fails, and
// stays linear in the size of the input.
cAdifContents ParseAdif(std::string_view Bytes);
// The same into Out, whose memory is used again.
void ParseAdif(std::string_view Bytes, cAdifContents& Out);

// Where a reading a piece at a time has got to.
struct cAdifScanProgress {
  // The records filled so far; the rest of the contacts is left over from
  // an earlier reading.
  size_t Used = 0;
  // Whether the contacts have been given room for the whole log.
  bool Sized = false;
  // Whether an "<eor>" came before the text still to be read.
  bool AfterEor = false;
  // Bytes of the text scanned before the current stretch, and in all (as
  // far as known).
  size_t BytesBefore = 0, BytesInAll = 0;
};

// Reads a log a piece at a time, with the result ParseAdif gives for the
// whole of it, while holding only the text of the records not yet ended
// (and, until its end is found, the header). Out's contacts are used again.
// Nothing is read before the first FormatWindow bytes (or all of a shorter
// log) are in: a log another way is then not read on (NotAdif).
//   cAdifReader Reader(Out, FileSize);
//   while (more) { char* P = Reader.Room(N); ...fill K <= N bytes...; Reader.Commit(K); }
//   Reader.Finish();
class cAdifReader {
 public:
  // BytesInAll: the expected size of the log, to give the contacts room.
  // AfterRecordEnd: the text begins just after an "<eor>" of a log, past
  // its header (a stretch of the log read apart from its start).
  explicit cAdifReader(cAdifContents& Out, size_t BytesInAll = 0, bool AfterRecordEnd = false);
  // Room for Size more bytes, valid until the next call.
  char* Room(size_t Size);
  // Size bytes were put at Room: reads every record they complete.
  void Commit(size_t Size);
  // The end of the log: the last record, then the contacts in date order
  // (Sort; otherwise in the order read). Out's contacts are left alone
  // for a log that is not ADIF.
  void Finish(bool Sort = true);
  // Whether the first bytes showed the log to be another format
  // (Out.Format); what comes after is not read.
  bool NotAdif() const { return Out.Format != eLogFormat::Adif; }
  // Whether all that was committed is read into records and the text ends
  // just after an "<eor>" of the log's body: what follows may be read
  // apart and taken in with TakeRecords.
  bool AtRecordEnd() const { return InBody && LeadTrimmed && Filled == 0; }
  // At a record end: Part's contacts (Finish(false)), incomplete records
  // and other modes come next, as if their text had been committed here.
  // Part's contacts are moved from.
  void TakeRecords(cAdifContents& Part);

  // Source(Into, Size) puts up to Size bytes of the log at Into and says
  // how many: 0 at its end, less than 0 when it cannot read on.
  using cSource = std::function<long(char* Into, size_t Size)>;
  // Reads all of Source a piece of PieceSize at a time, as Room and Commit
  // would. Stops at the first answer of Source that is not more than 0, or
  // once the log is found not to be ADIF; Finish is left to the caller.
  void ReadAll(const cSource& Source, size_t PieceSize);

 private:
  // Reads what is complete.
  void Process(bool AtEnd);
  void Drop(size_t Bytes);  // the first Bytes of the text, read or not wanted

  cAdifContents& Out;
  cAdifScanProgress Progress;
  // Buffer[0, Clean) is text with invalid UTF-8 dropped; Buffer[Clean,
  // Filled) bytes that may begin a sequence the next piece ends.
  std::string Buffer, Scratch;
  size_t Clean = 0, Filled = 0;
  bool InBody = false;        // the header is behind
  size_t HeaderSearched = 0;  // no "<eoh>" begins before this
  // Buffer[0, EorSearched) was searched for "<eor>" and held none, but for
  // one its last 4 bytes may begin.
  size_t EorSearched = 0;
  bool LeadTrimmed = false;   // the padding at the start of the body is gone
  bool FormatKnown = false;   // the first bytes were looked at
};

// "<eor>" (Last 'r') or "<eoh>" (Last 'h') in any letter case at P, whose
// text ends at End. The ORs fold only ASCII letters onto their lower case
// here: no other byte ORs to 'e', 'o', 'r', 'h'.
inline bool IsAdifMarker(const char* P, const char* End, char Last) {
  return End - P >= 5 && P[0] == '<' && (P[1] | 0x20) == 'e' && (P[2] | 0x20) == 'o' &&
         (P[3] | 0x20) == Last && P[4] == '>';
}

// Sorts contacts by QsoDate as text; contacts with equal dates keep their
// order.
void SortByDate(std::vector<QsoRecord>& QSOs);

// A FREQ value (MHz) as kHz: a decimal number, leading white space allowed,
// times 1000. Nothing for any other text.
std::optional<double> ParseAdifFrequency(std::string_view Value);
