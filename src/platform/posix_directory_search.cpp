// The directory search on the host: one pass over the folder with readdir,
// names matched against the DOS wildcard first, and only the names that match
// looked at with stat (following links), so a large folder costs one stat per hit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/directory_search.h"
#include "platform/dos_names.h"
#include "platform/services.h"
#include "platform/wildcard.h"

namespace platform {

namespace {

struct DosNameParts {
  std::string folder;     // the DOS name of the folder to search
  std::string_view last;  // the last component: the wildcard pattern
};

// Splits at the last separator, or after "X:" when there is none. A folder part
// that names no folder of its own ("" or "X:") is that drive's current directory.
DosNameParts Split(std::string_view dos_name) {
  size_t separator = dos_name.find_last_of("\\/");
  if (separator != std::string_view::npos) {
    return {std::string(dos_name.substr(0, separator + 1)), dos_name.substr(separator + 1)};
  }
  if (DriveIndexOf(dos_name)) return {std::string(dos_name.substr(0, 2)) + ".", dos_name.substr(2)};
  return {".", dos_name};
}

bool IsHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Types that readdir can tell apart without a stat and that are never normal files.
bool NeverNormalFile(unsigned char type) {
  return type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// stat of `name` inside the open folder, following links; true for a regular file.
bool StatRegular(int folder_fd, const char* name, struct stat& status) {
  return fstatat(folder_fd, name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// Opens the host folder for the folder part of a DOS name; null when it cannot be searched.
DirPtr OpenFolder(const std::string& dos_folder) {
  std::string host_folder;
  if (ToHostPath(dos_folder, host_folder) != 0) return nullptr;
  int fd = open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return nullptr;
  }
  return DirPtr(dir);
}

// Calls `visit(name, status)` for each normal file of the folder whose name
// matches, in readdir order, until it returns false.
template <typename Visit>
void ForEachMatch(DIR* dir, std::string_view pattern, Visit&& visit) {
  const int folder_fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (IsHidden(name) || !WildcardMatch(pattern, name) || NeverNormalFile(entry->d_type)) continue;
    struct stat status {};
    if (!StatRegular(folder_fd, entry->d_name, status)) continue;
    if (!visit(name, status)) return;
  }
}

DirEntry MakeEntry(std::string_view name, const struct stat& status) {
  DirEntry entry;
  entry.name = std::string(name);
  entry.size = static_cast<int64_t>(status.st_size);
  entry.changed_at = static_cast<int64_t>(status.st_mtime);
  if ((status.st_mode & S_IWUSR) == 0) entry.attributes.push_back('R');
  entry.nameable = IsNameableHostName(name);
  return entry;
}

class PosixDirectorySearchImpl : public DirectorySearch {
 public:
  bool Exists(std::string_view name) override {
    DosNameParts parts = Split(name);
    if (parts.last.empty() || IsHidden(parts.last)) return false;
    DirPtr dir = OpenFolder(parts.folder);
    if (!dir) return false;
    // A plain name stored exactly as given needs no pass over the folder.
    if (!HasWildcards(parts.last)) {
      struct stat status {};
      if (StatRegular(dirfd(dir.get()), std::string(parts.last).c_str(), status)) return true;
    }
    bool found = false;
    ForEachMatch(dir.get(), parts.last, [&](std::string_view, const struct stat&) {
      found = true;
      return false;
    });
    return found;
  }

  std::vector<DirEntry> List(std::string_view pattern) override {
    std::vector<DirEntry> entries;
    DosNameParts parts = Split(pattern);
    if (parts.last.empty()) return entries;
    DirPtr dir = OpenFolder(parts.folder);
    if (!dir) return entries;
    ForEachMatch(dir.get(), parts.last, [&](std::string_view name, const struct stat& status) {
      entries.push_back(MakeEntry(name, status));
      return true;
    });
    return entries;
  }
};

}  // namespace

DirectorySearch& PosixDirectorySearch() {
  static PosixDirectorySearchImpl search;
  return search;
}

DirectorySearch& Directory() {
  DirectorySearch* installed = InstalledServices().directory;
  return installed ? *installed : PosixDirectorySearch();
}

}  // namespace platform
