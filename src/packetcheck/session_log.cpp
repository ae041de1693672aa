#include "packetcheck/session_log.h"

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "platform/dos_errors.h"
#include "platform/dos_services.h"

namespace packetcheck {
namespace {

constexpr const char* kLogName = "MERVA.LOG";
constexpr int64_t kMillisecondsPerSecond = 1000;
// How often a waiting run tries the lock again; a break does not wait for it.
constexpr int kLockRetryMilliseconds = 200;

}  // namespace

std::string SessionLog::NameInCurrentDirectory(platform::DosServices& dos) {
  const platform::DosResult drive = dos.CurrentDrive();
  std::string dir;
  if (!drive.ok() || !dos.CurrentDir(0, dir).ok()) return kLogName;
  std::string name = std::string(1, static_cast<char>('A' + drive.value)) + ":\\" + dir;
  if (!dir.empty()) name += '\\';
  return name + kLogName;
}

SessionLog SessionLog::OpenForRun(const std::string& name, const LockWait& wait, Progress& progress,
                                  platform::Clock& clock) {
  const int16_t created = filelib::FCREATENEW(name.c_str());
  const uint16_t create_failure = created < 0 ? filelib::FERRCODE() : 0;
  if (created >= 0) filelib::FCLOSE(created);
  const int16_t handle = filelib::FOPEN(name.c_str(), 2 | platform::kOpenAppend);
  SessionLog log(handle, true);
  if (handle < 0) {
    // A log that is not there, and could not be made, failed for the create's reason
    // (a read-only folder), not for being missing.
    const uint16_t code = filelib::FERRCODE() == platform::dos_error::kFileNotFound && create_failure != 0 &&
                                  create_failure != platform::dos_error::kFileExists
                              ? create_failure
                              : filelib::FERRCODE();
    log.NoteProblem("cannot be opened", code, "this run's record is lost");
    return log;
  }
  const int64_t started = clock.Ticks();
  bool told = false;
  // Without the lock (a file system that has none) the record is still
  // appended, only no longer kept apart from another run's.
  while (!filelib::FLOCK(handle) && filelib::FERRCODE() == platform::dos_error::kLockViolation) {
    if (!told) {
      progress.Line(kWaitingLine);
      told = true;
    }
    progress.CheckBreak();
    if (wait.limit_seconds && clock.Ticks() - started >= *wait.limit_seconds * kMillisecondsPerSecond) {
      log.handle_.Close();  // nothing was written to it
      log.gave_up_waiting_ = true;
      return log;
    }
    clock.Pause(kLockRetryMilliseconds);
  }
  return log;
}

SessionLog SessionLog::None() { return SessionLog(-1, false); }

SessionLog::SessionLog(int16_t handle) : SessionLog(handle, true) {
  if (handle < 0) problem_ = std::string(kLogName) + ": cannot be opened; this run's record is lost";
}

void SessionLog::Write(const std::string& line) {
  if (!keeps_record_ || handle_.get() < 0) return;
  const uint16_t written = filelib::FWRITE(handle_.get(), line);
  if (written == line.size()) {
    written_ = true;
    return;
  }
  // A short count without an error is a full disk.
  const uint16_t code = filelib::FERRCODE();
  NoteProblem("cannot be written", code, written_ ? "this run's record is incomplete" : "this run's record is lost");
}

void SessionLog::Close() {
  if (!keeps_record_ || handle_.get() < 0) return;
  if (!handle_.Close()) {
    NoteProblem("cannot be closed", filelib::FERRCODE(), "this run's record may be incomplete");
  }
}

void SessionLog::NoteProblem(const std::string& what, uint16_t code, const char* consequence) {
  if (!problem_.empty()) return;
  const std::string reason = code == 0 ? "disk full" : platform::DescribeCode(code);
  problem_ = std::string(kLogName) + ": " + what + " (" + reason + "); " + consequence;
}

}  // namespace packetcheck
