// The system's directory search in DOS terms: an existence test and a listing
// for a DOS name whose last component may hold the wildcards "*" and "?".
// Only normal files count (regular, not hidden); folders, devices, pipes and
// broken links never do. A folder that cannot be searched lists nothing.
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
};

class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // True when a search for `name` finds at least one normal file.
  virtual bool Exists(std::string_view name) = 0;
  // The matching normal files in the order the host returns them; nothing is sorted.
  virtual std::vector<DirEntry> List(std::string_view pattern) = 0;
};

}  // namespace platform
