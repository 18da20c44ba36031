#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/calendar.h"

// The simulated club world: members with their award dates and levels, the
// RBN spotter stations, and the files the club's web server, the RBN web
// server and the user's logger would hold. Everything follows from the
// options: the same options give the same world, byte for byte.

// A 4- or 6-character Maidenhead locator (either letter case).
bool ValidLocator(std::string_view Locator);

struct cWorldOptions {
  int Members = 1000;  // member lines, the user included
  uint64_t Seed = 1;
  std::string UserCall;       // upper-case callsign of the user
  int Qsos = 0;               // records of the user's log
  tSimDay Today = 0;          // the day the world is seen from
  std::string Grid = "FN42";  // the user's Maidenhead locator
  // Records of the log that lack their CALL or QSO_DATE; -1: one in two
  // hundred, at least two (when the log has 20 or more).
  int BadRecords = -1;
};

// One member. Optional dates are absent when the member has no such award.
struct cSimMember {
  int Number = 0;
  std::string Call;
  std::vector<std::string> OtherCalls;
  std::string OtherCallsText;  // as written in the member file
  std::string Name, City, Spc, Country;
  bool Us = false;  // Spc is a US state
  tSimDay Join = 0;
  std::optional<tSimDay> C, T, Tx8, S;
  int CLevel = 0, TLevel = 0, SLevel = 0;
  // Operating awards (the rosters) with their levels.
  std::optional<tSimDay> Was, WasC, WasT, WasS, Pfx;
  int WasLevel = 0, WasCLevel = 0, WasTLevel = 0, WasSLevel = 0, PfxLevel = 0;
  long long PfxPoints = 0;
};

// One RBN spotter station as listed on the status page.
struct cSimSpotter {
  std::string Call;
  std::string Grid;        // as written on the page, possibly invalid
  std::vector<int> Bands;  // metres
  bool Online24h = true;   // listed in the part of the page that is read
};

// One record of the user's log. Malformed records lack CALL or QSO_DATE.
struct cSimQso {
  std::string Call;  // as logged; empty when the record lacks CALL
  tSimDay Day = 0;
  bool HasDate = true;          // false: the record lacks QSO_DATE
  int Seconds = 0;              // time of day
  bool TimeWithSeconds = true;  // TIME_ON of 6 digits, else 4
  std::string Mode;             // as logged
  std::string Freq;             // MHz as logged; empty when absent
  int Band = 0;                 // metres, 0 when unknown
  std::string State;            // empty when absent
  std::string Comment;          // empty when absent
  int Member = -1;              // index of the member worked, -1 for others
};

// One file of the world, its path relative to the world folder.
struct cWorldFile {
  std::string Path;
  std::string Text;
};

struct cSimWorld {
  cWorldOptions Options;
  std::vector<cSimMember> Members;    // by member number, which grows with Join
  size_t User = 0;                    // index of the user's record
  std::vector<cSimSpotter> Spotters;  // in page order
  std::vector<cSimQso> Qsos;          // in log order
};

// Builds members, spotters and the user's contacts.
cSimWorld GenerateWorld(const cWorldOptions& Options);

// The files of the world. Layout (paths mirror the URL paths, so the server
// maps "http://host/PATH" to WORLD/PATH):
//   membership_data/qvradata.txt                 member data file
//   centurionlist.txt, tribunelist.txt, senator.txt   level lists
//   operating_awards/was/was_roster.php          WAS roster
//   operating_awards/was-c/was-c_roster.php      WAS-C roster
//   operating_awards/was-t/was-t_roster.php      WAS-T roster
//   operating_awards/was-s/was-s_roster.php      WAS-S roster
//   operating_awards/pfx/prefix_roster.php       prefix award roster
//   cont_includes/status.php                     RBN status page (served for
//                                                "cont_includes/status.php?t=skt")
//   user.adi                                     the user's ADIF log
//   spotwatch.cfg                                a demo configuration
//   simworld.txt                                 the options that made the world
std::vector<cWorldFile> RenderWorld(const cSimWorld& World);

std::string RenderMemberFile(const cSimWorld& World);
std::string RenderCenturionList(const cSimWorld& World);
std::string RenderTribuneList(const cSimWorld& World);
std::string RenderSenatorList(const cSimWorld& World);
// Award is one of "WAS", "WAS-C", "WAS-T", "WAS-S", "PFX".
std::string RenderRoster(const cSimWorld& World, std::string_view Award);
std::string RenderStatusPage(const cSimWorld& World);
std::string RenderAdifLog(const cSimWorld& World);
std::string RenderConfig(const cSimWorld& World);
std::string RenderWorldOptions(const cSimWorld& World);

// Writes every file under Dir, creating folders. False with Error on failure.
bool WriteWorld(const std::string& Dir, const std::vector<cWorldFile>& Files, std::string& Error);
