// DOS names to host paths. The drive table (each letter's host folder, its
// current directory, and the current drive) lives here alone; 19h, 3Bh and 47h
// read and change it through the functions of dos_names.h.
//
// The table is the platform's own state, taken from the host's current
// directory when it is loaded: a change of directory checks the folder and
// records it, and never moves the host's current directory, so a change and a
// change back always leave everything as it was.
#include "platform/dos_names.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_errors.h"

namespace platform {

namespace {

constexpr int kDrives = 26;
constexpr int kDriveZ = 25;

using Components = std::vector<std::string>;

struct DriveTable {
  bool loaded = false;
  std::array<std::optional<std::string>, kDrives> folder;  // absolute, no trailing "/" except for "/"
  std::array<Components, kDrives> current_dir;             // below the folder
  int current_drive = kDriveZ;
  std::string starting_folder;  // the host's current directory when loaded ("" when unknown)
  std::string unnameable_why;   // empty when the starting folder is a drive's current directory
};

DriveTable& Table() {
  static DriveTable table;
  return table;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Components of a DOS name (either separator) or of a host path ("/" only);
// a run of separators counts as one.
Components Split(std::string_view text, bool dos_separators) {
  auto separates = [dos_separators](char c) { return c == '/' || (dos_separators && c == '\\'); };
  Components parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separates(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !separates(text[i])) ++i;
    if (i > start) parts.emplace_back(text.substr(start, i - start));
  }
  return parts;
}

std::optional<std::string> HostCwd() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return std::nullopt;
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// The folder as an absolute path with symbolic links resolved, so that it can be
// compared with getcwd(); a folder that does not exist (yet) is only tidied.
std::string NormalizeFolder(const std::string& value) {
  char resolved[PATH_MAX];
  if (realpath(value.c_str(), resolved)) return resolved;
  std::string base;
  if (value.empty() || value[0] != '/') base = HostCwd().value_or("");
  std::string out;
  for (const std::string& part : Split(base + "/" + value, false)) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool FolderHolds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The current drive and its directory, from the host's current directory: the
// mapped drive whose folder holds it (longest folder wins). A current directory
// in no drive's folder, one with a "\" in a component, or one that cannot be
// read leaves the current drive at Z's root and the starting folder unnameable.
// The drive whose folder holds the absolute host path (the longest folder
// wins), or -1.
int DriveHolding(const DriveTable& table, const std::string& path) {
  size_t best_length = 0;
  int best = -1;
  for (int d = 0; d < kDrives; ++d) {
    const std::optional<std::string>& folder = table.folder[d];
    if (folder && FolderHolds(*folder, path) && (best < 0 || folder->size() > best_length)) {
      best = d;
      best_length = folder->size();
    }
  }
  return best;
}

// The components of an absolute host path below its drive's folder.
Components BelowDriveFolder(const DriveTable& table, int drive, const std::string& path) {
  const std::string& folder = *table.folder[drive];
  return Split(std::string_view(path).substr(folder == "/" ? 0 : folder.size()), false);
}

void DeriveCurrentPlace(DriveTable& table) {
  table.current_drive = kDriveZ;
  table.unnameable_why = "it cannot be read: it may have been removed";
  std::optional<std::string> cwd = HostCwd();
  table.starting_folder = cwd.value_or("");
  if (!cwd) return;
  const int best = DriveHolding(table, *cwd);
  table.unnameable_why = "it lies in no mapped drive's folder";
  if (best < 0) return;
  Components dir = BelowDriveFolder(table, best, *cwd);
  table.unnameable_why = "a name in it holds a backslash";
  for (const std::string& part : dir) {
    if (!IsNameableHostName(part)) return;
  }
  table.current_drive = best;
  table.current_dir[best] = std::move(dir);
  table.unnameable_why.clear();
}

DriveTable& LoadedTable() {
  DriveTable& table = Table();
  if (table.loaded) return table;
  for (int d = 0; d < kDrives; ++d) {
    std::string variable = "MERVANIK_DRIVE_";
    variable += static_cast<char>('A' + d);
    const char* value = getenv(variable.c_str());
    if (value && *value) {
      table.folder[d] = NormalizeFolder(value);
    } else {
      table.folder[d] = d == kDriveZ ? std::optional<std::string>("/") : std::nullopt;
    }
    table.current_dir[d].clear();
  }
  DeriveCurrentPlace(table);
  table.loaded = true;
  return table;
}

// The first entry of `folder`, in byte order, equal to `name` ignoring ASCII case.
std::optional<std::string> FindIgnoringCase(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (EqualIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) {
      best = std::string(candidate);
    }
  }
  closedir(dir);
  return best;
}

std::string HostChild(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// A DOS name taken apart: its drive, its components below the drive's folder,
// and the host path.
struct Resolved {
  int drive = kDriveZ;
  Components dir;
  std::string host_path;
};

uint16_t Resolve(std::string_view dos_name, Resolved& out) {
  const DriveTable& table = LoadedTable();
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  out = Resolved{};
  std::string_view rest = dos_name;
  if (std::optional<int> drive = DriveIndexOf(dos_name)) {
    out.drive = *drive;
    rest.remove_prefix(2);
  } else {
    out.drive = table.current_drive;
  }
  const std::optional<std::string>& folder = table.folder[out.drive];
  if (!folder) return dos_error::kInvalidDrive;

  Components parts;
  size_t known = 0;  // leading components taken from a current directory: they exist as spelled
  if (rest.empty() || !IsSeparator(rest[0])) {
    parts = table.current_dir[out.drive];
    known = parts.size();
  }
  for (std::string& part : Split(rest, true)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      if (known > parts.size()) known = parts.size();
      continue;
    }
    parts.push_back(std::move(part));
  }

  std::string path = *folder;
  bool missing = false;  // nothing below a missing component can exist: the rest stays as given
  for (size_t i = 0; i < parts.size(); ++i) {
    struct stat st;
    std::string candidate = HostChild(path, parts[i]);
    if (i >= known && !missing && lstat(candidate.c_str(), &st) != 0) {
      if (std::optional<std::string> match = FindIgnoringCase(path, parts[i])) {
        parts[i] = *match;
        candidate = HostChild(path, parts[i]);
      } else {
        missing = true;
      }
    }
    path = std::move(candidate);
  }
  out.dir = std::move(parts);
  out.host_path = std::move(path);
  return 0;
}

std::string JoinDos(const Components& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += '\\';
    text += part;
  }
  return text;
}

}  // namespace

