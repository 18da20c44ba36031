#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One option as it stood on the command line: its short letter and its
// argument, if it takes one.
struct cOption {
  char Letter;
  std::string Argument;
};

// The options in command-line order, or the option reader's one-line
// complaint.
struct cCommandLine {
  std::vector<cOption> Options;
  std::optional<std::string> Error;
};

// Reads the words after the program name: clustered short options, unique
// abbreviations of long options, "--" or the first word without a leading
// hyphen ends the options.
cCommandLine ReadCommandLine(const std::vector<std::string>& Words);

// Prints the usage text.
void PrintUsage(std::ostream& Out);

extern const std::vector<std::string> GoalWords;
extern const std::vector<std::string> TargetWords;

// Parses a goal or target list. Kind is "goal" or "target". Stops the
// program with 16 on a word that is not one of Words.
std::vector<std::string> ParseAwardWords(const std::string& Text,
                                         const std::vector<std::string>& Words,
                                         const std::string& Kind, std::ostream& Out);

// Parses BANDS into whole numbers; stops with 16 on a piece that is not one.
std::vector<int> ParseBands(const std::string& Text, std::ostream& Out);
