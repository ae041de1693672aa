// DOS names to host paths: the one home of the drive mapping, the current drive,
// the per-drive current directories and the case-insensitive lookup.
// Drive X is the host folder in MERVANIK_DRIVE_X; Z is "/" unless mapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Translates a DOS name into a host path. Returns 0, or kInvalidDrive for an
// unmapped drive letter. A component that does not exist is kept as given, so
// the host call that follows reports what is missing.
uint16_t ToHostPath(std::string_view dos_name, std::string& host_path);

// True for a word that a command runner should treat as a DOS name: it holds
// a "\" or starts with a drive letter and a colon.
bool LooksLikeDosName(std::string_view word);

// Re-reads the MERVANIK_DRIVE_* variables and forgets every drive's recorded
// current directory. For tests that change the mapping.
void ReloadDriveMapping();

}  // namespace platform
