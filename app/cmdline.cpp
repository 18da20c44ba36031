/*
 * Turns the command line and the list-valued settings into plain data. ReadCommandLine runs
 * getopt_long over a copy of the words and collects letters with their arguments, or stops at the
 * first problem with a message worded here, for which the small helpers look things up in the
 * option table. ParseAwardWords and ParseBands take one text each and end the program through
 * Fatal on a bad piece. getopt keeps its position in global variables, so two readings must not
 * overlap.
 */
#include "app/cmdline.h"

#include <getopt.h>
#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "base/console.h"
#include "base/exit.h"
#include "base/helpers.h"
#include "base/text.h"

namespace {

// The last column ties a long name to its letter, which must also be in ShortOptions, with a colon
// if it takes an argument. The all-null entry ends the table for getopt_long and for the loops
// below.
const option LongOptions[] = {
    {"adi", required_argument, nullptr, 'a'},
    {"bands", required_argument, nullptr, 'b'},
    {"brag-months", required_argument, nullptr, 'B'},
    {"callsign", required_argument, nullptr, 'c'},
    {"distance-units", required_argument, nullptr, 'd'},
    {"goals", required_argument, nullptr, 'g'},
    {"help", no_argument, nullptr, 'h'},
    {"interactive", no_argument, nullptr, 'i'},
    {"logfile", required_argument, nullptr, 'l'},
    {"maidenhead", required_argument, nullptr, 'm'},
    {"notification", required_argument, nullptr, 'n'},
    {"radius", required_argument, nullptr, 'r'},
    {"sked", required_argument, nullptr, 's'},
    {"targets", required_argument, nullptr, 't'},
    {"verbose", no_argument, nullptr, 'v'},
    {"web", no_argument, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};

// '+': stop at the first word that is not an option; ':': report a missing
// argument apart from an unknown option.
const char* const ShortOptions = "+:a:b:B:c:d:g:hil:m:n:r:s:t:vw";

const char* LongNameOf(int Letter) {
  for (const option* O = LongOptions; O->name; ++O)
    if (O->val == Letter) return O->name;
  return "";
}

bool TakesArgument(int Letter) {
  for (const option* O = LongOptions; O->name; ++O)
    if (O->val == Letter) return O->has_arg != no_argument;
  // An unknown letter counts as taking an argument, so ReadCommandLine does not report it as one
  // that allows none.
  return true;
}

// getopt_long says only "unknown" for a long option that is unknown or
// ambiguous; tell the two apart from the word itself.
std::string LongOptionComplaint(const std::string& Word) {
  // Cuts off the hyphens and any argument: in "--ba=20" the "=" is at 4, so two characters are
  // kept, "ba".
  std::string Name = Word.substr(2, Word.find('=') == std::string::npos ? std::string::npos
                                                                        : Word.find('=') - 2);
  std::vector<std::string> Fits;
  // Collects the options that start with the given name: "--b" fits bands and brag-months and is
  // ambiguous, while "--x" fits none.
  for (const option* O = LongOptions; O->name; ++O)
    if (std::string_view(O->name).substr(0, Name.size()) == Name) Fits.push_back(O->name);
  if (Fits.size() > 1) {
    std::string Possible;
    for (const std::string& F : Fits) Possible += fmt::format(" '--{}'", F);
    return fmt::format("option '--{}' is ambiguous; possibilities:{}", Name, Possible);
  }
  return fmt::format("unrecognized option '--{}'", Name);
}

}  // namespace

cCommandLine ReadCommandLine(const std::vector<std::string>& Words) {
  cCommandLine Result;
  std::vector<std::string> Storage;
  Storage.reserve(Words.size() + 1);
  // getopt takes the first word for the program's name and starts reading at the second.
  Storage.push_back("spotwatch");
  Storage.insert(Storage.end(), Words.begin(), Words.end());
  std::vector<char*> Argv;
  // These pointers lead into Storage, which must not grow or change from here on.
  for (std::string& S : Storage) Argv.push_back(S.data());
  Argv.push_back(nullptr);
  int Argc = static_cast<int>(Storage.size());

  optind = 0;  // start afresh (also resets getopt's inner state)
  // Silences getopt's own messages; the complaint travels in Result.Error instead.
  opterr = 0;
  for (;;) {
    // The word this call starts in; the reset value 0 means word 1.
    int Before = optind == 0 ? 1 : optind;
    int Letter = getopt_long(Argc, Argv.data(), ShortOptions, LongOptions, nullptr);
    if (Letter == -1) break;
    if (Letter == '?' || Letter == ':') {
      // The word getopt was reading: a finished word moved optind past it.
      int Index = std::min(optind, Argc) - 1;
      // Within a cluster optind has not moved yet. For "-xv" with an unknown x it is still 1,
      // which gives index 0, the program's name; Before brings it back to 1.
      if (Index < Before) Index = Before;
      std::string Word = Index < Argc ? Storage[static_cast<size_t>(Index)] : "";
      bool Long = Word.rfind("--", 0) == 0;
      // Some getopt_long (MinGW's) answer ':' also for "--help=x", an
      // argument to a long option that takes none.
      const bool NoArgumentAllowed =
          Long && Word.find('=') != std::string::npos && !TakesArgument(optopt);
      if (Letter == ':' && !NoArgumentAllowed) {
        Result.Error = Long ? fmt::format("option '--{}' requires an argument", LongNameOf(optopt))
                            : fmt::format("option requires an argument -- '{}'",
                                          static_cast<char>(optopt));
      } else if (Long && optopt != 0) {
        // getopt_long sets optopt to the option's letter for "--help=x", but to 0 for a long name
        // it cannot match, which goes to the next branch.
        Result.Error = fmt::format("option '--{}' doesn't allow an argument", LongNameOf(optopt));
      } else if (Long) {
        Result.Error = LongOptionComplaint(Word);
      } else {
        Result.Error = fmt::format("invalid option -- '{}'", static_cast<char>(optopt));
      }
      return Result;
    }
    Result.Options.push_back({static_cast<char>(Letter), optarg ? std::string(optarg) : ""});
  }
  return Result;
}

// Both lists are written by hand, not built from LongOptions, so a change to the table does not
// show up here.
void PrintUsage(std::ostream& Out) {
  static const char* const Long[] = {
      "[--adi <adi-file>]",          "[--bands <comma-separated-bands>]",
      "[--brag-months <number-of-months-back>]",
      "[--callsign <your-callsign>]", "[--goals <goals>]",
      "[--help]",                     "[--interactive]",
      "[--logfile <logfile-name>]",   "[--maidenhead <grid-square>]",
      "[--notification <on|off>]",    "[--radius <distance-in-miles>]",
      "[--targets <targets>]",        "[--verbose]",
      "[--web]"};
  static const char* const Short[] = {
      "[-a <adi-file>]",      "[-b <comma-separated-bands>]", "[-c <your-callsign>]",
      "[-g <goals>]",         "[-h]",                         "[-i]",
      "[-l <logfile-name>]",  "[-m <grid-square>]",           "[-n <on|off>]",
      "[-r <distance-in-miles>]", "[-t <targets>]",           "[-v]",
      "[-w]"};
  const std::string Indent(19, ' ');
  std::string Text = "Usage:\n\n   spotwatch\n";
  for (const char* L : Long) Text += Indent + L + "\n";
  Text += " or...\n\n   spotwatch\n";
  for (const char* S : Short) Text += Indent + S + "\n";
  SayPart(Out, Text);
  Say(Out);
}

// Must be upper case, because ParseAwardWords raises the input before comparing.
const std::vector<std::string> GoalWords = {"C",     "CXN",   "T",     "TXN", "S",
                                            "SXN",   "WAS",   "WAS-C", "WAS-T",
                                            "WAS-S", "P",     "BRAG",  "Q5Z"};
const std::vector<std::string> TargetWords = {"C", "CXN", "T", "TXN", "S", "SXN"};

std::vector<std::string> ParseAwardWords(const std::string& Text,
                                         const std::vector<std::string>& Words,
                                         const std::string& Kind, std::ostream& Out) {
  std::vector<std::string> List = Split(ToUpper(Text));
  // Counts by index because the body may append to List, and appended words are checked in their
  // turn. "cxn" alone becomes CXN, C. The first ALL or NONE decides at once, so words after it are
  // not checked.
  for (size_t I = 0; I < List.size(); ++I) {
    // A copy, since push_back may move the elements and leave a reference dangling.
    const std::string Word = List[I];
    if (Word == "ALL") return Words;
    if (Word == "NONE") return {};
    auto Has = [&](const char* W) { return std::find(List.begin(), List.end(), W) != List.end(); };
    if (Word == "CXN" && !Has("C")) List.push_back("C");
    if (Word == "TXN" && !Has("T")) List.push_back("T");
    if (Word == "SXN" && !Has("S")) List.push_back("S");
    if (std::find(Words.begin(), Words.end(), Word) == Words.end())
      Fatal(Out, fmt::format("Unrecognized {} '{}'.", Kind, Word), 16);
  }
  return List;
}

std::vector<int> ParseBands(const std::string& Text, std::ostream& Out) {
  std::vector<int> Bands;
  for (const std::string& Piece : Split(Text)) {
    long long Band;
    // The order matters: the first character is read only if there is one, and Band only once
    // parsing has succeeded. The upper limit makes the cast to int below exact.
    if (Piece.empty() || Piece[0] == '+' || Piece[0] == '-' || !ParseWholeNumber(Piece, Band) ||
        Band > INT_MAX)
      Fatal(Out, fmt::format("BANDS must list whole numbers of metres; '{}' is not one.", Piece),
            16);
    Bands.push_back(static_cast<int>(Band));
  }
  return Bands;
}
