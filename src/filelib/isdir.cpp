#include "filelib/isdir.h"

#include <optional>
#include <string>
#include <string_view>

#include "filelib/error_recording.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/services.h"

namespace filelib {
namespace {

// The first blank-delimited word of the text, leading blanks skipped.
std::string_view FirstWord(const char* text) {
  std::string_view rest = text == nullptr ? std::string_view() : std::string_view(text);
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  rest.remove_prefix(start);
  return rest.substr(0, rest.find(' '));
}

}  // namespace

bool ISDIR(const char* path) {
  ClearErrorCode();
  const std::string_view word = FirstWord(path);
  // The system refuses to change to an empty path; no call is needed to know it.
  if (word.empty()) {
    RecordRefusal(platform::dos_error::kPathNotFound);
    return false;
  }

  platform::DosServices& dos = platform::TheDos();
  char letter = 0;
  if (const std::optional<int> named = platform::DriveIndexOf(word)) {
    letter = static_cast<char>('A' + *named);
  } else {
    const platform::DosResult drive = dos.CurrentDrive();
    if (!drive.ok()) {
      RecordFailure(drive.error);
      return false;
    }
    letter = static_cast<char>('A' + drive.value);
  }

  std::string directory;
  const platform::DosResult asked = dos.CurrentDir(static_cast<uint8_t>(letter - 'A' + 1), directory);
  // Without the drive's current directory there is nothing to put back; such a
  // drive could not take the change either.
  if (!asked.ok()) {
    RecordFailure(asked.error);
    return false;
  }
  const std::string remembered = std::string(1, letter) + ":\\" + directory;

  const platform::DosResult changed = dos.ChangeDir(word);
  if (!changed.ok()) {
    RecordFailure(changed.error);
    return false;
  }
  dos.ChangeDir(remembered);
  return true;
}

}  // namespace filelib
