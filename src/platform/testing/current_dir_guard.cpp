#include "platform/testing/current_dir_guard.h"

#include <filesystem>

#include "platform/dos_names.h"

namespace platform::testing {

namespace fs = std::filesystem;

// The DOS current drive and directories follow the host's current directory
// only when the drive table is loaded, so each move reloads it.
CurrentDirGuard::CurrentDirGuard(const std::string& dir) : saved_(fs::current_path().string()) {
  fs::current_path(dir);
  ReloadDriveMapping();
}

CurrentDirGuard::~CurrentDirGuard() {
  std::error_code ec;
  fs::current_path(saved_, ec);
  ReloadDriveMapping();
}

}  // namespace platform::testing
