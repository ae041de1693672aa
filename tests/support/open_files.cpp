#include "support/open_files.h"

#include <filesystem>
#include <system_error>

namespace platform::testing {

bool HasOpen(int pid, const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

}  // namespace platform::testing
