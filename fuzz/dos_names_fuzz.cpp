// Fuzzes the DOS name translation (ToHostPath) with the drive services that share
// its drive table (19h, 3Bh, 47h), in a sandbox of mapped drives (drive_sandbox.h).
// Input: a separator byte, then fields. The first field holds options: a digit
// picks the start folder, "Z" maps drive Z into the sandbox. Each further field is
// a DOS name to translate, or, after a leading ">", one to make current (3Bh).
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "drive_sandbox.h"
#include "fuzz_input.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"

namespace {

using fuzz::DriveSandbox;
using fuzz::Shown;

constexpr std::size_t kMostFields = 24;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Where a name lands, by the mapping rules, worked out without the code under test.
struct Expected {
  char drive = 'Z';
  std::optional<std::string> folder;  // none: the drive is not mapped
  // The folder the path must stay in: the drive's, or "/" for a relative name of
  // the current drive while the host's current directory lies in no drive's folder.
  std::string container;
  bool on_drive = true;  // the path is the drive's folder or below it
  bool current = false;  // the name's drive is the current drive
};

Expected Expect(std::string_view visible) {
  const DriveSandbox& sandbox = DriveSandbox::Get();
  const std::optional<char> cwd_drive = sandbox.DriveOfCurrentDirectory();
  const char current = cwd_drive.value_or('Z');
  Expected e;
  std::string_view rest = visible;
  if (visible.size() >= 2 && IsLetter(visible[0]) && visible[1] == ':') {
    e.drive = Upper(visible[0]);
    rest.remove_prefix(2);
  } else {
    e.drive = current;
  }
  e.current = e.drive == current;
  e.folder = sandbox.Folder(e.drive);
  const bool rooted = !rest.empty() && IsSeparator(rest[0]);
  e.on_drive = cwd_drive || !e.current || rooted;
  e.container = e.on_drive && e.folder ? *e.folder : "/";
  return e;
}

// Absolute, and no empty, "." or ".." component, no NUL, no backslash below `container`.
void CheckTidy(const std::string& path, const std::string& container, const std::string& context) {
  FUZZ_CHECK(DriveSandbox::Holds(container, path),
             context + " left its folder " + Shown(container) + ": " + Shown(path));
  FUZZ_CHECK(path.find('\0') == std::string::npos, context + " holds a NUL: " + Shown(path));
  if (path == "/") return;
  FUZZ_CHECK(path.back() != '/', context + " ends in a separator: " + Shown(path));
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part = std::string_view(path).substr(start, end - start);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..",
               context + " has an untidy component " + Shown(part) + ": " + Shown(path));
    if (start > container.size()) {
      FUZZ_CHECK(part.find('\\') == std::string_view::npos,
                 context + " has a backslash below its folder: " + Shown(path));
    }
    start = end + 1;
  }
}

// The components of a DOS name, either separator, as spelled.
std::set<std::string, std::less<>> NameComponents(std::string_view name) {
  std::set<std::string, std::less<>> parts;
  std::size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    const std::size_t start = i;
    while (i < name.size() && !IsSeparator(name[i])) ++i;
    if (i > start) parts.emplace(name.substr(start, i - start));
  }
  return parts;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A component the name does not spell exactly was found ignoring case, and must
// then be the first such entry of its folder in byte order. Checked inside the
// sandbox only, where nothing else makes or removes entries.
void CheckCaseChoices(const std::string& path, const std::string& container, std::string_view name,
                      const std::string& context) {
  const std::string& root = DriveSandbox::Get().root();
  if (!DriveSandbox::Holds(root, container)) return;
  const auto spelled = NameComponents(name);
  std::string folder = container;
  std::size_t start = container.size() + 1;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(folder.c_str(), resolved) || !DriveSandbox::Holds(root, resolved) ||
        lstat((folder + "/" + part).c_str(), &st) != 0) {
      return;
    }
    if (spelled.find(part) == spelled.end()) {
      for (const std::string& entry : DriveSandbox::Entries(folder)) {
        FUZZ_CHECK(!(entry < part && EqualIgnoringCase(entry, part)),
                   context + " took " + Shown(part) + " where " + Shown(entry) + " comes first: " + Shown(path));
      }
    }
    folder += "/" + part;
    start = end + 1;
  }
}

// The part of `path` below `folder`, written the DOS way: "\" separators, no leading one.
std::string DosBelow(const std::string& folder, const std::string& path) {
  std::string below = path.substr(folder == "/" ? 0 : folder.size());
  while (!below.empty() && below[0] == '/') below.erase(0, 1);
  for (char& c : below) {
    if (c == '/') c = '\\';
  }
  return below;
}

std::string Translate(std::string_view name, uint16_t& code) {
  std::string path;
  code = platform::ToHostPath(name, path);
  return path;
}

