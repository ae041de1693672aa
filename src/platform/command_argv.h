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

}  // namespace platform
