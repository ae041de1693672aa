// The packet integrity check: has the archive tester test one listed packet,
// deletes (or moves aside) the packet when the test fails, writes the packet's
// lines to the log, and shows the packet's line and verdict on the console.
//
// A verdict belongs to one file: the packet is opened once, read-only, by the
// name the listing gave, and must be the very file listed (device and inode).
// The built-in tester reads that open file; an outside tester, which can only
// open the name, counts only when the name leads to the same unchanged file
// before and after it ran. A packet is judged only once it has finished
// arriving: changed less than the minimum age ago, open for writing elsewhere
// (where the host can tell) or changed during its test, it is left for the
// next run. It is removed only while its name still leads to the file judged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packetcheck/disposal.h"
#include "packetcheck/packet_folder.h"
#include "packetcheck/progress.h"
#include "packetcheck/session_log.h"
#include "platform/directory_search.h"
#include "platform/services.h"

namespace packetcheck {

// What became of a packet in the run: the tester's judgement and what was
// done about it.
enum class PacketFate {
  kPassed,          // the tester exited 0; the packet is kept
  kFailed,          // the tester exited non-zero; the packet was deleted or moved (in a dry run: would be)
  kFailedKept,      // the tester exited non-zero, but the packet could not be deleted or moved
  kKeptForAPerson,  // failed with a code after which its mail may be inside: never deleted (moved, with a
                    // quarantine), for a person to recover
  kNotTested,       // no verdict, and a person should look: the tester could not judge or did not
                    // run, the packet cannot be read, or a file taken aside did not go back under its name
  kLeftForNextRun,  // no verdict yet: still arriving or changing, or replaced or gone meanwhile; kept as it is
};

// The packet changed more recently than this is still arriving.
inline constexpr int64_t kDefaultMinAgeSeconds = 60;

// What PROCESSQWK does besides the test.
struct CheckRules {
  Disposal disposal = {};
  int64_t min_age_seconds = kDefaultMinAgeSeconds;
  // The tester's exit codes after which the mail may be inside although no
  // reader opens the packet as it is (the tester's to say; main hands them in).
  std::vector<int> kept_for_a_person = {};
};

struct PacketResult {
  PacketFate fate = PacketFate::kNotTested;
  // kNotTested, kLeftForNextRun: why, in the words of the log line.
  std::string reason = {};
  // For the operator, when a file did not stay or go as it should: "BAD.QWK
  // was put back as BAD.1.QWK". Empty otherwise.
  std::string attention = {};
};

// Tests the packet `entry` (from a listing of `folder`) in `folder`, which
// must be open, on the DOS services, clock and command runner of `services`.
// The check shows the packet's line and verdict on `progress`, writes its
// lines to `log`, and shows no error message.
PacketResult PROCESSQWK(const platform::DirEntry& entry, SessionLog& log, const PacketFolder& folder,
                        Progress& progress, const CheckRules& rules, const platform::Services& services);

// Tells `runner` of the test PROCESSQWK will have run for each of `entries`,
// in their order, so that a tester may work ahead; a name that no DOS name
// can express is never tested and not told.
void ExpectTests(const std::vector<platform::DirEntry>& entries, const PacketFolder& folder,
                 platform::CommandRunner& runner);

}  // namespace packetcheck
