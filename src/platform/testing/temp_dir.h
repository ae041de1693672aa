// Test support: a fresh temporary folder that is removed with everything in it
// when the scope ends, and a guard that enters a folder and comes back.
#pragma once

#include <string>
#include <string_view>

namespace platform::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string Join(std::string_view relative) const;
  // Writes a file below the folder (creating folders on the way); returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const;
  // Makes a folder below the folder (and those on the way); returns its path.
  std::string MakeDir(std::string_view relative) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Sets or clears the read-only attribute (the owner write bit) of a file.
void SetReadOnly(const std::string& path, bool read_only);

// Makes `dir` the current directory for the life of the guard, with the DOS
// current drive and directory taken from it (the drive table is reloaded).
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