// 19h and 47h of the current drive agree with where the host's current directory is.
void CheckCurrentDrive() {
  const DriveSandbox& sandbox = DriveSandbox::Get();
  const std::optional<char> drive = sandbox.DriveOfCurrentDirectory();
  const char letter = drive.value_or('Z');
  FUZZ_CHECK(platform::CurrentDriveNumber() == letter - 'A',
             "19h says drive " + std::to_string(platform::CurrentDriveNumber()) + ", the host's current directory " +
                 Shown(DriveSandbox::CurrentDirectory()) + " is on " + std::string(1, letter));
  std::string reported;
  FUZZ_CHECK(platform::DriveDirectory(0, reported) == 0, "47h fails for the current drive");
  const std::string expected = DosBelow(drive ? *sandbox.Folder(letter) : "/", DriveSandbox::CurrentDirectory());
  FUZZ_CHECK(reported == expected, "47h says " + Shown(reported) + ", expected " + Shown(expected));
}

void CheckTranslation(const std::string& name) {
  const std::string_view visible = fuzz::UpToNul(name);
  const Expected e = Expect(visible);
  const std::string context = "translation of " + Shown(name);
  uint16_t code = 0;
  const std::string path = Translate(name, code);
  if (!e.folder) {
    FUZZ_CHECK(code == platform::dos_error::kInvalidDrive,
               context + " on an unmapped drive gave code " + std::to_string(code));
    return;
  }
  FUZZ_CHECK(code == 0, context + " gave code " + std::to_string(code));
  CheckTidy(path, e.container, context);
  CheckCaseChoices(path, e.container, visible, context);

  uint16_t again_code = 0;
  const std::string again = Translate(name, again_code);
  FUZZ_CHECK(again_code == 0 && again == path, context + " is not repeatable: " + Shown(path) + " then " + Shown(again));

  if (!e.on_drive) return;
  // The path written back as an absolute DOS name on its drive is a fixed point.
  const std::string dos = std::string(1, e.drive) + ":\\" + DosBelow(*e.folder, path);
  const std::string back = Translate(dos, code);
  FUZZ_CHECK(code == 0 && back == path,
             context + " gave " + Shown(path) + ", but " + Shown(dos) + " gives " + Shown(back));
  // On Z at "/", the current drive, a host path is a DOS name of itself.
  const Expected self = Expect(path);
  if (self.drive == 'Z' && *self.folder == "/") {
    const std::string itself = Translate(path, code);
    FUZZ_CHECK(code == 0 && itself == path, "the host path " + Shown(path) + " gives " + Shown(itself));
  }
}

void CheckChangeDirectory(const std::string& name) {
  const std::string_view visible = fuzz::UpToNul(name);
  const Expected e = Expect(visible);
  const std::string context = "3Bh to " + Shown(name);
  const std::string cwd_before = DriveSandbox::CurrentDirectory();
  const uint8_t drive_number = static_cast<uint8_t>(e.drive - 'A' + 1);
  std::string recorded_before;
  const uint16_t recorded_code = platform::DriveDirectory(drive_number, recorded_before);
  uint16_t translated = 0;
  const std::string path = Translate(name, translated);

  const uint16_t code = platform::ChangeDriveDirectory(name);
  if (visible.empty()) {
    FUZZ_CHECK(code == platform::dos_error::kPathNotFound, context + " (empty) gave code " + std::to_string(code));
  } else if (!e.folder) {
    FUZZ_CHECK(code == platform::dos_error::kInvalidDrive, context + " gave code " + std::to_string(code));
  }
  if (code != 0) {
    FUZZ_CHECK(DriveSandbox::CurrentDirectory() == cwd_before, context + " failed but moved the host's directory");
    std::string recorded_after;
    FUZZ_CHECK(platform::DriveDirectory(drive_number, recorded_after) == recorded_code &&
                   recorded_after == recorded_before,
               context + " failed but changed the drive's directory");
    return;
  }
  FUZZ_CHECK(translated == 0, context + " worked on a name that does not translate");
  if (e.current) {
    char resolved[PATH_MAX];
    FUZZ_CHECK(realpath(path.c_str(), resolved) != nullptr, context + " worked, but " + Shown(path) + " is not there");
    FUZZ_CHECK(DriveSandbox::CurrentDirectory() == resolved,
               context + " left the host in " + Shown(DriveSandbox::CurrentDirectory()) + ", not " + Shown(path));
  } else {
    FUZZ_CHECK(DriveSandbox::CurrentDirectory() == cwd_before, context + " on another drive moved the host");
    std::string recorded;
    FUZZ_CHECK(platform::DriveDirectory(drive_number, recorded) == 0, context + ": 47h fails afterwards");
    const std::string expected = DosBelow(*e.folder, path);
    FUZZ_CHECK(recorded == expected, context + ": 47h says " + Shown(recorded) + ", expected " + Shown(expected));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = fuzz::Fields(std::string_view(reinterpret_cast<const char*>(data), size), kMostFields);
  if (fields.empty()) return 0;
  int place = 0;
  bool map_z = false;
  for (const char c : fields[0]) {
    if (c >= '0' && c <= '9') place = c - '0';
    if (c == 'Z' || c == 'z') map_z = true;
  }
  const fuzz::SandboxVisit visit(place, map_z);
  CheckCurrentDrive();
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    if (!field.empty() && field[0] == '>') {
      CheckChangeDirectory(field.substr(1));
      CheckCurrentDrive();
    } else {
      CheckTranslation(field);
    }
  }
  return 0;
}
