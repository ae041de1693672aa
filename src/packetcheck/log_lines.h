// The texts of the session record in "MERVA.LOG", each a whole line with its
// CR LF, built by pure functions so that the writing is one FWRITE per line.
// File names are written with their control bytes as "?", so a name cannot
// forge log lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace packetcheck {

// Why a packet was not tested, in the words that follow "NAME not tested: ".
// Arrival and change need no person: such a packet is left for the next run,
// which finds it as it is then. Every other reason needs one.
namespace reason {
// Left for the next run.
inline constexpr std::string_view kStillArriving = "still arriving";  // changed less than the minimum age ago
inline constexpr std::string_view kOpenForWriting = "open for writing";
inline constexpr std::string_view kChangedDuringTest = "changed during its test";
inline constexpr std::string_view kReplacedBeforeTest = "replaced before its test";
inline constexpr std::string_view kGoneBeforeTest = "gone before its test";
inline constexpr std::string_view kReplacedDuringTest = "replaced during its test";
inline constexpr std::string_view kGoneDuringTest = "gone during its test";
inline constexpr std::string_view kReplacedBeforeDeletion = "replaced before its deletion";
inline constexpr std::string_view kGoneBeforeDeletion = "gone before its deletion";
// For a person.
inline constexpr std::string_view kTesterDidNotRun = "the archive tester did not run";
inline constexpr std::string_view kInterrupted = "the run was interrupted";
inline constexpr std::string_view kNameNotDos = "its name cannot be written as a DOS name";
// "cannot be read (access denied)": the packet could not be opened, for the DOS code's reason.
std::string CannotBeRead(uint16_t dos_code);
}  // namespace reason

std::string PassedLine(std::string_view name);              // name + " OK."
std::string FailedLine(std::string_view name);              // name + " failed integrity check."
std::string ErrorCodeLine(int exit_code);                   // "  Error returned by PKZip: " + code
std::string DeletionLine(bool deleted);                     // "  File has been deleted." or "could not be"
std::string MoveLine(bool moved, std::string_view folder);  // "  File has been moved to " + folder + "."
std::string KeptLine();                                     // "  File has been kept: its mail can be recovered."
// name + " not tested: " + why + "."; the reasons are above.
std::string NotTestedLine(std::string_view name, std::string_view why);
std::string PutBackLine(std::string_view now_named);     // "  File has been put back as " + name + "."
std::string LeftAsideLine(std::string_view aside_name);  // "  File has been left as " + name + "."
std::string NoPacketsLine();
std::string TotalLine(std::string_view label, long count);  // label right-aligned on the colon

// "HH:MM:SS" and "MM/DD/YY" (year modulo 100).
std::string FormatTime(const platform::TimeOfDay& time);
std::string FormatDate(const platform::Date& date);
std::string SessionStartedLine(const platform::TimeOfDay& time, const platform::Date& date);
std::string SessionEndedLine(const platform::TimeOfDay& time, const platform::Date& date);

}  // namespace packetcheck
