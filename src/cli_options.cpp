/*
 * Turns the command-line words into a Decision: run with the parsed Options, print text and exit,
 * or report a usage error with its message. DecideFromCommandLine walks the words once. A word
 * beginning with '-' goes to ReadLongOption or ReadShortOptions, which fill the shared Options and
 * may take the following word as an argument. They signal that through used_next, so the walk
 * skips that word. The first Decision a reader returns ends the walk, and the clash between
 * --packets and a config folder is checked only after every word.
 */
#include "cli_options.h"

#include <optional>
#include <string>
#include <string_view>

#include "mervanik_version.h"

namespace cli {
namespace {

// Printed with --help and after every usage error.
constexpr std::string_view kSynopsis =
    "usage: mervanik [-n] [-q] [-j N] [--quarantine DIR] [--min-age SECONDS]\n"
    "                [--wait SECONDS] [--] [CONFIG-DIR | --packets DIR]\n"
    "       mervanik -h | --help\n"
    "       mervanik -V | --version\n";

constexpr std::string_view kDescription =
    "\n"
    "Tests the QWK mail packets in the folder named by the reader's SET1.QZ in\n"
    "CONFIG-DIR (default: the current folder), deletes the damaged ones, or moves\n"
    "them aside, and appends a session record to MERVA.LOG in the current folder.\n"
    "\n"
    "Options:\n"
    "  -n, --dry-run         test every packet and show what would be deleted or\n"
    "                        moved; change no packet and write nothing to MERVA.LOG\n"
    "  -q, --quiet           without a terminal, print nothing unless a packet\n"
    "                        failed or needs a person\n"
    "      --packets DIR     check the packets in DIR instead of the folder that\n"
    "                        SET1.QZ names\n"
    "      --quarantine DIR  move each failed packet into DIR instead of deleting it\n"
    "      --min-age SECONDS leave a packet changed less than SECONDS ago for the\n"
    "                        next run, as still arriving (default 60)\n"
    "      --wait SECONDS    wait at most SECONDS for another run to finish with\n"
    "                        MERVA.LOG (default: 600, or no limit when standard\n"
    "                        output is a terminal)\n"
    "  -j, --jobs N          test up to N packets at once with the built-in tester\n"
    "                        (default: the processors this run may use); they are\n"
    "                        still shown, logged and deleted one by one, in order\n"
    "  -h, --help            print this help and exit\n"
    "  -V, --version         print the version and exit\n"
    "\n"
    "Operands that begin with \"//\" are ignored, and so are those after the first.\n"
    "\n"
    "Exit status:\n"
    "  0  the whole job was done: every packet judged or left for the next run\n"
    "  1  a break: Ctrl-C, Alt-C, SIGINT, SIGTERM or SIGHUP\n"
    "  2  a usage error\n"
    "  3  nothing was checked: the configuration file cannot be found or read,\n"
    "     the packet directory does not exist or cannot be listed, another run\n"
    "     held MERVA.LOG for the whole wait, or the current folder has no DOS name\n"
    "  4  finished, but something needs a person: a packet left untested, a failed\n"
    "     packet not deleted or moved, or the record not wholly written\n"
    "\n"
    "Environment:\n"
    "  MERVANIK_DRIVE_X  the host folder of DOS drive X: (C, D, ...)\n"
    "  MERVANIK_TESTER   an outside tester program, used in place of the built-in\n"
    "                    pkunzip\n"
    "\n"
    "See mervanik(1).\n";

// The word as typed, but with control characters shown as '?', so that a
// stray escape in a mistyped option cannot drive the terminal.
std::string Shown(std::string_view word) {
  std::string shown(word);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 0x00-0x1F and DEL become '?'; bytes from 0x80 up pass through unchanged.
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return shown;
}

// The message, the synopsis and a pointer to --help, with empty options.
Decision UsageError(const std::string& what) {
  return {Action::kUsageError,
          "mervanik: " + what + "\n" + std::string(kSynopsis) + "Try 'mervanik --help' for more.\n",
          {}};
}

Decision Help() { return {Action::kPrintAndExit, std::string(kSynopsis) + std::string(kDescription), {}}; }

Decision VersionText() {
  return {
      Action::kPrintAndExit, "mervanik " + Version() + "\nChecks QWK mail packets and deletes the damaged ones.\n", {}};
}

// A number of seconds: decimal digits only, at most nine of them (some 31 years).
std::optional<int64_t> Seconds(std::string_view word) {
  // Nine digits cap the value at 999999999, so the sum cannot overflow. Empty words, ten digits
  // and signs such as "+5" are rejected.
  if (word.empty() || word.size() > 9) return std::nullopt;
  int64_t seconds = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

// A number of testers: decimal digits only, 1 to kMostJobs.
std::optional<int> Jobs(std::string_view word) {
  // Reuses the digit rule, so "04" gives 4, while "" and "2x" fail.
  const std::optional<int64_t> jobs = Seconds(word);
  if (!jobs || *jobs < 1 || *jobs > kMostJobs) return std::nullopt;
  return static_cast<int>(*jobs);
}

Decision BadJobs(std::string_view value) {
  return UsageError("option '--jobs' needs a number from 1 to " + std::to_string(kMostJobs) + ", not '" + Shown(value) +
                    "'");
}

// The number of --jobs: `attached` when the option's word holds it ("--jobs=4",
// "-j4"), else the next word.
std::optional<Decision> TakeJobs(std::optional<std::string_view> attached, const char* next, bool& used_next,
                                 Options& options) {
  std::string_view value;
  if (attached) {
    value = *attached;
  } else {
    // A trailing -j with no word after it is reported with an empty value, as "not ''".
    if (next == nullptr) return BadJobs("");
    value = next;
    used_next = true;
  }
  options.jobs = Jobs(value);
  if (!options.jobs) return BadJobs(value);
  return std::nullopt;
}

// The result of reading one option: nothing yet (keep reading) or a decision.
using Outcome = std::optional<Decision>;

// "--name" or "--name=value". `next` is the following word (null when there is
// none); `used_next` is set when it was taken as the option's argument.
Outcome ReadLongOption(std::string_view word, const char* next, bool& used_next, Options& options) {
  const std::string_view body = word.substr(2);
  // Only the first '=' splits: "--packets=a=b" gives the folder "a=b".
  const std::size_t equals = body.find('=');
  // With no '=', substr(0, npos) takes the whole body as the name.
  const std::string_view name = body.substr(0, equals);
  const bool has_value = equals != std::string_view::npos;

  if (name == "quarantine" || name == "packets") {
    const std::string option = "option '--" + std::string(name) + "'";
    std::string_view dir;
    // An attached value is taken as it stands, even when it begins with '-'. Only a separate word
    // is checked for a leading '-'.
    if (has_value) {
      dir = body.substr(equals + 1);
    } else {
      if (next == nullptr) return UsageError(option + " needs a folder");
      dir = next;
      // A forgotten DIR must not swallow the option after it: "--quarantine
      // --dry-run" taken as a folder named "--dry-run" would run for real.
      if (dir.starts_with('-')) {
        return UsageError(option + " needs a folder, not '" + Shown(dir) + "' (write ./" + Shown(dir) +
                          " for a folder of that name)");
      }
      used_next = true;
    }
    // Rejects both "--packets=" and an empty word that follows the option.
    if (dir.empty()) return UsageError(option + " needs a folder, not an empty word");
    (name == "quarantine" ? options.quarantine : options.packets) = std::string(dir);
    return std::nullopt;
  }

  if (name == "min-age" || name == "wait") {
    std::optional<int64_t>& seconds = name == "min-age" ? options.min_age_seconds : options.wait_seconds;
    const std::string option = "option '--" + std::string(name) + "' needs a number of seconds";
    std::string_view value;
    if (has_value) {
      value = body.substr(equals + 1);
    } else {
      if (next == nullptr) return UsageError(option);
      value = next;
      // Unlike the folder options, a following word that begins with '-' is taken, then fails
      // Seconds() with an error that names it.
      used_next = true;
    }
    seconds = Seconds(value);
    if (!seconds) return UsageError(option + ", not '" + Shown(value) + "'");
    return std::nullopt;
  }

  if (name == "jobs") {
    return TakeJobs(has_value ? std::optional(body.substr(equals + 1)) : std::nullopt, next, used_next, options);
  }

  // Names are compared whole, so an abbreviation such as "--dry" is unknown.
  const bool known = name == "dry-run" || name == "quiet" || name == "help" || name == "version";
  if (!known) return UsageError("unknown option '--" + Shown(name) + "'");
  // "--help=x" is an error, not help.
  if (has_value) return UsageError("option '--" + std::string(name) + "' takes no value");
  if (name == "help") return Help();
  if (name == "version") return VersionText();
  (name == "dry-run" ? options.dry_run : options.quiet) = true;
  return std::nullopt;
}

// "-n", or several single letters in one word ("-nq"). "-j" takes the rest of
// the word as its number ("-j4", "-nj4"), or else the next word.
Outcome ReadShortOptions(std::string_view word, const char* next, bool& used_next, Options& options) {
  // Letters are read left to right. "-nq" sets both flags, while "-nx" sets dry_run and then
  // returns the error for 'x'.
  for (std::size_t at = 1; at < word.size(); ++at) {
    const char letter = word[at];
    switch (letter) {
      // 'j' ends the word: "-j4n" gives the value "4n", which fails.
      case 'j': {
        const std::string_view rest = word.substr(at + 1);
        return TakeJobs(rest.empty() ? std::nullopt : std::optional(rest), next, used_next, options);
      }
      case 'n': options.dry_run = true; break;
      case 'q': options.quiet = true; break;
      case 'h': return Help();
      case 'V': return VersionText();
      default: {
        const auto byte = static_cast<unsigned char>(letter);
        // Half of a multi-byte character would print as garbage: name the word.
        if (byte <= 0x20 || byte >= 0x7f) return UsageError("unknown option in '" + Shown(word) + "'");
        return UsageError(std::string("unknown option '-") + letter + "'");
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string Version() { return MERVANIK_VERSION; }

Decision DecideFromCommandLine(int argc, const char* const* argv) {
  Decision run;
  if (argv == nullptr) return run;
  Options& options = run.options;
  bool have_config_dir = false;
  bool options_ended = false;

  // Stops at argc or at the first null entry, whichever comes first.
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view word = argv[i];
    // A lone "-" is not an option, so it is taken as an operand and can become the config folder.
    const bool is_option = !options_ended && word.size() > 1 && word.front() == '-';
    if (is_option && word == "--") {
      options_ended = true;
      continue;
    }
    if (is_option) {
      Outcome outcome;
      // The following word is offered even when it is "--" or another option. Each reader decides
      // whether to take it.
      const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
      bool used_next = false;
      outcome = word.starts_with("--") ? ReadLongOption(word, next, used_next, options)
                                       : ReadShortOptions(word, next, used_next, options);
      if (used_next) ++i;
      // The first Decision wins: "-h --bogus" prints help without reading the bad option.
      if (outcome) return *outcome;
      continue;
    }
    // An operand. The "//" words are the DOS program's switches, not folders.
    if (word.starts_with("//") || have_config_dir) continue;
    options.config_dir = std::string(word);
    have_config_dir = true;
  }
  // Checked after the walk, so the order of the two does not matter. A help, version or usage
  // decision returned earlier still comes first.
  if (options.packets && have_config_dir) {
    return UsageError("option '--packets' names the packet folder in place of CONFIG-DIR: give one or the other");
  }
  return run;
}

}  // namespace cli
