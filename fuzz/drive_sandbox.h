// A temporary folder with DOS drives mapped into it through MERVANIK_DRIVE_*, for
// the harnesses that translate names. Made on first use, removed at exit. C: is
// c/ (case twins, a link out to "/", a link loop, a folder whose name holds a
// backslash, an emptied c/LIST for listings), D: is d/, E: is c/QWK/IN (a drive
// inside another), F: a folder that does not exist, Z: z/ or the host's "/".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fuzz {

class DriveSandbox {
 public:
  // The number of start folders that Begin() knows.
  static constexpr int kPlaces = 9;

  static DriveSandbox& Get();

  // Maps Z to z/ (or leaves it the host's "/"), empties c/LIST, enters start
  // folder `place` (taken modulo kPlaces) and re-reads the mapping, which also
  // takes the current drive and directory from there and forgets every other
  // drive's. Aborts when the folder cannot be entered.
  void Begin(int place, bool map_z);
  // Goes back to the folder the process started in: libFuzzer names its corpus
  // files relative to it.
  void End();

  const std::string& root() const { return root_; }
  // The host folder of c/LIST, where a harness makes files to list.
  std::string ListFolder() const { return root_ + "/c/LIST"; }
  // The host folder of a drive letter (any case) under the mapping in force.
  std::optional<std::string> Folder(char letter) const;
  // The drive whose folder holds the host's current directory (longest folder
  // wins), as an upper-case letter; none when it lies in no drive's folder.
  std::optional<char> DriveOfCurrentDirectory() const;

  static std::string CurrentDirectory();
  // The names in a folder, without "." and ".."; none when it cannot be read.
  static std::vector<std::string> Entries(const std::string& folder);
  // True when `path` is `folder` or lies below it, compared as text.
  static bool Holds(const std::string& folder, const std::string& path);

 private:
  DriveSandbox();

  std::string root_;
  int home_ = -1;  // the starting folder, open
  bool map_z_ = false;
};

// Begin() for the life of one input, End() when it is over.
class SandboxVisit {
 public:
  SandboxVisit(int place, bool map_z) { DriveSandbox::Get().Begin(place, map_z); }
  ~SandboxVisit() { DriveSandbox::Get().End(); }
  SandboxVisit(const SandboxVisit&) = delete;
  SandboxVisit& operator=(const SandboxVisit&) = delete;
};

}  // namespace fuzz
