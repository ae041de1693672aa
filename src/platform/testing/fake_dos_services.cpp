/*
 * Funnels every service through Enter, which runs the test's hook, counts the call by kind and in
 * total, logs its kind, and picks a failure code; a call given a code returns that failure and the
 * wrapped services are never asked. Enter also stores the record for that code in injected_, which
 * ExtendedError returns until a real call fails and clears it. The counts, the call log and the
 * call-number failure all share total_, so ResetCounts restarts the numbering for FailNthCall too.
 */
#include "platform/testing/fake_dos_services.h"

#include "platform/services.h"

namespace platform::testing {

FakeDosServices::FakeDosServices() : real_(PosixDos()) {}

FakeDosServices::FakeDosServices(DosServices& real) : real_(real) {}

void FakeDosServices::Fail(DosCall call, uint16_t code, int times) {
  // Any negative count becomes -1, which Enter never decrements, so the kind fails for good; 0
  // switches its failures off.
  fail_times_[static_cast<int>(call)] = times < 0 ? -1 : times;
  fail_code_[static_cast<int>(call)] = code;
}

void FakeDosServices::FailNthCall(int n, uint16_t code) {
  // An n of 0 or less disables it, since Enter tests fail_nth_ > 0; only one call number is held,
  // so a second call replaces the first.
  fail_nth_ = n;
  fail_nth_code_ = code;
}

void FakeDosServices::ResetCounts() {
  counts_.fill(0);
  total_ = 0;
  calls_.clear();
}

std::optional<uint16_t> FakeDosServices::Enter(DosCall call) {
  // The hook sees total_ + 1 before the increment, so its n matches the number this call is about
  // to get.
  if (before_each_call_) before_each_call_(call, total_ + 1);
  int kind = static_cast<int>(call);
  ++counts_[kind];
  ++total_;
  calls_.push_back(call);
  std::optional<uint16_t> code;
  // The call-number failure wins and leaves the per-kind countdown untouched: with Fail(kRead, 5,
  // 2) and FailNthCall(3, 6), a read made as call 3 fails with 6 and two later reads still fail
  // with 5.
  if (fail_nth_ > 0 && total_ == fail_nth_) {
    code = fail_nth_code_;
  } else if (fail_times_[kind] != 0) {
    if (fail_times_[kind] > 0) --fail_times_[kind];
    code = fail_code_[kind];
  }
  // Every failure the fake makes, of any kind, replaces the stored record, even one made in
  // ExtendedError itself.
  if (code) injected_ = RecordForCode(*code);
  return code;
}

namespace {

// A real call's failure replaces whatever failure the fake made before it.
DosResult Passed(DosResult result, std::optional<DosErrorRecord>& injected) {
  // A passing real call leaves the record, so ExtendedError still reports the fake's last failure
  // after later successful calls.
  if (!result.ok()) injected.reset();
  return result;
}

}  // namespace

DosResult FakeDosServices::Open(std::string_view name, uint8_t mode) {
  // A failed call returns before real_ is reached; each method below follows this same pattern.
  if (auto code = Enter(DosCall::kOpen)) return DosResult::Fail(*code);
  return Passed(real_.Open(name, mode), injected_);
}

DosResult FakeDosServices::Create(std::string_view name, uint16_t attribute) {
  if (auto code = Enter(DosCall::kCreate)) return DosResult::Fail(*code);
  return Passed(real_.Create(name, attribute), injected_);
}

DosResult FakeDosServices::CreateNew(std::string_view name, uint16_t attribute) {
  if (auto code = Enter(DosCall::kCreateNew)) return DosResult::Fail(*code);
  return Passed(real_.CreateNew(name, attribute), injected_);
}

DosResult FakeDosServices::Lock(int16_t handle) {
  if (auto code = Enter(DosCall::kLock)) return DosResult::Fail(*code);
  return Passed(real_.Lock(handle), injected_);
}

DosResult FakeDosServices::Commit(int16_t handle) {
  if (auto code = Enter(DosCall::kCommit)) return DosResult::Fail(*code);
  return Passed(real_.Commit(handle), injected_);
}

DosResult FakeDosServices::Close(int16_t handle) {
  if (auto code = Enter(DosCall::kClose)) return DosResult::Fail(*code);
  return Passed(real_.Close(handle), injected_);
}

DosResult FakeDosServices::Read(int16_t handle, void* buffer, uint16_t count) {
  if (auto code = Enter(DosCall::kRead)) return DosResult::Fail(*code);
  return Passed(real_.Read(handle, buffer, count), injected_);
}

DosResult FakeDosServices::Write(int16_t handle, const void* data, uint16_t count) {
  if (auto code = Enter(DosCall::kWrite)) return DosResult::Fail(*code);
  return Passed(real_.Write(handle, data, count), injected_);
}

DosResult FakeDosServices::Delete(std::string_view name) {
  if (auto code = Enter(DosCall::kDelete)) return DosResult::Fail(*code);
  return Passed(real_.Delete(name), injected_);
}

DosResult FakeDosServices::Seek(int16_t handle, int32_t offset, uint8_t origin) {
  if (auto code = Enter(DosCall::kSeek)) return DosResult::Fail(*code);
  return Passed(real_.Seek(handle, offset, origin), injected_);
}

DosResult FakeDosServices::ChangeDir(std::string_view name) {
  if (auto code = Enter(DosCall::kChangeDir)) return DosResult::Fail(*code);
  return Passed(real_.ChangeDir(name), injected_);
}

DosResult FakeDosServices::CurrentDir(uint8_t drive, std::string& path) {
  if (auto code = Enter(DosCall::kCurrentDir)) return DosResult::Fail(*code);
  return Passed(real_.CurrentDir(drive, path), injected_);
}

DosResult FakeDosServices::CurrentDrive() {
  if (auto code = Enter(DosCall::kCurrentDrive)) return DosResult::Fail(*code);
  return Passed(real_.CurrentDrive(), injected_);
}

DosResult FakeDosServices::Version() {
  if (auto code = Enter(DosCall::kVersion)) return DosResult::Fail(*code);
  // The set version is returned after the failure check, so a failed Version still fails; the real
  // Version is then never asked and the record is left as it was.
  if (version_) return DosResult::Ok(*version_);
  return Passed(real_.Version(), injected_);
}

DosErrorRecord FakeDosServices::ExtendedError() {
  // A failed 59h call reports the record of the code it was failed with.
  if (auto code = Enter(DosCall::kExtendedError)) return RecordForCode(*code);
  // Reading the record does not clear it, so repeated calls return the same one until a real call
  // fails.
  if (injected_) return *injected_;
  return real_.ExtendedError();
}

DosResult FakeDosServices::HandleInfo(int16_t handle, FileInfo& info) {
  if (auto code = Enter(DosCall::kHandleInfo)) return DosResult::Fail(*code);
  return Passed(real_.HandleInfo(handle, info), injected_);
}

DosResult FakeDosServices::SetFileState(int16_t handle, const FileInfo& info) {
  if (auto code = Enter(DosCall::kSetFileState)) return DosResult::Fail(*code);
  return Passed(real_.SetFileState(handle, info), injected_);
}

DosResult FakeDosServices::OpenFolder(std::string_view folder) {
  if (auto code = Enter(DosCall::kOpenFolder)) return DosResult::Fail(*code);
  return Passed(real_.OpenFolder(folder), injected_);
}

DosResult FakeDosServices::OpenEntry(int16_t folder, std::string_view entry, uint8_t mode, FileInfo& info) {
  if (auto code = Enter(DosCall::kOpenEntry)) return DosResult::Fail(*code);
  return Passed(real_.OpenEntry(folder, entry, mode, info), injected_);
}

DosResult FakeDosServices::EntryInfo(int16_t folder, std::string_view entry, FileInfo& info) {
  if (auto code = Enter(DosCall::kEntryInfo)) return DosResult::Fail(*code);
  return Passed(real_.EntryInfo(folder, entry, info), injected_);
}

DosResult FakeDosServices::RenameEntry(int16_t folder, std::string_view entry, int16_t to_folder,
                                       std::string_view to_entry) {
  if (auto code = Enter(DosCall::kRenameEntry)) return DosResult::Fail(*code);
  return Passed(real_.RenameEntry(folder, entry, to_folder, to_entry), injected_);
}

DosResult FakeDosServices::DeleteEntry(int16_t folder, std::string_view entry) {
  if (auto code = Enter(DosCall::kDeleteEntry)) return DosResult::Fail(*code);
  return Passed(real_.DeleteEntry(folder, entry), injected_);
}

}  // namespace platform::testing
