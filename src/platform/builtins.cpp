// The runner's table of built-ins, and the choice between a built-in and the
// outside program the environment may name in its place.
#include <cstdlib>
#include <map>
#include <string>

#include "platform/command_runner.h"

namespace platform {

namespace {

struct Registered {
  std::string override_variable;
  Builtin builtin;
  Prepare prepare;
};

std::map<std::string, Registered>& Table() {
  static std::map<std::string, Registered> table;
  return table;
}

}  // namespace

void RegisterBuiltin(const std::string& name, const std::string& override_variable, Builtin builtin, Prepare prepare) {
  Table()[name] = Registered{override_variable, std::move(builtin), std::move(prepare)};
}

BuiltinChoice ChooseProgram(const std::string& program_word) {
  const auto found = Table().find(program_word);
  if (found == Table().end()) return {nullptr, nullptr, program_word};
  const char* outside = std::getenv(found->second.override_variable.c_str());
  if (outside != nullptr && *outside != '\0') return {nullptr, nullptr, outside};
  const Registered& registered = found->second;
  return {&registered.builtin, registered.prepare ? &registered.prepare : nullptr, std::string()};
}

}  // namespace platform
