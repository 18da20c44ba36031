#pragma once

#include <string>
#include <vector>

// Standard output made ready for the program's lines: every line goes out
// with "\n" alone at its end, as the program wrote it, on every system
// (Windows would otherwise write "\r\n"), and text in UTF-8 shows as such in
// a console window. Called once at the start of main. The build picks
// console_posix.cpp or console_win32.cpp behind this header.
void PrepareConsole();

// The words of the command line after the program's name, in UTF-8 (on
// Windows argv is in the system's code page, which cannot hold every name
// of a file).
std::vector<std::string> CommandLineWords(int Argc, char** Argv);
