#include "packetcheck/quarantine.h"

#include <vector>

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "filelib/owned_handle.h"
#include "platform/dos_errors.h"

namespace packetcheck {
namespace {

constexpr uint16_t kBlock = 32768;

// Copies the file open at `source` into the new file `to` (a DOS name that
// must not exist), with its time of last change and permissions where the
// file system keeps them, and commits it. Returns 0, or the DOS code that
// stopped it; a half-made copy is removed.
uint16_t CopyToNewFile(platform::DosServices& dos, int16_t source, const std::string& to) {
  platform::FileInfo state;
  if (const platform::DosResult info = dos.HandleInfo(source, state); !info.ok()) return info.error;
  if (filelib::FSEEK(source, 0, 0) != 0) return filelib::FERRCODE();
  const int16_t target = filelib::FCREATENEW(to.c_str());
  if (target < 0) return filelib::FERRCODE();
  std::vector<char> buffer(kBlock);
  uint16_t failure = 0;
  for (;;) {
    const uint16_t got = filelib::FREAD(source, buffer.data(), kBlock);
    if (got == 0) {
      failure = filelib::FERRCODE();
      break;
    }
    if (filelib::FWRITE(target, std::string_view(buffer.data(), got)) != got) {
      // A short count without an error is a full disk.
      failure = filelib::FERRCODE() != 0 ? filelib::FERRCODE() : platform::dos_error::kGeneralFailure;
      break;
    }
  }
  // A file system without the host's times or permissions (FAT) still takes the copy.
  if (failure == 0) dos.SetFileState(target, state);
  if (failure == 0 && !filelib::FCOMMIT(target)) failure = filelib::FERRCODE();
  if (!filelib::FCLOSE(target) && failure == 0) failure = filelib::FERRCODE();
  if (failure != 0) filelib::FERASE(to.c_str());
  return failure;
}

}  // namespace

std::string QuarantineName(const std::string& name, int attempt) {
  if (attempt == 0) return name;
  const std::size_t dot = name.find_last_of('.');
  const std::string number = "." + std::to_string(attempt);
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

uint16_t MoveIntoQuarantine(platform::DosServices& dos, int16_t folder, const std::string& entry,
                            const std::string& name, const std::string& quarantine, int16_t handle) {
  const platform::DosResult opened = dos.OpenFolder(quarantine);
  if (!opened.ok()) return opened.error;
  const filelib::OwnedHandle into(static_cast<int16_t>(opened.value));
  const bool has_separator = !quarantine.empty() && (quarantine.back() == '\\' || quarantine.back() == '/');
  const std::string prefix = has_separator ? quarantine : quarantine + "\\";
  for (int attempt = 0; attempt < kMostNameAttempts; ++attempt) {
    const std::string target = QuarantineName(name, attempt);
    const platform::DosResult renamed = dos.RenameEntry(folder, entry, into.get(), target);
    if (renamed.ok()) return 0;
    uint16_t code = renamed.error;
    if (code == platform::dos_error::kNotSameDevice) {
      code = CopyToNewFile(dos, handle, prefix + target);
      if (code == 0) {
        const platform::DosResult deleted = dos.DeleteEntry(folder, entry);
        if (deleted.ok()) return 0;
        // Two copies would be worse than none moved: the packet stays.
        filelib::FERASE((prefix + target).c_str());
        return deleted.error;
      }
    }
    if (code != platform::dos_error::kFileExists) return code;
  }
  return platform::dos_error::kFileExists;
}

}  // namespace packetcheck
