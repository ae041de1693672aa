// The packet integrity check: has the archive tester test one packet, deletes
// the packet when the test fails, and writes the packet's lines to the log.
#pragma once

#include <cstdint>
#include <string>

#include "platform/directory_search.h"

namespace packetcheck {

enum class Verdict {
  kPassed,     // the tester exited 0; the packet is kept
  kFailed,     // the tester exited non-zero; the packet was deleted (or that was tried)
  kNotTested,  // the tester did not run to an exit status; the packet is kept
};

// Tests the packet `entry.name` in `packet_dir` (a DOS directory name that is
// used as a prefix, normally ending in "\"). The log handle is used as given,
// even when it is -1; the check shows one console line and no error message.
Verdict PROCESSQWK(const platform::DirEntry& entry, int16_t log_handle, const std::string& packet_dir);

}  // namespace packetcheck
