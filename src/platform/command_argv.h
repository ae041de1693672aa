// The argument vector a command runner hands to the program: one element per
// word, in order. Words are never split, joined, dropped or interpreted; only
// argument words that are DOS names become host paths. Pure apart from the
// drive table and directory lookups of the DOS name translation.
#pragma once

#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace platform {

// The program's arguments, argv[0] first (the program word, never translated).
// A program sees each argument as a C string, so a word counts only up to its
// first NUL byte, for the DOS-name test as well; no element holds a NUL. An
// argument word that is a DOS name becomes its host path; one whose drive is not
// mapped, and every other word, goes unchanged.
std::vector<std::string> ArgumentVector(const Command& command);

// The argument vectors of many commands whose DOS names share folders, for
// work done ahead of the commands: each folder is translated once, and the
// name's last component put after it as given. So a name whose case differs
// on the host, or a folder changed meanwhile, may lead elsewhere or nowhere:
// whoever opens such a path must check that it has the file it means. The
// commands themselves run with ArgumentVector's exact translation.
class LikelyArgumentVectors {
 public:
  std::vector<std::string> For(const Command& command);

 private:
  std::string folder_;       // the last DOS folder translated
  std::string host_folder_;  // its host path; empty when it has none
  bool have_folder_ = false;
};

}  // namespace platform
