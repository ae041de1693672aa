/*
 * Turns host errno values into DOS error codes, and each DOS code into a text for messages and
 * into an extended error record. A failed host call goes through CodeForErrno; the code it gives
 * then feeds DescribeCode and RecordForCode. Records are built as code, class, action and locus,
 * in that order, from the constants below.
 */
#include "platform/dos_errors.h"

#include <cerrno>

namespace platform {

namespace {

// Classes, actions and loci that the records below use.
constexpr uint16_t kClassOutOfResource = 1;
constexpr uint16_t kClassAuthorization = 3;
constexpr uint16_t kClassApplication = 7;
constexpr uint16_t kClassNotFound = 8;
constexpr uint16_t kClassLocked = 10;
constexpr uint16_t kClassMedia = 11;
constexpr uint16_t kClassAlreadyExists = 12;
constexpr uint16_t kClassUnknown = 13;

constexpr uint16_t kActionDelayedRetry = 2;
constexpr uint16_t kActionUser = 3;
constexpr uint16_t kActionAbort = 4;
constexpr uint16_t kActionUserIntervention = 7;

constexpr uint16_t kLocusUnknown = 1;
constexpr uint16_t kLocusDisk = 2;
constexpr uint16_t kLocusMemory = 5;

}  // namespace

// Unlisted codes get their number instead of a name, so a code 999 reads "error 999"; no code is
// left without some text.
std::string DescribeCode(uint16_t code) {
  switch (code) {
    case dos_error::kInvalidFunction: return "invalid function";
    case dos_error::kFileNotFound: return "file not found";
    case dos_error::kPathNotFound: return "path not found";
    case dos_error::kTooManyOpenFiles: return "too many open files";
    case dos_error::kAccessDenied: return "access denied";
    case dos_error::kInvalidHandle: return "invalid handle";
    case dos_error::kInsufficientMemory: return "insufficient memory";
    case dos_error::kInvalidDrive: return "invalid drive";
    case dos_error::kNotSameDevice: return "not the same device";
    case dos_error::kGeneralFailure: return "general failure";
    case dos_error::kNoMoreFiles: return "no more files";
    // Said as the host says it: the person reading it has a mount, not a floppy.
    case dos_error::kWriteProtected: return "read-only file system";
    case dos_error::kSharingViolation: return "sharing violation";
    case dos_error::kLockViolation: return "lock violation";
    case dos_error::kFileExists: return "file exists";
    case dos_error::kFileTooLarge: return "file too large";
    default: return "error " + std::to_string(code);
  }
}

// Any code not listed, including kInvalidFunction, gets the application class, the abort action
// and an unknown locus.
DosErrorRecord RecordForCode(uint16_t code) {
  switch (code) {
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
    case dos_error::kInvalidDrive:
    // kNoMoreFiles shares the not-found record, though a search that ends with it has ended well.
    case dos_error::kNoMoreFiles: return {code, kClassNotFound, kActionUser, kLocusDisk};
    case dos_error::kTooManyOpenFiles: return {code, kClassOutOfResource, kActionAbort, kLocusUnknown};
    case dos_error::kAccessDenied: return {code, kClassAuthorization, kActionUser, kLocusDisk};
    case dos_error::kInvalidHandle: return {code, kClassApplication, kActionAbort, kLocusUnknown};
    case dos_error::kInsufficientMemory: return {code, kClassOutOfResource, kActionAbort, kLocusMemory};
    case dos_error::kNotSameDevice: return {code, kClassUnknown, kActionUser, kLocusDisk};
    case dos_error::kGeneralFailure: return {code, kClassMedia, kActionAbort, kLocusDisk};
    case dos_error::kWriteProtected: return {code, kClassMedia, kActionUserIntervention, kLocusDisk};
    case dos_error::kSharingViolation:
    // Only these two codes suggest a delayed retry: the file is held by someone else, not missing
    // or denied.
    case dos_error::kLockViolation: return {code, kClassLocked, kActionDelayedRetry, kLocusDisk};
    case dos_error::kFileTooLarge: return {code, kClassOutOfResource, kActionAbort, kLocusDisk};
    case dos_error::kFileExists: return {code, kClassAlreadyExists, kActionUser, kLocusDisk};
    default: return {code, kClassApplication, kActionAbort, kLocusUnknown};
  }
}

// Any errno not listed, for example ENOSPC, becomes kInvalidFunction, so the DOS side always gets
// some code back.
uint16_t CodeForErrno(int host_errno) {
  switch (host_errno) {
    case ENOENT: return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    // A folder opened as a file reads as access denied, not as a missing path.
    case EISDIR: return dos_error::kAccessDenied;
    case EROFS: return dos_error::kWriteProtected;
    case EBADF: return dos_error::kInvalidHandle;
    case ENOMEM: return dos_error::kInsufficientMemory;
    case EXDEV: return dos_error::kNotSameDevice;
    case EIO: return dos_error::kGeneralFailure;
    case EBUSY:
    // A busy file becomes a sharing violation, which RecordForCode marks for a delayed retry.
    case ETXTBSY: return dos_error::kSharingViolation;
    case EEXIST: return dos_error::kFileExists;
    case EFBIG: return dos_error::kFileTooLarge;
    default: return dos_error::kInvalidFunction;
  }
}

}  // namespace platform
