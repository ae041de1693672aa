/*
 * Installs the scripted archive tester by writing the shell script below as bin/pkunzip in a
 * temporary folder and making it executable, so tests can point at that folder.
 */
#include "support/scripted_tester.h"

#include <filesystem>

namespace platform::testing {

namespace {

// The script matches on its second argument; WAIT polls every 0.1 s up to 300 times, which gives
// the 30 s cap.
constexpr const char* kTester = R"(#!/bin/sh
case $2 in
  *WAIT*) : > "$GO_FILE.started"; i=0; while [ ! -e "$GO_FILE" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done ;;
esac
case $2 in *BAD*) exit 3 ;; esac
exit 0
)";

}  // namespace

std::string InstallScriptedTester(const testkit::TempDir& dir) {
  // owner_all sets the owner's read, write and execute bits and clears the rest, so the script can
  // run.
  std::filesystem::permissions(dir.Write("bin/pkunzip", kTester), std::filesystem::perms::owner_all);
  return dir.Join("bin");
}

}  // namespace platform::testing
