// Test support: a fresh temporary folder that is removed with everything in it
// when the scope ends (read-only files and folders too), and whole files read
// and looked for. Knows nothing of Mervanik: any test may use it.
#pragma once

#include <string>
#include <string_view>

namespace testkit {

class TempDir {
 public:
  // In the system's temporary folder, or below `parent` (another file
  // system, say). Throws std::runtime_error when no folder can be made.
  TempDir();
  explicit TempDir(const std::string& parent);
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
// True when something, even a dangling link, has that name.
bool FileExists(const std::string& path);
// Sets or clears the read-only attribute (every write bit) of a file.
void SetReadOnly(const std::string& path, bool read_only);

// True when the shell finds `program` on PATH.
bool Installed(const std::string& program);

}  // namespace testkit
