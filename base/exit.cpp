/*
 * Ends the program by throwing cExit, in Fatal after printing a line.
 */
#include "base/exit.h"

#include "base/console.h"

void Exit(int Status) { throw cExit{Status}; }

void Fatal(std::ostream& Out, std::string_view Line, int Status) {
  Say(Out, Line);
  throw cExit{Status};
}
