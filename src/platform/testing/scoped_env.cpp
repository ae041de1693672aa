#include "platform/testing/scoped_env.h"

#include <stdlib.h>
#include <time.h>

#include "platform/dos_names.h"

namespace platform::testing {

namespace {

constexpr std::string_view kDrivePrefix = "MERVANIK_DRIVE_";

ScopedEnv::Values Saved(const ScopedEnv::Values& values) {
  ScopedEnv::Values saved;
  for (const auto& [name, value] : values) {
    const char* old = getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  return saved;
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : ScopedEnv(Values{{std::move(name), std::move(value)}}) {}

ScopedEnv::ScopedEnv(Values values) : saved_(Saved(values)) { Apply(values); }

ScopedEnv::~ScopedEnv() { Apply(saved_); }

void ScopedEnv::Apply(const Values& values) const {
  bool drives = false;
  for (const auto& [name, value] : values) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
    drives = drives || name.compare(0, kDrivePrefix.size(), kDrivePrefix) == 0;
  }
  if (drives) ReloadDriveMapping();
  tzset();
}

ScopedEnv OnlyDrives(const std::vector<std::pair<char, std::string>>& drives) {
  ScopedEnv::Values values;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> folder;
    for (const auto& [drive, path] : drives) {
      if (drive == letter) folder = path;
    }
    values.emplace_back(std::string(kDrivePrefix) + letter, folder);
  }
  return ScopedEnv(std::move(values));
}

}  // namespace platform::testing
