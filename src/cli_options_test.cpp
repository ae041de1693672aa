/*
 * Checks DecideFromCommandLine against what its header promises, mostly through one table of
 * argument words and the decision each should give. Decide builds a real argv around the words,
 * and Opts, Packets, Seconds and Jobs build the expected Options. Describe prints every field when
 * a comparison fails. Printed texts are matched by their first line, with the final newline
 * checked separately and, for usage errors, the usage text too. Further tests bound reading by
 * argc and by a null word, tie the help text to the options the parser accepts, and tie the
 * version to the build's MERVANIK_VERSION.
 */
#include "cli_options.h"

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mervanik_version.h"

namespace cli {
namespace {

// Puts a program name in front and a null after the words, so {"-n"} becomes argv {"mervanik",
// "-n", nullptr}.
Decision Decide(const std::vector<const char*>& words) {
  std::vector<const char*> argv{"mervanik"};
  argv.insert(argv.end(), words.begin(), words.end());
  argv.push_back(nullptr);
  // The size minus one leaves the trailing null out of argc, as in a real argv: three entries give
  // argc 2.
  return DecideFromCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

// When the text has no newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Shows every field so that a failed comparison of Options says which one differs. Flags print as
// 0 or 1, absent values as "none", and strings sit in brackets so an empty or blank name stays
// visible.
std::string Describe(const Options& o) {
  std::ostringstream out;
  out << "{dir=[" << o.config_dir << "] n=" << o.dry_run << " q=" << o.quiet
      << " quarantine=" << (o.quarantine ? "[" + *o.quarantine + "]" : "none")
      << " packets=" << (o.packets ? "[" + *o.packets + "]" : "none")
      << " min-age=" << (o.min_age_seconds ? std::to_string(*o.min_age_seconds) : "none")
      << " wait=" << (o.wait_seconds ? std::to_string(*o.wait_seconds) : "none")
      << " jobs=" << (o.jobs ? std::to_string(*o.jobs) : "none") << "}";
  return out.str();
}

// Only the operand, the two flags and quarantine are set; every other optional stays empty, as in
// a default Options.
Options Opts(std::string dir, bool dry_run = false, bool quiet = false,
             std::optional<std::string> quarantine = std::nullopt) {
  Options options;
  options.config_dir = std::move(dir);
  options.dry_run = dry_run;
  options.quiet = quiet;
  options.quarantine = std::move(quarantine);
  return options;
}

// Only the first line of the usage text. Help cases compare their first line with it, and every
// usage error must contain it as a whole line.
constexpr std::string_view kHelp = "usage: mervanik [-n] [-q] [-j N] [--quarantine DIR] [--min-age SECONDS]";

// The folder operand is expected empty, since --packets stands in its place.
Options Packets(std::string folder, bool dry_run = false) {
  Options options = Opts("", dry_run);
  options.packets = std::move(folder);
  return options;
}

Options Seconds(std::optional<int64_t> min_age, std::optional<int64_t> wait, std::string dir = "") {
  Options options = Opts(std::move(dir));
  options.min_age_seconds = min_age;
  options.wait_seconds = wait;
  return options;
}
Options Jobs(int jobs, bool dry_run = false, std::string dir = "") {
  Options options = Opts(std::move(dir), dry_run);
  options.jobs = jobs;
  return options;
}

// The literals join into the program name, a blank and the build's version, the first line
// expected from -V and --version.
constexpr std::string_view kVersion = "mervanik " MERVANIK_VERSION;

// For kRun only options is compared; for the other actions only first_line, so the unused field
// keeps its default.
struct CommandLineCase {
  std::vector<const char*> words;  // argv[1] onwards
  Action action;
  Options options = {};         // for kRun
  std::string first_line = {};  // for kPrintAndExit and kUsageError
};

TEST(DecideFromCommandLineTest, Table) {
  // These are std::string copies so they can fill first_line and be joined with "\n" in the usage
  // check.
  const std::string help(kHelp), version(kVersion);
  // Rows worth tracing: "--quarantine=A" then "--quarantine B" keeps B, the later one. "007" reads
  // as 7, while "1000000000" is refused and "999999999" accepted. In "-jn" the rest of the group
  // is taken as the number of -j, so the fault names 'n'. "-nh" and "-Vx" print and exit before
  // any later letter is judged, while "-nxh" fails at x before h is reached. "--" followed by "--"
  // makes the second one the operand.
  const CommandLineCase cases[] = {
      // Operands: "//" words dropped, the first one left is the folder, the rest ignored.
      {{}, Action::kRun, Opts("")},
      {{"//x", "C:\\LOMBRAY", "other"}, Action::kRun, Opts("C:\\LOMBRAY")},
      {{"-"}, Action::kRun, Opts("-")},
      // Options anywhere, short ones grouped.
      {{"dir", "-n"}, Action::kRun, Opts("dir", true)},
      {{"-q", "//x", "dir"}, Action::kRun, Opts("dir", false, true)},
      {{"-nq"}, Action::kRun, Opts("", true, true)},
      {{"-qn", "-", "x"}, Action::kRun, Opts("-", true, true)},
      {{"--dry-run", "dir", "--quiet"}, Action::kRun, Opts("dir", true, true)},
      // "--" ends the options; operands after it still drop "//" words.
      {{"--", "-x"}, Action::kRun, Opts("-x")},
      {{"-n", "--", "--help", "-q"}, Action::kRun, Opts("--help", true)},
      {{"--", "--"}, Action::kRun, Opts("--")},
      {{"--", "//x", "dir"}, Action::kRun, Opts("dir")},
      // --quarantine in both forms; its argument is a folder, never the operand.
      {{"--quarantine", "Q", "dir"}, Action::kRun, Opts("dir", false, false, "Q")},
      {{"dir", "--quarantine=Q"}, Action::kRun, Opts("dir", false, false, "Q")},
      {{"--quarantine", "//srv/q"}, Action::kRun, Opts("", false, false, "//srv/q")},
      {{"--quarantine=-q"}, Action::kRun, Opts("", false, false, "-q")},
      {{"--quarantine=A", "--quarantine", "B"}, Action::kRun, Opts("", false, false, "B")},
      // --packets names the packet folder, blanks and all, in place of CONFIG-DIR.
      {{"--packets", "/srv/bbs mail/in"}, Action::kRun, Packets("/srv/bbs mail/in")},
      {{"-n", "--packets=qwk", "//x"}, Action::kRun, Packets("qwk", true)},
      {{"--packets", "qwk", "reader"},
       Action::kUsageError,
       {},
       "mervanik: option '--packets' names the packet folder in place of CONFIG-DIR: give one or the other"},
      {{"--packets"}, Action::kUsageError, {}, "mervanik: option '--packets' needs a folder"},
      {{"--packets", "-q"},
       Action::kUsageError,
       {},
       "mervanik: option '--packets' needs a folder, not '-q' (write ./-q for a folder of that name)"},
      // Numbers of seconds in both forms; the last one given counts.
      {{"--min-age", "0", "dir"}, Action::kRun, Seconds(0, std::nullopt, "dir")},
      {{"--wait=600", "--min-age=3600"}, Action::kRun, Seconds(3600, 600)},
      {{"--wait", "5", "--wait", "007"}, Action::kRun, Seconds(std::nullopt, 7)},
      {{"--min-age", "999999999"}, Action::kRun, Seconds(999999999, std::nullopt)},
      {{"--min-age"}, Action::kUsageError, {}, "mervanik: option '--min-age' needs a number of seconds"},
      {{"--wait="}, Action::kUsageError, {}, "mervanik: option '--wait' needs a number of seconds, not ''"},
      {{"--wait", "-1"}, Action::kUsageError, {}, "mervanik: option '--wait' needs a number of seconds, not '-1'"},
      {{"--min-age", "1e3"},
       Action::kUsageError,
       {},
       "mervanik: option '--min-age' needs a number of seconds, not '1e3'"},
      {{"--min-age", "1000000000"},
       Action::kUsageError,
       {},
       "mervanik: option '--min-age' needs a number of seconds, not '1000000000'"},
      {{"--wait", "--dry-run"},
       Action::kUsageError,
       {},
       "mervanik: option '--wait' needs a number of seconds, not '--dry-run'"},
      // A number of testers, 1 to 256, in every form; -j ends a group of letters.
      {{"--jobs", "4", "dir"}, Action::kRun, Jobs(4, false, "dir")},
      {{"--jobs=1"}, Action::kRun, Jobs(1)},
      {{"-j", "2"}, Action::kRun, Jobs(2)},
      {{"-j256"}, Action::kRun, Jobs(256)},
      {{"-nj3", "dir"}, Action::kRun, Jobs(3, true, "dir")},
      {{"-jn"}, Action::kUsageError, {}, "mervanik: option '--jobs' needs a number from 1 to 256, not 'n'"},
      {{"--jobs", "0"}, Action::kUsageError, {}, "mervanik: option '--jobs' needs a number from 1 to 256, not '0'"},
      {{"-j", "257"}, Action::kUsageError, {}, "mervanik: option '--jobs' needs a number from 1 to 256, not '257'"},
      {{"--jobs=-1"}, Action::kUsageError, {}, "mervanik: option '--jobs' needs a number from 1 to 256, not '-1'"},
      {{"-j"}, Action::kUsageError, {}, "mervanik: option '--jobs' needs a number from 1 to 256, not ''"},
      {{"--jobs", "--dry-run"},
       Action::kUsageError,
       {},
       "mervanik: option '--jobs' needs a number from 1 to 256, not '--dry-run'"},
      // Help and version: the first of them wins, unless a fault comes before.
      {{"-h"}, Action::kPrintAndExit, {}, help},
      {{"dir", "-n", "--help"}, Action::kPrintAndExit, {}, help},
      {{"-nh"}, Action::kPrintAndExit, {}, help},
      {{"--help", "--bogus", "-V"}, Action::kPrintAndExit, {}, help},
      {{"-V"}, Action::kPrintAndExit, {}, version},
      {{"--version", "-h"}, Action::kPrintAndExit, {}, version},
      {{"-Vx"}, Action::kPrintAndExit, {}, version},
      {{"--bogus", "--help"}, Action::kUsageError, {}, "mervanik: unknown option '--bogus'"},
      // Unknown options: no prefixes, no case folding, no values where none belong.
      {{"-x"}, Action::kUsageError, {}, "mervanik: unknown option '-x'"},
      {{"-nxh"}, Action::kUsageError, {}, "mervanik: unknown option '-x'"},
      {{"--dry"}, Action::kUsageError, {}, "mervanik: unknown option '--dry'"},
      {{"--HELP"}, Action::kUsageError, {}, "mervanik: unknown option '--HELP'"},
      {{"---help"}, Action::kUsageError, {}, "mervanik: unknown option '---help'"},
      {{"--bogus=1"}, Action::kUsageError, {}, "mervanik: unknown option '--bogus'"},
      {{"--help=x"}, Action::kUsageError, {}, "mervanik: option '--help' takes no value"},
      {{"--dry-run=1"}, Action::kUsageError, {}, "mervanik: option '--dry-run' takes no value"},
      // Control characters never reach the terminal as they are.
      {{"-\x1b[2J"}, Action::kUsageError, {}, "mervanik: unknown option in '-?[2J'"},
      {{"--\x1b]0;x\x07"}, Action::kUsageError, {}, "mervanik: unknown option '--?]0;x?'"},
      // A missing or empty folder; a forgotten one does not swallow the next option.
      {{"-n", "--quarantine"}, Action::kUsageError, {}, "mervanik: option '--quarantine' needs a folder"},
      {{"--quarantine="}, Action::kUsageError, {}, "mervanik: option '--quarantine' needs a folder, not an empty word"},
      {{"--quarantine", ""},
       Action::kUsageError,
       {},
       "mervanik: option '--quarantine' needs a folder, not an empty word"},
      {{"--quarantine", "--dry-run", "dir"},
       Action::kUsageError,
       {},
       "mervanik: option '--quarantine' needs a folder, not '--dry-run' (write ./--dry-run for a folder of that name)"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Each word is shown in brackets, so an empty or blank word stays visible in a failure
    // message: {"--quarantine", ""} shows as [--quarantine][].
    for (const char* w : c.words) shown += std::string("[") + w + "]";
    const Decision d = Decide(c.words);
    // The decision's text follows, so an unexpected help or fault can be read in the failure
    // output.
    EXPECT_EQ(d.action, c.action) << shown << "\n" << d.text;
    if (c.action == Action::kRun) {
      // For a run, every field must match, and the text must be empty.
      EXPECT_EQ(d.options, c.options) << shown << " gave " << Describe(d.options);
      EXPECT_EQ(d.text, "") << shown;
      continue;
    }
    // Only the first line is compared, so the remaining help and usage lines can change without
    // touching the table.
    EXPECT_EQ(FirstLine(d.text), c.first_line) << shown;
    EXPECT_EQ(d.text.back(), '\n') << shown;
    // The usage lines must follow the fault as whole lines, found by the first help line with a
    // newline on each side.
    if (c.action == Action::kUsageError) {
      // The fault, then the usage lines.
      EXPECT_NE(d.text.find("\n" + help + "\n"), std::string::npos) << shown << "\n" << d.text;
    }
  }
}

TEST(DecideFromCommandLineTest, ReadsNoWordBeyondArgcOrANullWord) {
  // The folder of --quarantine is looked for in the next word: argc bounds it.
  const char* words[] = {"mervanik", "--quarantine", "Q", nullptr};
  // With argc 2 only "--quarantine" counts, so "Q" in argv[2] is never read and the folder is
  // missing.
  EXPECT_EQ(DecideFromCommandLine(2, words).action, Action::kUsageError);
  const char* null_inside[] = {"mervanik", "dir", nullptr, "-x"};
  // The null in argv[2] ends the line although argc is 4, so the "-x" after it never causes an
  // unknown-option fault.
  EXPECT_EQ(DecideFromCommandLine(4, null_inside).options, Opts("dir"));
  // A null argv with a nonzero argc counts as an empty line: a run with default options.
  EXPECT_EQ(DecideFromCommandLine(3, nullptr).options, Opts(""));
}

TEST(DecideFromCommandLineTest, HelpNamesEveryOptionItAcceptsAndEveryExitStatus) {
  // Both texts are fetched once; --bogus gives a usage error, whose text carries the usage lines.
  const std::string help = Decide({"--help"}).text;
  const std::string usage_error = Decide({"--bogus"}).text;
  // Each option the help lists is one the parser takes; the usage lines of an
  // error name it too.
  const struct {
    // in_help is looked for in the --help output, and in_usage in the usage lines that follow a
    // fault.
    std::string_view in_help, in_usage;
    std::vector<const char*> words;
  } options[] = {
      {"-n, --dry-run", "[-n]", {"-n"}},
      {"-n, --dry-run", "[-n]", {"--dry-run"}},
      {"-q, --quiet", "[-q]", {"-q"}},
      {"-q, --quiet", "[-q]", {"--quiet"}},
      {"--quarantine DIR", "[--quarantine DIR]", {"--quarantine", "Q"}},
      {"--packets DIR", "--packets DIR", {"--packets", "Q"}},
      {"--min-age SECONDS", "[--min-age SECONDS]", {"--min-age", "60"}},
      {"--wait SECONDS", "[--wait SECONDS]", {"--wait", "60"}},
      {"-j, --jobs N", "[-j N]", {"-j", "2"}},
      {"-j, --jobs N", "[-j N]", {"--jobs", "2"}},
      {"-h, --help", "-h | --help", {"-h"}},
      {"-h, --help", "-h | --help", {"--help"}},
      {"-V, --version", "-V | --version", {"-V"}},
      {"-V, --version", "-V | --version", {"--version"}},
  };
  for (const auto& o : options) {
    EXPECT_NE(help.find(o.in_help), std::string::npos) << o.in_help;
    EXPECT_NE(usage_error.find(o.in_usage), std::string::npos) << o.in_usage;
    // Help and version words pass this check too, since they give kPrintAndExit rather than a
    // usage error.
    EXPECT_NE(Decide(o.words).action, Action::kUsageError) << o.words.front();
  }
  // Each item begins with a newline and, apart from the last, a two-space indent, so it must start
  // a line of the help. The items are exit statuses 0 to 4, two environment variables and a
  // closing pointer to the manual page.
  for (const std::string_view item : {"\n  0  the whole job", "\n  1  a break", "\n  2  a usage error",
                                      "\n  3  nothing was checked", "\n  4  finished, but something needs a person",
                                      "\n  MERVANIK_DRIVE_X ", "\n  MERVANIK_TESTER ", "\nSee mervanik(1).\n"}) {
    EXPECT_NE(help.find(item), std::string::npos) << item;
  }
  // Readable on an 80-column terminal.
  std::istringstream lines(help + usage_error);
  // getline drops the newline, so each line of both texts may hold at most 79 bytes.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(VersionTest, IsTheProjectVersion) {
  // The build hands the test the same project version it hands the program;
  // a hand-written version in the code would drift from it.
  EXPECT_EQ(Version(), MERVANIK_VERSION);
  // The --version text begins with the program name, a blank and the same Version(), so printed
  // and built versions agree.
  EXPECT_EQ(FirstLine(Decide({"--version"}).text), "mervanik " + Version());
}

}  // namespace
}  // namespace cli
