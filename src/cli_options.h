// The command line in the usual Unix form: short options (-n, grouped as -nq),
// long ones (--dry-run, --quarantine DIR or --quarantine=DIR), options anywhere
// among the operands and "--" ending them. The operands keep the program's own
// convention: words that begin with "//" are dropped and the first one left is
// the folder of "SET1.QZ". Pure: no I/O and no global state; the caller
// prints the text and exits, or runs the session with the options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// The most testers --jobs may ask for.
constexpr int kMostJobs = 256;

struct Options {
  std::string config_dir;                  // the first operand not beginning with "//"; empty when none
  bool dry_run = false;                    // -n, --dry-run
  bool quiet = false;                      // -q, --quiet
  std::optional<std::string> quarantine;   // --quarantine DIR; never an empty string
  std::optional<std::string> packets;      // --packets DIR, in place of CONFIG-DIR; never an empty string
  std::optional<int64_t> min_age_seconds;  // --min-age SECONDS
  std::optional<int64_t> wait_seconds;     // --wait SECONDS
  std::optional<int> jobs;                 // -j N, --jobs N: 1 to kMostJobs

  bool operator==(const Options&) const = default;
};

enum class Action {
  kRun,           // run the session with `options`; `text` is empty
  kPrintAndExit,  // print `text` on standard output, exit with status 0
  kUsageError,    // print `text` on standard error, exit with status 2
};

struct Decision {
  Action action = Action::kRun;
  std::string text;  // the whole text to print, newline included
  Options options;   // meaningful for kRun only
};

// The version of this build, from the project version (for example "1.0").
std::string Version();

// Reads argv[1] to argv[argc - 1] from left to right. The first of -h/--help,
// -V/--version or a fault (an unknown option, a missing or empty DIR) decides
// at once, whatever follows it; a line without any of them is a run. Never
// reads past argv[argc - 1]; a null word ends the line, a null argv is empty.
Decision DecideFromCommandLine(int argc, const char* const* argv);

}  // namespace cli
