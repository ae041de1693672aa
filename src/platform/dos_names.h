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

// The drive services behind DOS functions 19h, 3Bh and 47h, which share the
// per-drive state with ToHostPath.

// 19h: the current drive, 0 = A.
uint8_t CurrentDriveNumber();
// 3Bh: makes `dos_name` the current directory of its drive. On the current drive
// the host's current directory changes; on another drive the folder is checked
// and recorded, and neither the host's current directory nor the current drive
// changes. Returns 0 or a DOS code (kPathNotFound for an empty name).
uint16_t ChangeDriveDirectory(std::string_view dos_name);
// 47h: the current directory of a drive (1 = A, 0 = current) relative to its
// root, with "\" separators, no drive and no leading "\" (empty for the root).
// Returns 0 or a DOS code (kInvalidDrive for an unmapped drive).
uint16_t DriveDirectory(uint8_t drive, std::string& path);

}  // namespace platform
