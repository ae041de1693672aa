// A DosServices for tests: passes every call to a real implementation (by
// default the POSIX one, so tests work on real files in a temporary folder),
// counts the calls of each kind, and fails chosen calls with a chosen DOS code.
// A failure it makes is what ExtendedError() then reports, with the class,
// action and locus of that code's record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_services.h"

namespace platform::testing {

enum class DosCall {
  kOpen,
  kCreate,
  kClose,
  kRead,
  kWrite,
  kDelete,
  kSeek,
  kChangeDir,
  kCurrentDir,
  kCurrentDrive,
  kVersion,
  kExtendedError,
  kCreateNew,
  kLock,
  kCommit,
  kHandleInfo,
  kOpenFolder,
  kOpenEntry,
  kEntryInfo,
  kRenameEntry,
  kDeleteEntry,
  kSetFileState,
};
inline constexpr int kDosCallKinds = 22;

class FakeDosServices : public DosServices {
 public:
  FakeDosServices();
  // To wrap another fake, pass it as a DosServices&: a fake is never copied.
  explicit FakeDosServices(DosServices& real);
  FakeDosServices(const FakeDosServices&) = delete;
  FakeDosServices& operator=(const FakeDosServices&) = delete;

  // Fails the next `times` calls of one kind with `code` (times < 0: all of them).
  void Fail(DosCall call, uint16_t code, int times = -1);
  // Fails the n-th call of any kind (1 for the first call made) with `code`.
  void FailNthCall(int n, uint16_t code);
  // Makes Version() report this major version.
  void SetVersion(uint8_t major) { version_ = major; }
  // Runs `action` at the start of every call, before it is counted: with the
  // call's kind and its number among all calls (1 for the first). For tests in
  // which other processes change the files between the program's calls.
  void BeforeEachCall(std::function<void(DosCall call, int n)> action) { before_each_call_ = std::move(action); }

  int Count(DosCall call) const { return counts_[static_cast<int>(call)]; }
  int TotalCalls() const { return total_; }
  const std::vector<DosCall>& Calls() const { return calls_; }
  void ResetCounts();

  DosResult Open(std::string_view name, uint8_t mode) override;
  DosResult Create(std::string_view name, uint16_t attribute) override;
  DosResult CreateNew(std::string_view name, uint16_t attribute) override;
  DosResult Lock(int16_t handle) override;
  DosResult Commit(int16_t handle) override;
  DosResult Close(int16_t handle) override;
  DosResult Read(int16_t handle, void* buffer, uint16_t count) override;
  DosResult Write(int16_t handle, const void* data, uint16_t count) override;
  DosResult Delete(std::string_view name) override;
  DosResult Seek(int16_t handle, int32_t offset, uint8_t origin) override;
  DosResult ChangeDir(std::string_view name) override;
  DosResult CurrentDir(uint8_t drive, std::string& path) override;
  DosResult CurrentDrive() override;
  DosResult Version() override;
  DosErrorRecord ExtendedError() override;
  DosResult HandleInfo(int16_t handle, FileInfo& info) override;
  DosResult SetFileState(int16_t handle, const FileInfo& info) override;
  DosResult OpenFolder(std::string_view folder) override;
  DosResult OpenEntry(int16_t folder, std::string_view entry, uint8_t mode, FileInfo& info) override;
  DosResult EntryInfo(int16_t folder, std::string_view entry, FileInfo& info) override;
  DosResult RenameEntry(int16_t folder, std::string_view entry, int16_t to_folder, std::string_view to_entry) override;
  DosResult DeleteEntry(int16_t folder, std::string_view entry) override;

 private:
  // Counts the call; returns the code to fail it with, if it is to fail.
  std::optional<uint16_t> Enter(DosCall call);

  DosServices& real_;
  std::array<int, kDosCallKinds> counts_{};
  std::array<int, kDosCallKinds> fail_times_{};
  std::array<uint16_t, kDosCallKinds> fail_code_{};
  int fail_nth_ = 0;
  uint16_t fail_nth_code_ = 0;
  int total_ = 0;
  std::vector<DosCall> calls_;
  std::optional<uint8_t> version_;
  std::optional<DosErrorRecord> injected_;  // set by a failure this fake made
  std::function<void(DosCall, int)> before_each_call_;
};

}  // namespace platform::testing
