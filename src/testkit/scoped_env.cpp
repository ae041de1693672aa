/*
 * Sets environment variables for a scope and puts the old ones back. The constructor snapshots the
 * current values before applying the new ones, and the destructor applies the snapshot the same
 * way. Apply re-reads TZ through tzset, then calls the optional hook with exactly the values it
 * applied.
 */
#include "testkit/scoped_env.h"

#include <stdlib.h>
#include <time.h>

namespace testkit {

namespace {

ScopedEnv::Values Saved(const ScopedEnv::Values& values) {
  ScopedEnv::Values saved;
  for (const auto& [name, value] : values) {
    const char* old = getenv(name.c_str());
    // An unset variable is saved as nullopt, so restoring it removes the variable instead of
    // setting it to empty.
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  return saved;
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value, AfterChange after_change)
    : ScopedEnv(Values{{std::move(name), std::move(value)}}, after_change) {}

ScopedEnv::ScopedEnv(Values values, AfterChange after_change) : saved_(Saved(values)), after_change_(after_change) {
  Apply(values);
}

ScopedEnv::~ScopedEnv() { Apply(saved_); }

void ScopedEnv::Apply(const Values& values) const {
  for (const auto& [name, value] : values) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  tzset();
  if (after_change_) after_change_(values);
}

}  // namespace testkit
