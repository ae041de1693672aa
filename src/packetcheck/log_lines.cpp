/*
 * Builds each text of the session log as a whole line ending in CR LF, so the caller writes one
 * line per call. Names, folders and reasons pass through platform::Printable before they are
 * joined. Error codes and counts become decimal text, and times and dates are built from two-digit
 * fields. No state is kept here, so the functions can be called in any order.
 */
#include "packetcheck/log_lines.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/dos_errors.h"

namespace packetcheck {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Takes the text by value, appends kLineEnd to that copy and returns it, so every builder ends its
// line the same way.
std::string Line(std::string text) {
  text += kLineEnd;
  return text;
}

// Prints the three numbers zero-padded to at least two digits, with the given separators between
// them: 7, ':', 5, ':', 9 gives "07:05:09".
std::string TwoDigits(int a, char separator1, int b, char separator2, int c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, separator1, b, separator2, c);
  return text;
}

}  // namespace

std::string PassedLine(std::string_view name) { return Line(platform::Printable(name) + " OK."); }

std::string FailedLine(std::string_view name) { return Line(platform::Printable(name) + " failed integrity check."); }

std::string ErrorCodeLine(int exit_code) { return Line("  Error returned by PKZip: " + std::to_string(exit_code)); }

std::string DeletionLine(bool deleted) {
  return Line(deleted ? "  File has been deleted." : "  File could not be deleted.");
}

std::string MoveLine(bool moved, std::string_view folder) {
  return Line(moved ? "  File has been moved to " + platform::Printable(folder) + "." : "  File could not be moved.");
}

// Not a whole line: it yields only the reason text, which NotTestedLine then puts after "not
// tested: " and closes with a full stop and CR LF.
std::string reason::CannotBeRead(uint16_t dos_code) {
  return "cannot be read (" + platform::DescribeCode(dos_code) + ")";
}

std::string NotTestedLine(std::string_view name, std::string_view why) {
  return Line(platform::Printable(name) + " not tested: " + platform::Printable(why) + ".");
}

std::string KeptLine() { return Line("  File has been kept: its mail can be recovered."); }

std::string PutBackLine(std::string_view now_named) {
  return Line("  File has been put back as " + platform::Printable(now_named) + ".");
}

std::string LeftAsideLine(std::string_view aside_name) {
  return Line("  File has been left as " + platform::Printable(aside_name) + ".");
}

std::string NoPacketsLine() { return Line("No mail packets found - nothing for me to do!"); }

// Adds no padding itself: the colons line up only when callers pass labels of equal length.
std::string TotalLine(std::string_view label, long count) {
  return Line(std::string(label) + ": " + std::to_string(count));
}

std::string FormatTime(const platform::TimeOfDay& time) {
  return TwoDigits(time.hour, ':', time.minute, ':', time.second);
}

std::string FormatDate(const platform::Date& date) {
  // Keeps only the last two digits of the year, so 2000 gives "00" and 2026 gives "26".
  return TwoDigits(date.month, '/', date.day, '/', date.year % 100);
}

std::string SessionStartedLine(const platform::TimeOfDay& time, const platform::Date& date) {
  return Line("*** Mervanik session started at " + FormatTime(time) + " on " + FormatDate(date));
}

std::string SessionEndedLine(const platform::TimeOfDay& time, const platform::Date& date) {
  return Line("Mervanik session ended at " + FormatTime(time) + " on " + FormatDate(date));
}

}  // namespace packetcheck
