#pragma once

// From this call on, Ctrl-C ends the program at once with Status; on
// Windows so do Ctrl-Break and closing the console window. The build picks
// interrupt_posix.cpp or interrupt_win32.cpp behind this header.
void ExitOnInterrupt(int Status);
