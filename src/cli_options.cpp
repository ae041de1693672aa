#include "cli_options.h"

#include <string_view>

#ifndef MERVANIK_VERSION
#error "MERVANIK_VERSION must come from the build (the project version)"
#endif

namespace cli {
namespace {

constexpr std::string_view kUsage =
    "usage: mervanik [CONFIG-DIR]\n"
    "       mervanik --help | --version\n"
    "\n"
    "Checks the QWK mail packets named by the reader's SET1.QZ in CONFIG-DIR\n"
    "(default: the current folder) with \"pkunzip /t\", deletes the damaged\n"
    "ones and appends a session record to MERVA.LOG in the current folder.\n"
    "\n"
    "Words that begin with \"//\" are ignored, and so are words after the first.\n"
    "Drive X: of a DOS path is the folder in $MERVANIK_DRIVE_X.\n"
    "The archive tester \"pkunzip\" is found along $PATH.\n"
    "Exit status: 0, or 1 after a break from the keyboard.\n"
    "See mervanik(1).\n";

}  // namespace

std::string Version() { return MERVANIK_VERSION; }

Decision DecideFromCommandLine(int argc, const char* const* argv) {
  // Only the sole word counts: "mervanik --help other" is a run with the
  // folder "--help", as it always was.
  if (argc != 2 || argv == nullptr || argv[1] == nullptr) {
    return {};
  }
  const std::string_view word = argv[1];
  if (word == "--help") {
    return {Action::kPrintAndExit, std::string(kUsage)};
  }
  if (word == "--version") {
    return {Action::kPrintAndExit,
            "mervanik " + Version() + "\nChecks QWK mail packets and deletes the damaged ones.\n"};
  }
  return {};
}

}  // namespace cli
