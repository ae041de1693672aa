// Test support: the scripted archive tester that end-to-end tests name with
// MERVANIK_TESTER in place of the built-in one. It fails packets with "BAD" in
// their name (exit 3) and passes the rest; for one with "WAIT" it first says it
// has started (the file $GO_FILE.started), then waits, at most 30 s, until the
// file named by $GO_FILE exists.
#pragma once

#include <string>

#include "testkit/temp_dir.h"

namespace platform::testing {

// Writes the tester as bin/pkunzip below `dir`; returns that bin folder.
std::string InstallScriptedTester(const testkit::TempDir& dir);

}  // namespace platform::testing
