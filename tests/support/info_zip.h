// Test support: packets packed by Info-ZIP's zip, as many mail doors pack
// them; the members come from src/testkit/qwk_packet.h, and the archives that
// other packers make from src/testkit/zip_writer.h.
#pragma once

#include <string>
#include <vector>

#include "testkit/qwk_packet.h"

namespace platform::testing {

// The archive Info-ZIP's zip makes of the members, in order, with `options`
// (a level such as "-0", "-1", "-9", or "-P", "secret"). Reports a test failure
// and returns "" when zip cannot be run or fails.
std::string ZipWithInfoZip(const std::vector<testkit::File>& members, const std::vector<std::string>& options);

}  // namespace platform::testing
