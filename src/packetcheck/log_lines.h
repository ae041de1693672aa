// The texts of the session record in "MERVA.LOG", each a whole line with its
// CR LF, built by pure functions so that the writing is one FWRITE per line.
// File names are written with their control bytes as "?", so a name cannot
// forge log lines.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace packetcheck {

std::string PassedLine(std::string_view name);                // name + " OK."
std::string FailedLine(std::string_view name);                // name + " failed integrity check."
std::string ErrorCodeLine(int exit_code);                     // "  Error returned by PKZip: " + code
std::string DeletionLine(bool deleted);                       // "  File has been deleted." or "could not be"
std::string MoveLine(bool moved, std::string_view folder);   // "  File has been moved to " + folder + "."
std::string NotTestedLine(std::string_view name);             // name + " not tested: ..."
std::string NoPacketsLine();
std::string TotalLine(std::string_view label, long count);    // label right-aligned on the colon

// "HH:MM:SS" and "MM/DD/YY" (year modulo 100).
std::string FormatTime(const platform::TimeOfDay& time);
std::string FormatDate(const platform::Date& date);
std::string SessionStartedLine(const platform::TimeOfDay& time, const platform::Date& date);
std::string SessionEndedLine(const platform::TimeOfDay& time, const platform::Date& date);

}  // namespace packetcheck
