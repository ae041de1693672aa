/*
 * Builds one temporary folder tree under TMPDIR (or /tmp) whose subfolders stand for DOS drives,
 * points the drive environment variables at them, and removes the tree when the process exits
 * normally. Get() builds the single instance on first use. Begin() then sets Z, empties the list
 * folder, enters a start folder and reloads the platform mapping; End() returns to the starting
 * folder, so each Begin() needs a matching End(). Folder() and DriveOfCurrentDirectory() repeat
 * the letters the constructor sets, so both must change together.
 */
#include "drive_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/dos_names.h"

namespace fuzz {
namespace {

// Begin() joins an entry to root_ and enters it, so each entry must name a folder the constructor
// makes, or the chdir aborts. The backslashes are part of one folder's name, not parent steps on
// the host.
constexpr std::array<const char*, DriveSandbox::kPlaces> kPlaceFolders = {
    "c", "c/QWK", "c/QWK/IN", "d/sub", "outside", "z", "", "c/Dir With Space", "c/x\\..\\QWK",
};

// Aborting makes the fuzzer record a crash instead of running on in a half-built tree.
[[noreturn]] void Die(const char* what, const std::string& path) {
  std::perror((std::string(what) + " " + path).c_str());
  std::abort();
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) Die("mkdir", path);
}

void MakeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Die("create", path);
  close(fd);
}

void MakeLink(const char* target, const std::string& path) {
  if (symlink(target, path.c_str()) != 0) Die("symlink", path);
}

// A nonzero return from remove() stops the nftw walk.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

std::string& RootToRemove() {
  static std::string root;
  return root;
}

void RemoveSandbox() {
  if (RootToRemove().empty()) return;
  // Leaves the tree before deleting it, since the current folder may lie inside it; if the chdir
  // fails, nothing is removed.
  if (chdir("/") != 0) return;
  // FTW_DEPTH visits a folder's contents before the folder itself, so each folder is empty when it
  // is removed. FTW_PHYS keeps the walk from following the link to "/" or the self-link.
  nftw(RootToRemove().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

DriveSandbox& DriveSandbox::Get() {
  static DriveSandbox sandbox;
  return sandbox;
}

DriveSandbox::DriveSandbox() {
  home_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home_ < 0) Die("open", ".");
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mervanik-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) Die("mkdtemp", pattern);
  char resolved[PATH_MAX];
  // realpath resolves links in the temporary path, so root_ matches what getcwd reports later and
  // Holds() can compare the two as text.
  if (!realpath(pattern.c_str(), resolved)) Die("realpath", pattern);
  root_ = resolved;
  RootToRemove() = root_;
  std::atexit(RemoveSandbox);

  // Parents come before their children, because MakeDir creates only the last folder of a path.
  for (const char* dir : {"c", "c/QWK", "c/QWK/IN", "c/LOMBRAY", "c/Dir With Space", "c/x\\..\\QWK", "c/LIST", "d",
                          "d/sub", "z", "outside"}) {
    MakeDir(root_ + "/" + dir);
  }
  for (const char* file : {"c/QWK/MAIL.QWK", "c/QWK/mail.qwk", "c/QWK/Mixed.Qwk", "c/QWK/IN/NEW.QWK",
                           "c/LOMBRAY/SET1.QZ", "c/Dir With Space/a b.qwk", "d/sub/FILE", "z/ZFILE", "outside/o"}) {
    MakeFile(root_ + "/" + file);
  }
  MakeLink("/", root_ + "/c/QWK/out");
  // A relative link that names itself, so resolving it loops.
  MakeLink("loop", root_ + "/c/QWK/loop");

  // Only the sandbox's drives are mapped, whatever the environment held.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    unsetenv((std::string("MERVANIK_DRIVE_") + letter).c_str());
  }
  // Spelled untidily on purpose: the mapping must settle on the same folders.
  setenv("MERVANIK_DRIVE_C", (root_ + "/c").c_str(), 1);
  // The extra slashes must still name the folder that Folder('D') reports.
  setenv("MERVANIK_DRIVE_D", (root_ + "//d/").c_str(), 1);
  setenv("MERVANIK_DRIVE_E", (root_ + "/c/./QWK/IN").c_str(), 1);
  setenv("MERVANIK_DRIVE_F", (root_ + "/missing").c_str(), 1);
}

void DriveSandbox::Begin(int place, bool map_z) {
  map_z_ = map_z;
  if (map_z) {
    setenv("MERVANIK_DRIVE_Z", (root_ + "/z").c_str(), 1);
  } else {
    unsetenv("MERVANIK_DRIVE_Z");
  }
  // Clears files left in c/LIST by the previous input; unlink leaves subfolders in place.
  for (const std::string& name : Entries(ListFolder())) unlink((ListFolder() + "/" + name).c_str());
  // A negative place is converted to size_t first, so it wraps around before the modulo.
  const std::string folder = root_ + "/" + kPlaceFolders[static_cast<size_t>(place) % kPlaces];
  if (chdir(folder.c_str()) != 0) Die("chdir", folder);
  // Must come after the chdir and the Z setting, because the reload reads both the environment and
  // the current directory.
  platform::ReloadDriveMapping();
}

void DriveSandbox::End() {
  if (fchdir(home_) != 0) Die("fchdir", "to the starting folder");
}

std::optional<std::string> DriveSandbox::Folder(char letter) const {
  switch (letter) {
    case 'C':
    case 'c': return root_ + "/c";
    case 'D':
    case 'd': return root_ + "/d";
    case 'E':
    case 'e': return root_ + "/c/QWK/IN";
    case 'F':
    case 'f': return root_ + "/missing";
    case 'Z':
    case 'z': return map_z_ ? root_ + "/z" : "/";
    default: return std::nullopt;
  }
}

std::optional<char> DriveSandbox::DriveOfCurrentDirectory() const {
  const std::string cwd = CurrentDirectory();
  std::optional<char> best;
  size_t best_length = 0;
  for (const char letter : {'C', 'D', 'E', 'F', 'Z'}) {
    const std::string folder = *Folder(letter);
    // Longest folder wins. In c/QWK/IN both C and E hold the path, and E's folder is longer. With
    // Z unmapped, "/" holds every absolute path, so Z is the fallback. At equal length the earlier
    // letter stays.
    if (Holds(folder, cwd) && (!best || folder.size() > best_length)) {
      best = letter;
      best_length = folder.size();
    }
  }
  return best;
}

std::string DriveSandbox::CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) Die("getcwd", "");
  return buffer;
}

std::vector<std::string> DriveSandbox::Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

bool DriveSandbox::Holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  // For example, "/r/c" holds "/r/c" and "/r/c/QWK" but not "/r/cc", because the byte after the
  // prefix must be '/' or there must be none.
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace fuzz