std::optional<int> DriveIndexOf(std::string_view dos_name) {
  if (dos_name.size() >= 2 && IsAsciiLetter(dos_name[0]) && dos_name[1] == ':') {
    return AsciiUpper(dos_name[0]) - 'A';
  }
  return std::nullopt;
}

bool IsNameableHostName(std::string_view host_name) {
  return !host_name.empty() && host_name != "." && host_name != ".." && host_name.find('\\') == std::string_view::npos;
}

uint16_t ToHostPath(std::string_view dos_name, std::string& host_path) {
  Resolved resolved;
  uint16_t error = Resolve(dos_name, resolved);
  if (error == 0) host_path = std::move(resolved.host_path);
  return error;
}

bool LooksLikeDosName(std::string_view word) {
  return word.find('\\') != std::string_view::npos || DriveIndexOf(word).has_value();
}

void ReloadDriveMapping() {
  Table().loaded = false;
  LoadedTable();
}

std::optional<UnnameableFolder> UnnameableStartingFolder() {
  const DriveTable& table = LoadedTable();
  if (table.unnameable_why.empty()) return std::nullopt;
  return UnnameableFolder{table.starting_folder, table.unnameable_why};
}

std::optional<std::string> DosNameOfHostPath(std::string_view host_path, bool folder) {
  const DriveTable& table = LoadedTable();
  if (host_path.empty()) return std::nullopt;
  std::string path(host_path);
  if (path.front() != '/') {
    if (table.starting_folder.empty()) return std::nullopt;
    path = table.starting_folder + "/" + path;
  }
  // Links resolved where the path exists, as the drives' own folders are.
  path = NormalizeFolder(path);
  const int drive = DriveHolding(table, path);
  if (drive < 0) return std::nullopt;
  const Components parts = BelowDriveFolder(table, drive, path);
  std::string name = std::string(1, static_cast<char>('A' + drive)) + ":\\";
  for (const std::string& part : parts) {
    if (!IsNameableHostName(part)) return std::nullopt;
    name += part + "\\";
  }
  if (!folder && !parts.empty()) name.pop_back();
  return name;
}

std::string HostPathOf(std::string_view dos_name) {
  std::string path;
  if (ToHostPath(dos_name, path) != 0) return std::string(dos_name);
  return path;
}

uint8_t CurrentDriveNumber() { return static_cast<uint8_t>(LoadedTable().current_drive); }

uint16_t ChangeDriveDirectory(std::string_view dos_name) {
  if (dos_name.substr(0, dos_name.find('\0')).empty()) return dos_error::kPathNotFound;
  Resolved resolved;
  if (uint16_t error = Resolve(dos_name, resolved)) return error;
  struct stat st;
  if (stat(resolved.host_path.c_str(), &st) != 0) {
    uint16_t code = CodeForErrno(errno);
    return code == dos_error::kFileNotFound ? dos_error::kPathNotFound : code;
  }
  if (!S_ISDIR(st.st_mode)) return dos_error::kPathNotFound;
  Table().current_dir[resolved.drive] = std::move(resolved.dir);
  return 0;
}

uint16_t DriveDirectory(uint8_t drive, std::string& path) {
  const DriveTable& table = LoadedTable();
  int index = drive == 0 ? table.current_drive : drive - 1;
  if (index >= kDrives || !table.folder[index]) return dos_error::kInvalidDrive;
  path = JoinDos(table.current_dir[index]);
  return 0;
}

}  // namespace platform
