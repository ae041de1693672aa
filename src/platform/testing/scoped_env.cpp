/*
 * Wraps testkit::ScopedEnv with a hook that reloads the drive mapping when any changed name starts
 * with the drive prefix. OnlyDrives builds one value for each letter from A to Z.
 */
#include "platform/testing/scoped_env.h"

#include "platform/dos_names.h"

namespace platform::testing {

namespace {

constexpr std::string_view kDrivePrefix = "MERVANIK_DRIVE_";

void ReloadDrivesWhenMapped(const ScopedEnv::Values& changed) {
  for (const auto& entry : changed) {
    // One reload covers every drive variable, so the loop stops at the first one.
    if (entry.first.compare(0, kDrivePrefix.size(), kDrivePrefix) == 0) {
      ReloadDriveMapping();
      return;
    }
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : testkit::ScopedEnv(std::move(name), std::move(value), ReloadDrivesWhenMapped) {}

ScopedEnv::ScopedEnv(Values values) : testkit::ScopedEnv(std::move(values), ReloadDrivesWhenMapped) {}

ScopedEnv OnlyDrives(const std::vector<std::pair<char, std::string>>& drives) {
  ScopedEnv::Values values;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::optional<std::string> folder;
    for (const auto& [drive, path] : drives) {
      // A letter given twice takes the last path; lowercase letters never match.
      if (drive == letter) folder = path;
    }
    values.emplace_back(std::string(kDrivePrefix) + letter, folder);
  }
  return ScopedEnv(std::move(values));
}

}  // namespace platform::testing
