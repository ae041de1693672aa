/*
 * Looks in /proc for the files a process holds open, and repeats a check until it holds or time
 * runs out. Tests use these to act while the program is at a given step.
 */
#include "support/open_files.h"

#include <filesystem>
#include <system_error>
#include <thread>

namespace platform::testing {

bool HasOpen(int pid, const std::string& path) {
  std::error_code ec;
  // The error_code forms turn a vanished process or an unreadable link into a plain false; the
  // link text is compared as it is, so `path` must be absolute and resolved.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (std::filesystem::read_symlink(entry.path(), ec) == path) return true;
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // zero timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace platform::testing
