// The Unix conventions on top of the program's own command line: "--help" or
// "--version" as the only word prints a text and ends the process before any
// console exists. Every other command line, "--help" with a second word
// included, is the normal run. Pure: no I/O, the caller prints and exits.
#pragma once

#include <string>

namespace cli {

enum class Action {
  kRun,           // hand the words to the session driver
  kPrintAndExit,  // print `text` on standard output, exit with status 0
};

struct Decision {
  Action action = Action::kRun;
  std::string text;  // the whole text to print, newline included; empty for kRun
};

// The version of this build, from the project version (for example "1.0.0").
std::string Version();

// Decides what the command line asks for. Only argc == 2 with argv[1] exactly
// "--help" or "--version" prints; a null argv or null word means a normal run.
Decision DecideFromCommandLine(int argc, const char* const* argv);

}  // namespace cli
