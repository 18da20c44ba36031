#include "platform/interrupt.h"

#include <windows.h>

namespace {

volatile LONG ExitStatus = 0;

// Runs on a thread of its own. The program ends from there at once, with
// nothing run on the way out (as _exit after SIGINT elsewhere): the main
// thread is still at work.
BOOL WINAPI OnControl(DWORD Event) {
  switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ExitStatus));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void ExitOnInterrupt(int Status) {
  ExitStatus = Status;
  SetConsoleCtrlHandler(OnControl, TRUE);
}
