#include "packetcheck/quarantine.h"

#include <vector>

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "filelib/owned_handle.h"
#include "platform/dos_errors.h"

namespace packetcheck {
namespace {

constexpr uint16_t kBlock = 32768;

// A copy made under a name that was free: closed and removed again when its
// owner goes, unless it was kept.
class NewCopy {
 public:
  NewCopy() = default;
  ~NewCopy() {
    if (!made_ || kept_) return;
    file_.Close();  // before it is removed
    filelib::FERASE(name_.c_str());
  }
  NewCopy(const NewCopy&) = delete;
  NewCopy& operator=(const NewCopy&) = delete;

  // Creates the file `name`, which must not exist; false when it could not be
  // made (the library's error state says why: kFileExists when it is there).
  bool Create(const std::string& name) {
    file_ = filelib::OwnedHandle(filelib::FCREATENEW(name.c_str()));
    made_ = file_.get() >= 0;
    if (made_) name_ = name;
    return made_;
  }
  int16_t handle() const { return file_.get(); }
  // Closes the copy; false when the close failed.
  bool Close() { return file_.Close(); }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  filelib::OwnedHandle file_;
  bool made_ = false;
  bool kept_ = false;
};

// Copies the file open at `source` into `copy`, made as the new file `to` (a
// DOS name that must not exist), with its time of last change and permissions
// where the file system keeps them, and commits and closes it. Returns 0, or
// the DOS code that stopped it; a copy made halfway goes with its owner.
uint16_t CopyToNewFile(platform::DosServices& dos, int16_t source, const std::string& to, NewCopy& copy) {
  platform::FileInfo state;
  if (const platform::DosResult info = dos.HandleInfo(source, state); !info.ok()) return info.error;
  if (filelib::FSEEK(source, 0, 0) != 0) return filelib::FERRCODE();
  if (!copy.Create(to)) return filelib::FERRCODE();
  std::vector<char> buffer(kBlock);
  for (;;) {
    const uint16_t got = filelib::FREAD(source, buffer.data(), kBlock);
    if (got == 0) {
      if (filelib::FERRCODE() != 0) return filelib::FERRCODE();
      break;
    }
    if (filelib::FWRITE(copy.handle(), std::string_view(buffer.data(), got)) != got) {
      // A short count without an error is a full disk.
      return filelib::FERRCODE() != 0 ? filelib::FERRCODE() : platform::dos_error::kGeneralFailure;
    }
  }
  // A file system without the host's times or permissions (FAT) still takes the copy.
  dos.SetFileState(copy.handle(), state);
  if (!filelib::FCOMMIT(copy.handle())) return filelib::FERRCODE();
  if (!copy.Close()) return filelib::FERRCODE();
  return 0;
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
      NewCopy copy;
      code = CopyToNewFile(dos, handle, prefix + target, copy);
      if (code == 0) {
        const platform::DosResult deleted = dos.DeleteEntry(folder, entry);
        // Two copies would be worse than none moved: the packet stays, and its copy goes.
        if (!deleted.ok()) return deleted.error;
        copy.Keep();
        return 0;
      }
    }
    if (code != platform::dos_error::kFileExists) return code;
  }
  return platform::dos_error::kFileExists;
}

}  // namespace packetcheck
