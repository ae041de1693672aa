// The directory search on the host: one pass over the folder with readdir,
// names matched against the DOS wildcard first, and only the names that match
// looked at with stat (following links), so a large folder costs one stat per hit.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/directory_search.h"
#include "platform/dos_errors.h"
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

// A missing folder is a path not found, whatever the host calls it.
uint16_t FolderErrorCode(int host_errno) {
  const uint16_t code = CodeForErrno(host_errno);
  return code == dos_error::kFileNotFound ? dos_error::kPathNotFound : code;
}

// Opens the host folder for the folder part of a DOS name; null when it cannot
// be searched, with the DOS code that says why in `error`.
DirPtr OpenFolder(const std::string& dos_folder, uint16_t& error) {
  std::string host_folder;
  if ((error = ToHostPath(dos_folder, host_folder)) != 0) return nullptr;
  int fd = open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = FolderErrorCode(errno);
    return nullptr;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    error = FolderErrorCode(errno);
    close(fd);
    return nullptr;
  }
  return DirPtr(dir);
}

// Calls `visit(name, status)` for each normal file of the folder whose name
// matches, in readdir order, until it returns false. Returns 0 when the folder
// was read to its end (or the visit stopped), else the DOS code of the failure.
template <typename Visit>
uint16_t ForEachMatch(DIR* dir, std::string_view pattern, bool with_hidden, Visit&& visit) {
  const int folder_fd = dirfd(dir);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) return errno == 0 ? 0 : FolderErrorCode(errno);
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if ((IsHidden(name) && !with_hidden) || !WildcardMatch(pattern, name) || NeverNormalFile(entry->d_type)) continue;
    struct stat status {};
    if (!StatRegular(folder_fd, entry->d_name, status)) continue;
    if (!visit(name, status)) return 0;
  }
}

DirEntry MakeEntry(std::string_view name, const struct stat& status) {
  DirEntry entry;
  entry.name = std::string(name);
  entry.size = static_cast<int64_t>(status.st_size);
  entry.changed_at = static_cast<int64_t>(status.st_mtime);
  if ((status.st_mode & S_IWUSR) == 0) entry.attributes.push_back('R');
  entry.nameable = IsNameableHostName(name);
  entry.device = static_cast<uint64_t>(status.st_dev);
  entry.inode = static_cast<uint64_t>(status.st_ino);
  return entry;
}

class PosixDirectorySearchImpl : public DirectorySearch {
 public:
  bool Exists(std::string_view name) override {
    DosNameParts parts = Split(name);
    if (parts.last.empty() || IsHidden(parts.last)) return false;
    uint16_t error = 0;
    DirPtr dir = OpenFolder(parts.folder, error);
    if (!dir) return false;
    // A plain name stored exactly as given needs no pass over the folder.
    if (!HasWildcards(parts.last)) {
      struct stat status {};
      if (StatRegular(dirfd(dir.get()), std::string(parts.last).c_str(), status)) return true;
    }
    bool found = false;
    ForEachMatch(dir.get(), parts.last, false, [&](std::string_view, const struct stat&) {
      found = true;
      return false;
    });
    return found;
  }

  Listing List(std::string_view pattern, uint8_t attributes) override {
    Listing listing;
    DosNameParts parts = Split(pattern);
    if (parts.last.empty()) return listing;
    DirPtr dir = OpenFolder(parts.folder, listing.error);
    if (!dir) return listing;
    const bool with_hidden = (attributes & kWithHiddenFiles) != 0;
    listing.error =
        ForEachMatch(dir.get(), parts.last, with_hidden, [&](std::string_view name, const struct stat& status) {
          listing.entries.push_back(MakeEntry(name, status));
          return true;
        });
    return listing;
  }
};

}  // namespace

DirectorySearch& PosixDirectorySearch() {
  static PosixDirectorySearchImpl search;
  return search;
}

DirectorySearch& TheDirectorySearch() {
  if (DirectorySearch* installed = InstalledServices().directory) return *installed;
  FallBackToPosix("directory search");
  return PosixDirectorySearch();
}

}  // namespace platform
