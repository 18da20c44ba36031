#pragma once

#include <string>
#include <string_view>

// Reads a whole regular file. False when it cannot be opened or read (a
// folder counts as unreadable); then Why, when given, is set to the reason.
bool ReadWholeFile(const std::string& Path, std::string& Text, std::string* Why = nullptr);

// Appends Line and a line end to the file, creating it. On failure returns
// false and sets Why to the reason.
bool AppendLine(const std::string& Path, std::string_view Line, std::string& Why);

// Replaces the file with Text, creating it. On failure returns false and
// sets Why to the reason.
bool WriteWholeFile(const std::string& Path, std::string_view Text, std::string& Why);

// True when anything (file or folder) exists at Path.
bool PathExists(const std::string& Path);
