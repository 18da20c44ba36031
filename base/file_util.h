#pragma once

#include <ostream>
#include <string>
#include <string_view>

// Reads a whole regular file. False when it cannot be opened or read (a
// folder counts as unreadable); then Why, when given, is set to the reason.
bool ReadWholeFile(const std::string& Path, std::string& Text, std::string* Why = nullptr);

// Replaces the file with Text, creating it. On failure returns false and
// sets Why to the reason.
bool WriteWholeFile(const std::string& Path, std::string_view Text, std::string& Why);

// True when anything (file or folder) exists at Path.
bool PathExists(const std::string& Path);

// Replaces the file at Path with Text whole: written beside it and renamed
// over it, so a write cut short leaves the old file; a file that holds Text
// already is left untouched. A failure prints
// "Cannot write 'Path': reason" on Out and returns false.
bool ReplaceOrSay(std::ostream& Out, const std::string& Path, std::string_view Text);

// Creates the folder Path and the folders above it; an existing folder is
// fine. A failure prints "Cannot create the folder 'Path': reason" on Out
// and returns false.
bool MakeFolderOrSay(std::ostream& Out, const std::string& Path);
