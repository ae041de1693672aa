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

// One element of a listing, fields in the order the system gives them.
struct DirEntry {
  std::string name;        // file name as stored, without any directory part
  int64_t size = 0;        // bytes
  std::string date;        // "MM/DD/YY", local time of the last change
  std::string time;        // "HH:MM:SS"
  std::string attributes;  // attribute letters: "R" for read-only, else empty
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
