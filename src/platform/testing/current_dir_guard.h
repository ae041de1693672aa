// Test support: a guard that makes a folder the current directory for its
// life, with the DOS current drive and directory taken from it, and comes back.
#pragma once

#include <string>

namespace platform::testing {

// The drive table is reloaded at both ends.
class CurrentDirGuard {
 public:
  explicit CurrentDirGuard(const std::string& dir);
  ~CurrentDirGuard();
  CurrentDirGuard(const CurrentDirGuard&) = delete;
  CurrentDirGuard& operator=(const CurrentDirGuard&) = delete;

 private:
  std::string saved_;
};

}  // namespace platform::testing
