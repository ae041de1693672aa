/*
 * Builds the argument vector a program receives from a command's words: each word is cut at its
 * first NUL, the program word kept as is, and each other word that looks like a DOS name becomes
 * its host path, or stays as given when it cannot be translated. LikelyArgumentVectors does the
 * same for many commands, but remembers only the last folder translated and appends the final
 * component untranslated.
 */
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

std::vector<std::string> LikelyArgumentVectors::For(const Command& command) {
  std::vector<std::string> arguments;
  arguments.reserve(command.words.size());
  for (size_t i = 0; i < command.words.size(); ++i) {
    const std::string_view word = UpToNul(command.words[i]);
    const size_t last = word.rfind('\\');
    if (i == 0 || !LooksLikeDosName(word) || last == std::string_view::npos) {
      arguments.push_back(i == 0 ? std::string(word) : ArgumentFor(word));
      continue;
    }
    // "\NAME" and "C:\NAME" are in a root, which keeps its separator.
    const bool root = last == 0 || word[last - 1] == ':';
    // "C:\QWK\A.QWK" has last = 6, so the folder is "C:\QWK"; "C:\ROOT.QWK" has last = 2 after
    // ':', so the folder is "C:\".
    const std::string_view folder = word.substr(0, root ? last + 1 : last);
    if (!have_folder_ || folder != folder_) {
      folder_ = std::string(folder);
      have_folder_ = true;
      // A failed folder is kept as empty, so the same folder is not looked up again.
      if (ToHostPath(folder, host_folder_) != 0) host_folder_.clear();
    }
    if (host_folder_.empty()) {
      arguments.push_back(std::string(word));
      continue;
    }
    std::string path = host_folder_;
    // A host root may already end in '/'; this avoids a doubled separator.
    if (!path.ends_with('/')) path += '/';
    path += word.substr(last + 1);
    arguments.push_back(std::move(path));
  }
  return arguments;
}

}  // namespace platform
