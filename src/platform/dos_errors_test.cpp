/*
 * Checks the three lookups of the error mapping against fixed tables: each DOS code's full
 * extended record, the DOS code each host errno becomes, and the words messages use for a code.
 */
#include "platform/dos_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform {
namespace {

TEST(DosErrorsTest, EveryCodeHasItsClassActionAndLocus) {
  // Each row is the record RecordForCode must return for the row's own code, so the table is both
  // the input and the expected value.
  const DosErrorRecord table[] = {
      // code, class, action, locus
      {2, 8, 3, 2},   {3, 8, 3, 2},   {4, 1, 4, 1},   {5, 3, 3, 2},   {6, 7, 4, 1},   {8, 1, 4, 5},
      {15, 8, 3, 2},  {17, 13, 3, 2}, {18, 8, 3, 2},  {19, 11, 7, 2}, {31, 11, 4, 2}, {32, 10, 2, 2},
      {33, 10, 2, 2}, {80, 12, 3, 2}, {223, 1, 4, 2}, {1, 7, 4, 1},   {99, 7, 4, 1},  // a code outside the table keeps
                                                                                      // itself, with the record of
                                                                                      // "invalid function"
  };
  for (const DosErrorRecord& expected : table) {
    EXPECT_EQ(RecordForCode(expected.code), expected) << "code " << expected.code;
  }
}

// Errno values with no entry of their own, such as ENOSPC and 0, fall to code 1, invalid function.
TEST(DosErrorsTest, HostErrorsBecomeDosCodes) {
  const struct {
    int host_errno;
    uint16_t code;
  } table[] = {
      {ENOENT, 2}, {ENOTDIR, 3},  {ENAMETOOLONG, 3}, {ELOOP, 3},   {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5},
      {EPERM, 5},  {EROFS, 19},   {EISDIR, 5},       {EBADF, 6},   {ENOMEM, 8}, {EXDEV, 17}, {EIO, 31},
      {EBUSY, 32}, {ETXTBSY, 32}, {EEXIST, 80},      {EFBIG, 223}, {EINVAL, 1}, {ENOSPC, 1}, {0, 1},
  };
  for (const auto& row : table) {
    EXPECT_EQ(CodeForErrno(row.host_errno), row.code) << "errno " << row.host_errno;
  }
}

// The words that messages for the host's user give as the reason.
TEST(DosErrorsTest, CodesAreDescribedInTheHostsWords) {
  const struct {
    uint16_t code;
    const char* words;
  } table[] = {
      {5, "access denied"},
      {19, "read-only file system"},
      {223, "file too large"},
      {99, "error 99"},
  };
  for (const auto& row : table) EXPECT_EQ(DescribeCode(row.code), row.words) << "code " << row.code;
  // EROFS reaches the words through code 19, so a read-only file system is described in the host's
  // terms, not as a write-protected disk.
  EXPECT_EQ(DescribeCode(CodeForErrno(EROFS)), "read-only file system");
}

}  // namespace
}  // namespace platform
