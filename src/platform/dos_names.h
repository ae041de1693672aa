// DOS names to host paths: the one home of the drive mapping, the current drive,
// the per-drive current directories, drive letters and the case-insensitive
// lookup. Drive X is the host folder in MERVANIK_DRIVE_X; Z is "/" unless mapped.
// One name, one file: a DOS name resolves to exactly one host path, and a name
// built from a listing or a current directory resolves back to where it came
// from; host names that no DOS name can express are told apart here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Translates a DOS name into a host path. Returns 0, or kInvalidDrive for an
// unmapped drive letter. A component that does not exist is kept as given, so
// the host call that follows reports what is missing.
uint16_t ToHostPath(std::string_view dos_name, std::string& host_path);

// The drive a DOS name starts with ("c:" or "C:" gives 2), or none.
std::optional<int> DriveIndexOf(std::string_view dos_name);

// True when a host file or folder name can be written as one component of a
// DOS name and read back as itself: not empty, not "." or "..", and no "\".
bool IsNameableHostName(std::string_view host_name);

// True for a word that a command runner should treat as a DOS name: it holds
// a "\" or starts with a drive letter and a colon.
bool LooksLikeDosName(std::string_view word);

// Re-reads the MERVANIK_DRIVE_* variables, forgets every drive's recorded
// current directory and takes the current drive and its directory from the
// host's current directory again. For tests that change the mapping or move.
void ReloadDriveMapping();

// The host's current directory at start-up when no DOS name can express it,
// with why: it lies in no drive's folder, a component holds a "\", or it
// cannot be read (removed while in use; `path` is then empty). Nothing when
// it is a drive's current directory.
struct UnnameableFolder {
  std::string path;
  std::string why;  // "it lies in no mapped drive's folder", ...
};
std::optional<UnnameableFolder> UnnameableStartingFolder();

// The DOS name of a host folder or file (relative paths from the host's
// current folder at start-up; a folder gets its final "\"): the mapped
// drive whose folder holds it (longest folder wins) and its components as
// they are, so that the name leads back to exactly that path. Nothing when no
// drive holds it or a component holds a "\".
std::optional<std::string> DosNameOfHostPath(std::string_view host_path, bool folder);

// The host path a DOS name stands for, for messages to the host's user; the
// name itself when it has none (an unmapped drive).
std::string HostPathOf(std::string_view dos_name);

// The drive services behind DOS functions 19h, 3Bh and 47h, which share the
// per-drive state with ToHostPath.

// 19h: the current drive, 0 = A.
uint8_t CurrentDriveNumber();
// 3Bh: makes `dos_name` the current directory of its drive: the folder is
// checked and recorded; neither the host's current directory nor the current
// drive changes. Returns 0 or a DOS code (kPathNotFound for an empty name).
uint16_t ChangeDriveDirectory(std::string_view dos_name);
// 47h: the current directory of a drive (1 = A, 0 = current) relative to its
// root, with "\" separators, no drive and no leading "\" (empty for the root).
// Returns 0 or a DOS code (kInvalidDrive for an unmapped drive).
uint16_t DriveDirectory(uint8_t drive, std::string& path);

}  // namespace platform
