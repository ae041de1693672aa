// The session's log, MERVA.LOG: created only when no file of that name exists,
// opened for appending and locked for the whole run, so no run can empty it or
// mix its lines into another run's record. While another run holds the lock,
// the console says so and the run waits, a break ending the wait at once; an
// unattended run waits a bounded time and then gives up, having written
// nothing. Each line is written whole with one write; a log that could not be
// opened, or a line that was not written whole, is kept as the problem to tell
// the operator. A dry run keeps no log at all. The log owns its handle: it
// moves, never copies, and a log not closed by Close() is closed when it goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filelib/owned_handle.h"
#include "packetcheck/progress.h"
#include "platform/clock.h"
#include "platform/dos_services.h"

namespace packetcheck {

// How long a run waits for another run to finish with the log: without a
// limit, until it is free; with one, at most that many seconds.
struct LockWait {
  std::optional<int64_t> limit_seconds;
};

// What the console shows while the run waits.
inline constexpr const char* kWaitingLine = "Waiting for another run to finish with MERVA.LOG...";

class SessionLog {
 public:
  // The log's DOS name in the current directory of `dos`, as a full name
  // ("C:\QWK\MERVA.LOG") so that it names the same file whatever changes of
  // directory come later; just "MERVA.LOG" when the system cannot say where it is.
  static std::string NameInCurrentDirectory(platform::DosServices& dos);
  // Opens (creating when new) and locks the log of that name, waiting as
  // `wait` says, timed by `clock`, while another run holds it, and saying so
  // on `progress`.
  static SessionLog OpenForRun(const std::string& name, const LockWait& wait, Progress& progress,
                               platform::Clock& clock);
  // A log that writes nothing and has no problem, for a dry run.
  static SessionLog None();
  // The log on an open handle, which it takes over (or -1: a log that could
  // not be opened).
  explicit SessionLog(int16_t handle);

  SessionLog(SessionLog&&) = default;
  SessionLog& operator=(SessionLog&&) = default;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Writes one whole line (with its CR LF).
  void Write(const std::string& line);
  // Closes the log now; a failed close may have lost lines, and is its problem.
  void Close();

  // Empty while the record is whole; else what went wrong, for the operator:
  // "MERVA.LOG: cannot be written (disk full); this run's record is incomplete".
  const std::string& Problem() const { return problem_; }
  // True when another run held the log for the whole wait: nothing was written,
  // and the log is closed again.
  bool GaveUpWaiting() const { return gave_up_waiting_; }

 private:
  SessionLog(int16_t handle, bool keeps_record) : handle_(handle), keeps_record_(keeps_record) {}
  void NoteProblem(const std::string& what, uint16_t code, const char* consequence);

  filelib::OwnedHandle handle_;
  bool keeps_record_ = true;
  bool written_ = false;  // some line reached the log
  bool gave_up_waiting_ = false;
  std::string problem_;
};

}  // namespace packetcheck
