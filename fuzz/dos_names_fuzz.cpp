// Fuzzes the DOS name translation (ToHostPath) with the drive services that share
// its drive table (19h, 3Bh, 47h) and with the directory search, in a sandbox of
// mapped drives (drive_sandbox.h). One name, one file: a name built from a
// listing or from a current directory resolves back to the very file it came from.
// Input: a separator byte, then fields. The first field holds options: a digit
// picks the start folder, "Z" maps drive Z into the sandbox. Each further field is
// a DOS name to translate; after a leading ">", one to make current (3Bh); after
// a leading "+", a host file name to make in c/LIST, which is then listed.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "drive_sandbox.h"
#include "fuzz_input.h"
#include "platform/directory_search.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/services.h"

namespace {

using fuzz::DriveSandbox;
using fuzz::Shown;

constexpr std::size_t kMostFields = 24;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The DOS state as the rules make it, worked out without the code under test:
// the current drive and directory come from the host's current directory at
// the start, when a DOS name can express it; every other drive is at its root.
struct Model {
  char current = 'Z';
  bool nameable = false;
  std::string start;                // the host's current directory at the start
  std::map<char, std::string> dir;  // host path of a drive's recorded directory
};

Model& TheModel() {
  static Model model;
  return model;
}

void StartModel() {
  const DriveSandbox& sandbox = DriveSandbox::Get();
  Model& model = TheModel();
  model = Model{};
  model.start = DriveSandbox::CurrentDirectory();
  if (const std::optional<char> drive = sandbox.DriveOfCurrentDirectory()) {
    const std::string folder = *sandbox.Folder(*drive);
    const std::string below = model.start.substr(folder == "/" ? 0 : folder.size());
    if (below.find('\\') == std::string::npos) {
      model.current = *drive;
      model.nameable = true;
      model.dir[*drive] = model.start;
    }
  }
}

std::string ModelDir(char drive) {
  const Model& model = TheModel();
  const auto found = model.dir.find(drive);
  return found != model.dir.end() ? found->second : DriveSandbox::Get().Folder(drive).value_or("/");
}

// Where a name lands, by the mapping rules.
struct Expected {
  char drive = 'Z';
  std::optional<std::string> folder;  // none: the drive is not mapped
  std::string container;              // the folder the path must stay in: the drive's
};

Expected Expect(std::string_view visible) {
  Expected e;
  if (visible.size() >= 2 && IsLetter(visible[0]) && visible[1] == ':') {
    e.drive = Upper(visible[0]);
  } else {
    e.drive = TheModel().current;
  }
  e.folder = DriveSandbox::Get().Folder(e.drive);
  e.container = e.folder.value_or("/");
  return e;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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

// 19h and 47h answer the modelled state, the host's current directory never
// moves, and the current directory written as a DOS name is the very folder.
void CheckCurrentDrive() {
  const Model& model = TheModel();
  FUZZ_CHECK(DriveSandbox::CurrentDirectory() == model.start,
             "the host's current directory moved to " + Shown(DriveSandbox::CurrentDirectory()));
  FUZZ_CHECK(platform::UnnameableStartingFolder().has_value() == !model.nameable,
             "the start folder " + Shown(model.start) + (model.nameable ? " is" : " is not") +
                 " a DOS name, the platform says otherwise");
  FUZZ_CHECK(platform::CurrentDriveNumber() == model.current - 'A', "19h says drive " +
                                                                        std::to_string(platform::CurrentDriveNumber()) +
                                                                        ", expected " + std::string(1, model.current));
  std::string reported;
  FUZZ_CHECK(platform::DriveDirectory(0, reported) == 0, "47h fails for the current drive");
  const std::string here = ModelDir(model.current);
  const std::string expected = DosBelow(*DriveSandbox::Get().Folder(model.current), here);
  FUZZ_CHECK(reported == expected, "47h says " + Shown(reported) + ", expected " + Shown(expected));
  for (const std::string& name : {std::string(1, model.current) + ":\\" + reported, std::string(".")}) {
    std::string path;
    FUZZ_CHECK(platform::ToHostPath(name, path) == 0 && SameFile(path, here),
               "the current directory as " + Shown(name) + " gives " + Shown(path) + ", not " + Shown(here));
  }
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
  FUZZ_CHECK(again_code == 0 && again == path,
             context + " is not repeatable: " + Shown(path) + " then " + Shown(again));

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
  std::string recorded_after;
  const uint16_t after_code = platform::DriveDirectory(drive_number, recorded_after);
  if (code != 0) {
    FUZZ_CHECK(after_code == recorded_code && recorded_after == recorded_before,
               context + " failed but changed the drive's directory");
    return;
  }
  FUZZ_CHECK(translated == 0, context + " worked on a name that does not translate");
  struct stat st;
  FUZZ_CHECK(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode),
             context + " worked, but " + Shown(path) + " is no folder");
  const std::string expected = DosBelow(*e.folder, path);
  FUZZ_CHECK(after_code == 0 && recorded_after == expected,
             context + ": 47h says " + Shown(recorded_after) + ", expected " + Shown(expected));
  TheModel().dir[e.drive] = path;
}

// A host file name made in c/LIST: the listing names it, and its name put after
// the folder's DOS name reaches that file and no other; a name that no DOS name
// can express is marked so.
void CheckListing(const std::string& host_name) {
  const std::string name(fuzz::UpToNul(host_name).substr(0, 200));
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
  const std::string host_path = DriveSandbox::Get().ListFolder() + "/" + name;
  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  close(fd);
  bool listed = false;
  for (const platform::DirEntry& entry : platform::PosixDirectorySearch().List("C:\\LIST\\*").entries) {
    const bool expressible = entry.name.find('\\') == std::string::npos;
    FUZZ_CHECK(entry.nameable == expressible,
               "the listing marks " + Shown(entry.name) + (entry.nameable ? " nameable" : " unnameable"));
    listed = listed || entry.name == name;
    if (!entry.nameable) continue;
    std::string path;
    const std::string dos = "C:\\LIST\\" + entry.name;
    FUZZ_CHECK(platform::ToHostPath(dos, path) == 0, Shown(dos) + " does not translate");
    const std::string listed_path = DriveSandbox::Get().ListFolder() + "/" + entry.name;
    FUZZ_CHECK(path == listed_path && SameFile(path, listed_path),
               "the listed " + Shown(entry.name) + " as " + Shown(dos) + " reaches " + Shown(path));
  }
  FUZZ_CHECK(listed || name[0] == '.', "the listing lacks " + Shown(name));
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
  StartModel();
  CheckCurrentDrive();
  for (std::size_t i = 1; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    if (!field.empty() && field[0] == '>') {
      CheckChangeDirectory(field.substr(1));
      CheckCurrentDrive();
    } else if (!field.empty() && field[0] == '+') {
      CheckListing(field.substr(1));
    } else {
      CheckTranslation(field);
    }
  }
  return 0;
}
