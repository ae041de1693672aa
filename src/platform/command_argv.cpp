#include "platform/command_argv.h"

#include <string_view>

#include "platform/dos_names.h"

namespace platform {

namespace {

// A name that cannot be translated goes as it was, so the program reports what it lacks.
std::string ArgumentFor(std::string_view word) {
  if (!LooksLikeDosName(word)) return std::string(word);
  std::string host_path;
  if (ToHostPath(word, host_path) != 0) return std::string(word);
  return host_path;
}

std::string_view UpToNul(const std::string& word) { return std::string_view(word).substr(0, word.find('\0')); }

}  // namespace

std::vector<std::string> ArgumentVector(const Command& command) {
  std::vector<std::string> arguments;
  arguments.reserve(command.words.size());
  for (size_t i = 0; i < command.words.size(); ++i) {
    const std::string_view word = UpToNul(command.words[i]);
    arguments.push_back(i == 0 ? std::string(word) : ArgumentFor(word));
  }
  return arguments;
}

}  // namespace platform
