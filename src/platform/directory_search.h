// The system's directory search in DOS terms: an existence test and a listing
// for a DOS name whose last component may hold the wildcards "*" and "?".
// Only normal files count (regular, and not hidden unless asked for); folders,
// devices, pipes and broken links never do. A folder that cannot be searched
// is an error of the listing, never an empty list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One element of a listing, fields in the order the system gives them. The
// time of last change stays a host time until someone asks for it in local
// time (ToLocalMoment in clock.h).
struct DirEntry {
  std::string name;        // file name as stored, without any directory part
  int64_t size = 0;        // bytes
  int64_t changed_at = 0;  // last change, seconds since 1970-01-01 UTC
  std::string attributes;  // attribute letters: "R" for read-only, else empty
  // False when no DOS name can express the host name (it holds a "\"): such a
  // file cannot be reached through the packet directory and its name.
  bool nameable = true;
  // Which file the entry leads to (a link: the file it leads to), so that what
  // is acted on later can be checked to be the very file listed.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// What a search found. Only "no more files" ends a search well: any other
// failure, at its start or part-way, is kept with what was found before it.
struct Listing {
  std::vector<DirEntry> entries;
  uint16_t error = 0;  // 0, or the DOS code that stopped the search (kPathNotFound, kAccessDenied, ...)
  bool ok() const { return error == 0; }
};

// The search attribute: hidden files count too (their names begin with ".").
inline constexpr uint8_t kWithHiddenFiles = 0x02;

class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // True when a search for `name` finds at least one normal file.
  virtual bool Exists(std::string_view name) = 0;
  // The matching normal files in the order the host returns them; nothing is
  // sorted. `attributes` may add kWithHiddenFiles.
  virtual Listing List(std::string_view pattern, uint8_t attributes = 0) = 0;
};

}  // namespace platform
