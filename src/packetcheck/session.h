// The session driver: one whole run of Mervanik, from the banner to the end
// of the session record. It reads the reader's "SET1.QZ", refuses a missing
// packet directory, logs to "MERVA.LOG" in the current directory and has every
// "*.qwk" packet checked. Its exit status says whether the run did its whole
// job; when it did not, one line on standard error says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mervanik_version.h"
#include "packetcheck/process_qwk.h"
#include "platform/services.h"

namespace packetcheck {

inline constexpr const char* kVersionLine = "Mervanik " MERVANIK_VERSION;
inline constexpr const char* kPurposeLine = "Checks QWK mail packets and deletes the damaged ones";

// The exit statuses of a run (a break from the keyboard ends it with 1).
inline constexpr int kStatusDone = 0;            // every packet judged (or left for the next run), record written
inline constexpr int kStatusUsage = 2;           // the command line asks for something impossible
inline constexpr int kStatusNothingChecked = 3;  // no configuration, no packet directory, or the log held too long
inline constexpr int kStatusNeedsAPerson = 4;    // finished, but a packet untested or not removed, or the record lost

// How long a run without a terminal on standard output waits for another
// run's lock on the log, unless told otherwise.
inline constexpr int64_t kUnattendedWaitSeconds = 600;

struct RunOptions {
  bool dry_run = false;                                  // test and tell, delete nothing, write no log
  bool quiet = false;                                    // without a terminal, only packets that need a person
  std::optional<std::string> quarantine = std::nullopt;  // move failed packets into this folder (a host path)
  // Check the packets of this folder (a host path) instead of the reader's.
  std::optional<std::string> packets = std::nullopt;
  int64_t min_age_seconds = kDefaultMinAgeSeconds;  // a packet changed more recently is still arriving
  // The longest wait for another run's lock on the log; none given: without
  // limit when standard output is a terminal, else kUnattendedWaitSeconds.
  std::optional<int64_t> wait_seconds = std::nullopt;
  // The tester's exit codes of a packet whose mail may be inside: kept for a person.
  std::vector<int> kept_for_a_person = {};
};

// Runs the session with `config_dir`, the folder of "SET1.QZ" (empty for the
// current folder; unused when `options.packets` names the packet folder), on
// `services` (every one set; the file library's binding must hold the same
// DOS services), and returns the process's exit status.
int MAIN(const std::string& config_dir, const RunOptions& options, const platform::Services& services);

}  // namespace packetcheck
