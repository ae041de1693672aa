// Test support: testkit::ScopedEnv for the platform's tests. Where a drive
// variable is among those changed, the drive table is reloaded at both ends,
// so the platform sees each change as the program would at start-up.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/scoped_env.h"

namespace platform::testing {

class ScopedEnv : public testkit::ScopedEnv {
 public:
  // nullopt removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  explicit ScopedEnv(Values values);
};

// Exactly these drives mapped: every other MERVANIK_DRIVE_* variable removed.
ScopedEnv OnlyDrives(const std::vector<std::pair<char, std::string>>& drives);

}  // namespace platform::testing
