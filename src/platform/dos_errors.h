// DOS error codes and the extended error record (code, class, suggested action,
// locus) that goes with each. This is the one home of the host-error mapping:
// every platform service reports failures as these codes, never as errno values.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

namespace dos_error {
inline constexpr uint16_t kInvalidFunction = 1;
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInsufficientMemory = 8;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kNotSameDevice = 17;
inline constexpr uint16_t kNoMoreFiles = 18;
// A write-protected disk; the host's read-only file system (a read-only mount,
// a service's protected home) is the same refusal.
inline constexpr uint16_t kWriteProtected = 19;
inline constexpr uint16_t kGeneralFailure = 31;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kLockViolation = 33;
inline constexpr uint16_t kFileExists = 80;
// DOS has no code for a file past the size limit (it cuts the write short);
// this is the code that Windows, which continues DOS's numbering, gives it.
inline constexpr uint16_t kFileTooLarge = 223;
}  // namespace dos_error

// What DOS function 59h reports about the last failed call.
struct DosErrorRecord {
  uint16_t code = 0;
  uint16_t error_class = 0;
  uint16_t action = 0;
  uint16_t locus = 0;
  friend bool operator==(const DosErrorRecord&, const DosErrorRecord&) = default;
};

// The full record for a DOS code of the table; an unknown code gets the
// class, action and locus of "invalid function" with its own code kept.
DosErrorRecord RecordForCode(uint16_t code);

// What a DOS code means, in a few words for a message ("access denied");
// "error N" for a code outside the table.
std::string DescribeCode(uint16_t code);

// The DOS code for a host errno value. ENOENT maps to "file not found"; callers
// that know a folder on the way is missing report kPathNotFound themselves.
uint16_t CodeForErrno(int host_errno);

}  // namespace platform
