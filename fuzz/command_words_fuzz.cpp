// Fuzzes the command runner's words: the argument vector the program is started
// with (ArgumentVector), without starting anything. Input: a separator byte, then fields: options ("N": output to the
// null device, a digit: the start folder of drive_sandbox.h), then the words.
// No word may be split, joined, dropped or interpreted: one element per word, the
// word up to its first NUL, byte for byte unless it is a DOS-name argument, which
// becomes its host path (or stays as it was on an unmapped drive); no NUL at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drive_sandbox.h"
#include "fuzz_input.h"
#include "platform/command_argv.h"
#include "platform/command_runner.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"

namespace {

using fuzz::DriveSandbox;
using fuzz::Shown;

constexpr std::size_t kMostFields = 64;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool HasDriveLetter(std::string_view word) { return word.size() >= 2 && IsLetter(word[0]) && word[1] == ':'; }

// The runner's rule for a DOS name: a "\" anywhere, or a drive letter and a colon first.
bool IsDosName(std::string_view word) { return word.find('\\') != std::string_view::npos || HasDriveLetter(word); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> fields =
      fuzz::Fields(std::string_view(reinterpret_cast<const char*>(data), size), kMostFields);
  if (fields.empty()) return 0;
  platform::Command command;
  int place = 0;
  for (const char c : fields[0]) {
    if (c == 'N') command.output_to_null = true;
    if (c >= '0' && c <= '9') place = c - '0';
  }
  command.words.assign(fields.begin() + 1, fields.end());
  const fuzz::SandboxVisit visit(place, false);
  const DriveSandbox& sandbox = DriveSandbox::Get();

  const std::vector<std::string> argv = platform::ArgumentVector(command);
  FUZZ_CHECK(argv.size() == command.words.size(),
             std::to_string(command.words.size()) + " words became " + std::to_string(argv.size()) + " arguments");
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string_view word = fuzz::UpToNul(command.words[i]);
    const std::string context =
        "word " + std::to_string(i) + " " + Shown(command.words[i]) + " became " + Shown(argv[i]);
    FUZZ_CHECK(argv[i].find('\0') == std::string::npos, context + ": it holds a NUL");
    if (i == 0 || !IsDosName(word)) {
      FUZZ_CHECK(argv[i] == word, context + ": it should pass unchanged");
      continue;
    }
    std::string host_path;
    const uint16_t code = platform::ToHostPath(word, host_path);
    const bool mapped = !HasDriveLetter(word) || sandbox.Folder(word[0]);
    FUZZ_CHECK((code == 0) == mapped && (code == 0 || code == platform::dos_error::kInvalidDrive),
               context + ": translation code " + std::to_string(code));
    FUZZ_CHECK(argv[i] == (code == 0 ? host_path : std::string(word)),
               context + ": expected " + Shown(code == 0 ? host_path : std::string(word)));
    if (code == 0) {
      FUZZ_CHECK(!argv[i].empty() && argv[i][0] == '/', context + ": a host path is absolute");
      if (HasDriveLetter(word)) {
        FUZZ_CHECK(DriveSandbox::Holds(*sandbox.Folder(word[0]), argv[i]), context + ": it left its drive");
      }
    }
  }
  return 0;
}
