// mervanik: checks the QWK mail packets of an offline mail reader and deletes
// the damaged ones. The operand is the folder of the reader's "SET1.QZ"; the
// options and the usage are cli_options'. Help, version and usage errors end
// the process before any console exists.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "cli_options.h"
#include "packetcheck/session.h"
#include "platform/break_signals.h"
#include "platform/command_runner.h"
#include "platform/dos_names.h"
#include "platform/processors.h"
#include "platform/services.h"
#include "platform/standard_descriptors.h"
#include "tester/pkunzip_command.h"
#include "tester/tester_pool.h"
#include "tester/verdict.h"

namespace {

// How many packets each tester may test ahead of the one shown: enough that
// the run seldom waits for small packets, few enough that a verdict found
// ahead is seldom stale.
constexpr int kAheadPerJob = 8;

}  // namespace

int main(int argc, char** argv) {
  const platform::ClosedAtStart closed = platform::OpenClosedStandardDescriptors();
  // A log or a quarantine copy past the file-size limit is reported, not fatal.
  platform::IgnoreFileSizeSignal();
  const cli::Decision decision = cli::DecideFromCommandLine(argc, argv);
  if (decision.action == cli::Action::kPrintAndExit) {
    // The help or the version was asked for: put into the null device that
    // stands in for a closed standard output, or lost on a full disk, it has
    // not been given, and a script that asked must not take it as given.
    if (closed.output) {
      std::fputs("mervanik: standard output is closed\n", stderr);
      return 1;
    }
    if (std::fputs(decision.text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fputs("mervanik: standard output cannot be written\n", stderr);
      return 1;
    }
    return 0;
  }
  if (decision.action == cli::Action::kUsageError) {
    std::fputs(decision.text.c_str(), stderr);
    return packetcheck::kStatusUsage;
  }
  // Relative names (MERVA.LOG among them) are taken from the DOS current
  // directory; a folder that no DOS name can express would send them elsewhere.
  if (const std::optional<platform::UnnameableFolder> folder = platform::UnnameableStartingFolder()) {
    std::fprintf(
        stderr,
        "mervanik: the current folder %s cannot be named as a DOS path (%s); run Mervanik from another folder\n",
        folder->path.empty() ? "(unknown)" : folder->path.c_str(), folder->why.c_str());
    return packetcheck::kStatusNothingChecked;
  }
  const cli::Options& options = decision.options;
  // With more than one job, the built-in tester works ahead on a pool; the
  // run still shows, logs and removes each packet in turn on this thread.
  const int jobs = options.jobs.value_or(std::min(platform::UsableProcessors(), cli::kMostJobs));
  // A break may end the process from within the run (exit, not a return):
  // the testers are stopped and waited for before anything else is taken down.
  static std::optional<tester::TesterPool> pool;
  if (jobs > 1) {
    const platform::BreakSource& breaks = platform::ProcessBreaks();
    pool.emplace(jobs, static_cast<size_t>(kAheadPerJob * jobs), [&breaks] { return breaks.Pending(); });
    std::atexit([] { pool.reset(); });
  }
  tester::TesterPool* const testers = pool ? &*pool : nullptr;
  platform::Prepare prepare;
  if (testers != nullptr) {
    prepare = [testers](const platform::ExpectedCall& call) {
      tester::ExpectPkunzip(call.words, call.arguments, *testers);
    };
  }
  platform::RegisterBuiltin(
      "pkunzip", "MERVANIK_TESTER",
      [testers](const platform::BuiltinCall& call) {
        tester::CommandResult result = tester::PkunzipCommand(
            call.arguments, call.file_descriptor, [&breaks = call.breaks] { return breaks.Pending(); }, testers);
        return platform::BuiltinResult{result.status, std::move(result.reason)};
      },
      std::move(prepare));
  // The session is handed the host's services; the file library, whose
  // procedures reach them through the global binding, gets the same ones.
  const platform::Services services = platform::PosixServices();
  const platform::ScopedServices file_library_services(services);
  return packetcheck::MAIN(options.config_dir,
                           {.dry_run = options.dry_run,
                            .quiet = options.quiet,
                            .quarantine = options.quarantine,
                            .packets = options.packets,
                            .min_age_seconds = options.min_age_seconds.value_or(packetcheck::kDefaultMinAgeSeconds),
                            .wait_seconds = options.wait_seconds,
                            .kept_for_a_person = {std::begin(tester::exit_code::kKeptForAPerson),
                                                  std::end(tester::exit_code::kKeptForAPerson)}},
                           services);
}
