// The texts of the session record in "MERVA.LOG", each a whole line with its
// CR LF, built by pure functions so that the writing is one FWRITE per line.
// File names are written with their control bytes as "?", so a name cannot
// forge log lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace packetcheck {

// Why a packet was not tested. The first two need a person; the others are
// left for the next run, which finds the packet as it is then.
inline constexpr std::string_view kTesterDidNotRun = "the archive tester did not run";
inline constexpr std::string_view kCannotBeOpened = "it cannot be opened";
inline constexpr std::string_view kStillArriving = "still arriving";
inline constexpr std::string_view kReplaced = "another file took its name";
inline constexpr std::string_view kGone = "it is gone";

std::string PassedLine(std::string_view name);                // name + " OK."
std::string FailedLine(std::string_view name);                // name + " failed integrity check."
std::string ErrorCodeLine(int exit_code);                     // "  Error returned by PKZip: " + code
std::string DeletionLine(bool deleted);                       // "  File has been deleted." or "could not be"
std::string MoveLine(bool moved, std::string_view folder);   // "  File has been moved to " + folder + "."
// name + " not tested: " + reason + "."; the reasons are below.
std::string NotTestedLine(std::string_view name, std::string_view reason = kTesterDidNotRun);
std::string PutBackLine(std::string_view now_named);          // "  File has been put back as " + name + "."
std::string LeftAsideLine(std::string_view aside_name);       // "  File has been left as " + name + "."
std::string NoPacketsLine();
std::string TotalLine(std::string_view label, long count);    // label right-aligned on the colon

// "HH:MM:SS" and "MM/DD/YY" (year modulo 100).
std::string FormatTime(const platform::TimeOfDay& time);
std::string FormatDate(const platform::Date& date);
std::string SessionStartedLine(const platform::TimeOfDay& time, const platform::Date& date);
std::string SessionEndedLine(const platform::TimeOfDay& time, const platform::Date& date);

}  // namespace packetcheck
