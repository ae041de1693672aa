// The session driver: one whole run of Mervanik, from the banner to the end
// of the session record. It reads the reader's "SET1.QZ", refuses a missing
// packet directory, logs to "MERVA.LOG" in the current directory and has every
// "*.qwk" packet checked. Every path of its own returns exit status 0.
#pragma once

#include <string>

#ifndef MERVANIK_VERSION
#error "MERVANIK_VERSION must come from the build (the project version)"
#endif

namespace packetcheck {

inline constexpr const char* kVersionLine = "Mervanik " MERVANIK_VERSION;
inline constexpr const char* kPurposeLine = "Checks QWK mail packets and deletes the damaged ones";

// Runs the session with `config_dir`, the folder of "SET1.QZ" (empty for the
// current folder), and returns the process's exit status.
int MAIN(const std::string& config_dir);

}  // namespace packetcheck
