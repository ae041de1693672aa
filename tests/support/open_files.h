// Test support: whether a running program has a file open, read from /proc,
// so that a test can act at the moment the program works on that file.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace platform::testing {

// True when the process `pid` has a descriptor open on `path` (an absolute,
// resolved path).
bool HasOpen(int pid, const std::string& path);

// Polls `condition` every few milliseconds until it holds; false when it has
// not by the timeout.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace platform::testing
