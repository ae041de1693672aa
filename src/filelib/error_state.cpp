/*
 * Keeps the library's one error state and its line-reader settings in a function-local static,
 * read by the FERR accessors and written by the recording steps. RecordFailure and RecordRefusal
 * ask the system version once and keep it. From version 3 on they copy a whole record, either the
 * extended error or the standard one for the code; below that, only the code. FLINEDELIM and
 * FLINELEN return the old value and change it only for a non-negative argument, so a negative one
 * just reads it.
 */
#include "filelib/error_state.h"

#include "filelib/error_recording.h"
#include "platform/dos_errors.h"
#include "platform/services.h"

namespace filelib {
namespace {

constexpr uint16_t kEndOfFile = 14;
constexpr int16_t kInitialDelimiter = 10;
constexpr int16_t kInitialLineLength = 255;
constexpr int16_t kLongestLine = 2048;

struct LibraryState {
  uint16_t code = 0;
  uint16_t error_class = 0;
  uint16_t action = 0;
  uint16_t locus = 0;
  uint8_t system_version = 0;  // 0: not asked yet
  RetryHook retry = nullptr;
  int16_t delimiter = kInitialDelimiter;
  int16_t line_length = kInitialLineLength;
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

uint8_t SystemVersion() {
  LibraryState& s = State();
  // Only the low byte of the reported version is kept; a result of 0 would be asked again on the
  // next call.
  if (s.system_version == 0) s.system_version = static_cast<uint8_t>(platform::TheDos().Version().value);
  return s.system_version;
}

void TakeRecord(const platform::DosErrorRecord& record) {
  LibraryState& s = State();
  s.code = record.code;
  s.error_class = record.error_class;
  s.action = record.action;
  s.locus = record.locus;
}

}  // namespace

uint16_t FERRCODE() { return State().code; }
uint16_t FERRCLASS() { return State().error_class; }
uint16_t FERRACTION() { return State().action; }
uint16_t FERRLOCUS() { return State().locus; }

RetryHook FSETRETRY(RetryHook hook) {
  const RetryHook previous = State().retry;
  State().retry = hook;
  return previous;
}

RetryHook FGETRETRY() { return State().retry; }

int16_t FLINEDELIM(int16_t n) {
  const int16_t previous = State().delimiter;
  // On a fresh state, FLINEDELIM(-1) returns 10 and changes nothing.
  if (n >= 0) State().delimiter = n;
  return previous;
}

int16_t FLINELEN(int16_t n) {
  const int16_t previous = State().line_length;
  // FLINELEN(5000) stores 2048, and FLINELEN(0) stores 1, since 0 passes the sign test but is
  // clamped.
  if (n >= 0) State().line_length = ClampLineLength(n);
  return previous;
}

void ClearErrorCode() { State().code = 0; }

void RecordFailure(uint16_t code) {
  if (SystemVersion() >= 3) {
    TakeRecord(platform::TheDos().ExtendedError());
  } else {
    State().code = code;
  }
}

void RecordRefusal(uint16_t code) {
  if (SystemVersion() >= 3) {
    TakeRecord(platform::RecordForCode(code));
  } else {
    State().code = code;
  }
}

void RecordEndOfFile() { State().code = kEndOfFile; }

// Only the low byte counts: a stored 266 gives a delimiter of 10.
uint8_t LineDelimiter() { return static_cast<uint8_t>(State().delimiter & 0xFF); }

int16_t LineLength() { return State().line_length; }

int16_t ClampLineLength(int16_t n) {
  if (n < 1) return 1;
  if (n > kLongestLine) return kLongestLine;
  return n;
}

// Assigning a default-built state also sets the kept version back to 0, so the next failure asks
// for it again.
void ResetLibraryState() { State() = LibraryState{}; }

}  // namespace filelib
