// The packet integrity check: has the archive tester test one packet, deletes
// (or moves aside) the packet when the test fails, writes the packet's lines to
// the log, and shows the packet's line and verdict on the console.
#pragma once

#include <string>

#include "packetcheck/session_log.h"
#include "platform/directory_search.h"

namespace packetcheck {

enum class Verdict {
  kPassed,      // the tester exited 0; the packet is kept
  kFailed,      // the tester exited non-zero; the packet was deleted or moved (in a dry run: would be)
  kFailedKept,  // the tester exited non-zero, but the packet could not be deleted or moved
  kNotTested,   // the tester did not run to an exit status (or the name reaches no file); the packet is kept
};

// What becomes of a packet that fails its test.
struct Disposal {
  enum class Kind {
    kDelete,  // deleted
    kMove,    // moved into `folder`, never over a file there
    kKeep,    // kept: a dry run, which only says what it would do
  };
  Kind kind = Kind::kDelete;
  std::string folder;  // kMove: the DOS name of the folder
};

// Tests the packet `entry.name` in `packet_dir` (a DOS directory name that is
// used as a prefix, normally ending in "\"). The check shows the packet's
// console line and verdict, writes its lines to `log`, and shows no error message.
Verdict PROCESSQWK(const platform::DirEntry& entry, SessionLog& log, const std::string& packet_dir,
                   const Disposal& disposal = {});

}  // namespace packetcheck
