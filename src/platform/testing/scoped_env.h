// Test support: environment variables set (or removed) for the life of a scope,
// the process's own values put back after. Where a drive variable is among
// them the drive table is reloaded at both ends, and TZ is read again, so the
// platform sees each change as the program would at start-up.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

class ScopedEnv {
 public:
  using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;

  // nullopt removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  explicit ScopedEnv(Values values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const Values& values) const;
  Values saved_;
};

// Exactly these drives mapped: every other MERVANIK_DRIVE_* variable removed.
ScopedEnv OnlyDrives(const std::vector<std::pair<char, std::string>>& drives);

}  // namespace platform::testing
