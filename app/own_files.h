#pragma once

#include <ostream>

struct cSettings;

// Keeps the files written while watching (the spot log, the bad-spot log,
// DEBUG.txt) apart from the files the program reads or makes: one that is
// the ADIF log, spotwatch.cfg or an award file, under whatever name (a link,
// the path written another way), ends the start with one line naming both.
// A spot log due to be deleted whose first 4 KiB hold an ADIF header or
// record end is not deleted: one line says so and the start ends. Paths
// with nothing there yet are no file of anyone's. Status 16.
//
// Only what is written counts: the spot log when it is enabled or deleted
// at start-up, the bad-spot log when LOG_BAD_SPOTS is on, DEBUG.txt when the
// Sked Page is watched.
void KeepWrittenFilesApart(const cSettings& S, std::ostream& Out);
