// Test support: environment variables set (or removed) for the life of a
// scope, the process's own values put back after; TZ is read again at both
// ends. A library whose state follows the environment passes a function that
// reads it again, run after each change with the variables changed.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class ScopedEnv {
 public:
  using Values = std::vector<std::pair<std::string, std::optional<std::string>>>;
  using AfterChange = void (*)(const Values& changed);

  // nullopt removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value, AfterChange after_change = nullptr);
  explicit ScopedEnv(Values values, AfterChange after_change = nullptr);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const Values& values) const;
  Values saved_;
  AfterChange after_change_;
};

}  // namespace testkit
