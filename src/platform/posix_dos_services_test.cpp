/*
 * Drives the POSIX DOS service from PosixDos() against real files in a temporary folder, with no
 * drive mapped, so each DOS name is "Z:" followed by the host path. Tests call the service's
 * methods in sequence and check the returned DosResult and, where failures matter, the record that
 * ExtendedError keeps. All tests share one service instance, so its handle table and last error
 * carry over from test to test. Several tests change process-wide state (standard output,
 * RLIMIT_FSIZE, RLIMIT_NOFILE, SIGXFSZ) and put it back before their expectations run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/services.h"
#include "platform/testing/scoped_env.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testkit::TempDir;

// No drive is mapped for the scope, so every name is on drive Z, the host's "/".
int16_t Handle(DosResult result) { return static_cast<int16_t>(result.value); }

// Members initialise in declaration order, so the empty drive mapping is in place before the
// service is used, and it lasts for the whole test.
class PosixDosServicesTest : public ::testing::Test {
 protected:
  // The DOS name of a file in the temporary folder, written with backslashes.
  std::string Dos(std::string_view relative) const {
    // For example, a temporary path "/tmp/t1/log.txt" becomes "Z:\tmp\t1\log.txt"; Dos("") names
    // the temporary folder itself.
    std::string name = "Z:" + temp_.Join(relative);
    for (char& c : name) {
      if (c == '/') c = '\\';
    }
    return name;
  }

  testing::ScopedEnv no_mapping_ = testing::OnlyDrives({});
  TempDir temp_;
  // PosixDos returns a function-local static, so this is the same object in every test, not a
  // fresh one per fixture.
  DosServices& dos_ = PosixDos();
};

TEST_F(PosixDosServicesTest, CreateWriteSeekReadClose) {
  DosResult created = dos_.Create(Dos("log.txt"), 0);
  ASSERT_TRUE(created.ok());
  int16_t h = Handle(created);
  EXPECT_EQ(dos_.Write(h, "hello world", 11).value, 11);
  // Origin 2 counts from the end: 0 gives the size, 11, and -5 gives 6; origin 1 then adds 2 to
  // the current 6, giving 8.
  EXPECT_EQ(dos_.Seek(h, 0, 2).value, 11);
  EXPECT_EQ(dos_.Seek(h, -5, 2).value, 6);
  EXPECT_EQ(dos_.Seek(h, 2, 1).value, 8);
  EXPECT_EQ(dos_.Seek(h, 0, 0).value, 0);
  char buffer[32] = {};
  // Asks for 32 bytes and gets the 11 the file holds; the next read, at the end, gives 0 and not
  // an error.
  EXPECT_EQ(dos_.Read(h, buffer, sizeof buffer).value, 11);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_EQ(dos_.Read(h, buffer, sizeof buffer).value, 0);
  EXPECT_TRUE(dos_.Close(h).ok());
  EXPECT_EQ(testkit::ReadFile(temp_.Join("log.txt")), "hello world");

  // Creating again empties the same file.
  created = dos_.Create(Dos("log.txt"), 0);
  ASSERT_TRUE(created.ok());
  // Seeking to the end gives 0, so Create truncated the existing file rather than opening it as it
  // was.
  EXPECT_EQ(dos_.Seek(Handle(created), 0, 2).value, 0);
  EXPECT_TRUE(dos_.Close(Handle(created)).ok());
}

TEST_F(PosixDosServicesTest, AccessBitsChooseReadWriteOrBoth) {
  temp_.Write("f.txt", "abc");
  char buffer[4];
  DosResult reading = dos_.Open(Dos("f.txt"), 0x40);  // read, deny none
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(dos_.Read(Handle(reading), buffer, 3).value, 3);
  // Writing a read-only descriptor fails with EBADF, which CodeForHandleErrno turns into access
  // denied because this handle is in the service's table.
  EXPECT_EQ(dos_.Write(Handle(reading), "x", 1).error, dos_error::kAccessDenied);
  dos_.Close(Handle(reading));

  // Access 1 with deny-write: CheckOpened looks for writers only when access is 0, so no lease is
  // tried here.
  DosResult writing = dos_.Open(Dos("f.txt"), 0x21);  // write, deny write
  ASSERT_TRUE(writing.ok());
  EXPECT_EQ(dos_.Write(Handle(writing), "X", 1).value, 1);
  EXPECT_EQ(dos_.Read(Handle(writing), buffer, 3).error, dos_error::kAccessDenied);
  dos_.Close(Handle(writing));

  DosResult both = dos_.Open(Dos("f.txt"), 0x82);  // read-write, not inherited
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(dos_.Read(Handle(both), buffer, 3).value, 3);
  EXPECT_EQ(dos_.Write(Handle(both), "!", 1).value, 1);
  dos_.Close(Handle(both));
  // The write-only handle put "X" at offset 0; the read-write handle read 3 bytes and then wrote
  // "!" at offset 3, giving "Xbc!".
  EXPECT_EQ(testkit::ReadFile(temp_.Join("f.txt")), "Xbc!");

  // Access bits 3 have no open flags: OpenFlags gives -1, so the call fails before open(2) runs.
  EXPECT_EQ(dos_.Open(Dos("f.txt"), 3).error, dos_error::kInvalidFunction);
}

// Each row makes a real host call fail; 59h must then give the whole record.
TEST_F(PosixDosServicesTest, FailuresGiveDosCodesWithTheirRecords) {
  temp_.Write("file.txt", "data");
  temp_.Write("ro.txt", "keep");
  testkit::SetReadOnly(temp_.Join("ro.txt"), true);
  temp_.MakeDir("folder");
  DosResult open = dos_.Open(Dos("file.txt"), 0);
  ASSERT_TRUE(open.ok());
  // No row below opens a file successfully, so this descriptor number is never adopted again and
  // stays an invalid handle.
  int16_t closed = Handle(open);
  ASSERT_TRUE(dos_.Close(closed).ok());
  char buffer[4];

  const struct {
    const char* what;
    // Each lambda captures by reference, so it calls the fixture's service and sees `closed` and
    // `buffer` when the row runs.
    std::function<DosResult()> call;
    DosErrorRecord expected;  // code, class, action, locus
  } table[] = {
      {"open a missing file", [&] { return dos_.Open(Dos("none.txt"), 0); }, {2, 8, 3, 2}},
      {"delete a missing file", [&] { return dos_.Delete(Dos("none.txt")); }, {2, 8, 3, 2}},
      {"open in a missing folder", [&] { return dos_.Open(Dos("nodir/f.txt"), 0); }, {3, 8, 3, 2}},
      {"create in a missing folder", [&] { return dos_.Create(Dos("nodir/f.txt"), 0); }, {3, 8, 3, 2}},
      {"delete in a missing folder", [&] { return dos_.Delete(Dos("nodir/f.txt")); }, {3, 8, 3, 2}},
      {"a file as a folder", [&] { return dos_.Open(Dos("file.txt/f.txt"), 0); }, {3, 8, 3, 2}},
      {"write a read-only file", [&] { return dos_.Open(Dos("ro.txt"), 1); }, {5, 3, 3, 2}},
      {"read-write a read-only file", [&] { return dos_.Open(Dos("ro.txt"), 2); }, {5, 3, 3, 2}},
      {"delete a read-only file", [&] { return dos_.Delete(Dos("ro.txt")); }, {5, 3, 3, 2}},
      {"create over a read-only file", [&] { return dos_.Create(Dos("ro.txt"), 0); }, {5, 3, 3, 2}},
      {"open a folder to read", [&] { return dos_.Open(Dos("folder"), 0); }, {5, 3, 3, 2}},
      {"open a folder to write", [&] { return dos_.Open(Dos("folder"), 2); }, {5, 3, 3, 2}},
      {"create over a folder", [&] { return dos_.Create(Dos("folder"), 0); }, {5, 3, 3, 2}},
      {"delete a folder", [&] { return dos_.Delete(Dos("folder")); }, {5, 3, 3, 2}},
      {"close a closed handle", [&] { return dos_.Close(closed); }, {6, 7, 4, 1}},
      {"close handle -1", [&] { return dos_.Close(-1); }, {6, 7, 4, 1}},
      {"read a closed handle", [&] { return dos_.Read(closed, buffer, 4); }, {6, 7, 4, 1}},
      {"write a closed handle", [&] { return dos_.Write(closed, "x", 1); }, {6, 7, 4, 1}},
      {"seek a closed handle", [&] { return dos_.Seek(closed, 0, 0); }, {6, 7, 4, 1}},
      {"open on an unmapped drive", [&] { return dos_.Open("Q:\\f.txt", 0); }, {15, 8, 3, 2}},
      {"create on an unmapped drive", [&] { return dos_.Create("q:f.txt", 0); }, {15, 8, 3, 2}},
      {"an empty name", [&] { return dos_.Open("", 0); }, {2, 8, 3, 2}},
  };
  // Each failing call replaces the last error record, so ExtendedError is read right after the
  // call of the same row.
  for (const auto& row : table) {
    DosResult result = row.call();
    EXPECT_EQ(result.error, row.expected.code) << row.what;
    EXPECT_EQ(dos_.ExtendedError(), row.expected) << row.what;
  }
  // The refusals changed nothing on disk.
  EXPECT_EQ(testkit::ReadFile(temp_.Join("ro.txt")), "keep");
  EXPECT_TRUE(fs::is_directory(temp_.Join("folder")));

  DosResult seek = dos_.Open(Dos("file.txt"), 0);
  ASSERT_TRUE(seek.ok());
  // Origin 3 is refused before lseek is reached.
  EXPECT_EQ(dos_.Seek(Handle(seek), 0, 3).error, dos_error::kInvalidFunction);
  EXPECT_EQ(dos_.ExtendedError(), (DosErrorRecord{1, 7, 4, 1}));
  EXPECT_TRUE(dos_.Close(Handle(seek)).ok());
  // Only Fail writes the record; a successful Close leaves the previous failure in place.
  EXPECT_EQ(dos_.ExtendedError(), (DosErrorRecord{1, 7, 4, 1})) << "a success keeps the last failure";
}

TEST_F(PosixDosServicesTest, ReadOnlyFileCanStillBeRead) {
  temp_.Write("ro.txt", "keep");
  testkit::SetReadOnly(temp_.Join("ro.txt"), true);
  DosResult opened = dos_.Open(Dos("ro.txt"), 0);
  // Access 0 skips the read-only check in CheckOpened.
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(dos_.Close(Handle(opened)).ok());
}

TEST_F(PosixDosServicesTest, CreateWithReadOnlyAttributeMakesAReadOnlyFile) {
  DosResult created = dos_.Create(Dos("ro.txt"), 1);
  ASSERT_TRUE(created.ok());
  // fchmod clears the write bits of the file, but the descriptor was already opened read-write and
  // keeps that access.
  EXPECT_EQ(dos_.Write(Handle(created), "abc", 3).value, 3);  // the new handle still writes
  EXPECT_TRUE(dos_.Close(Handle(created)).ok());
  // Finish masks the mode with 07555, so the owner, group and other write bits are all gone.
  EXPECT_EQ(fs::status(temp_.Join("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(dos_.Open(Dos("ro.txt"), 2).error, dos_error::kAccessDenied);
  EXPECT_EQ(dos_.Delete(Dos("ro.txt")).error, dos_error::kAccessDenied);
  EXPECT_EQ(testkit::ReadFile(temp_.Join("ro.txt")), "abc");
}

TEST_F(PosixDosServicesTest, DeleteRemovesTheFileOnly) {
  temp_.Write("gone.qwk", "x");
  temp_.Write("stays.qwk", "y");
  // The upper-case DOS name reaches the lower-case host file through DOS name lookup.
  EXPECT_TRUE(dos_.Delete(Dos("GONE.QWK")).ok());
  EXPECT_FALSE(testkit::FileExists(temp_.Join("gone.qwk")));
  EXPECT_TRUE(testkit::FileExists(temp_.Join("stays.qwk")));
  // The folder that should hold the file exists, so MissingCode reports file not found rather than
  // path not found.
  EXPECT_EQ(dos_.Delete(Dos("gone.qwk")).error, dos_error::kFileNotFound);
}

// A full disk gives a short count without an error, as on DOS. The disk is
// /dev/full, reached through standard output, the one handle that may be a
// device.
TEST_F(PosixDosServicesTest, FullDiskGivesAShortCountNotAnError) {
  // Flushes buffered stdio first so nothing already buffered lands in /dev/full instead of the
  // real output.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup2(full, STDOUT_FILENO), STDOUT_FILENO);
  // Handle 1 is valid without being opened by the service; /dev/full refuses every write with
  // ENOSPC, so the loop stops at once with a count of 0.
  const DosResult written = dos_.Write(STDOUT_FILENO, "0123456789", 10);
  // Standard output is restored before any expectation, so test output still reaches the real
  // stream.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(full);
  EXPECT_TRUE(written.ok());
  EXPECT_EQ(written.value, 0);
}

// Past the file-size limit (with SIGXFSZ ignored, as the program has it) a
// write that gets some bytes in gives the short count, and the next one, which
// can get nothing in, fails with "file too large": no later write can succeed,
// so it is not a full disk that may clear. Until this, it was a short count of 0.
TEST_F(PosixDosServicesTest, FileSizeLimitGivesAShortCountThenFileTooLarge) {
  DosResult file = dos_.Create(Dos("limited.txt"), 0);
  ASSERT_TRUE(file.ok());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ at its default, passing the limit would end the process instead of failing the
  // write.
  void (*saved_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  // Trace: 4 bytes go in, the loop retries the other 6, gets EFBIG with done at 4, and returns the
  // short count 4.
  DosResult first = dos_.Write(Handle(file), "0123456789", 10);
  // Now the first write(2) already fails with done at 0, so the service returns an error instead
  // of a count.
  DosResult second = dos_.Write(Handle(file), "0123456789", 10);
  // Both the limit and the handler are put back before the expectations, so a failure below does
  // not leave them changed.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, saved_handler);
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(first.value, 4);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(second.error, dos_error::kFileTooLarge);
  EXPECT_EQ(dos_.ExtendedError().code, dos_error::kFileTooLarge);
  EXPECT_TRUE(dos_.Close(Handle(file)).ok());
  EXPECT_EQ(testkit::ReadFile(temp_.Join("limited.txt")), "0123");
}

// Only regular files are files: a folder, a device or a pipe named where a
// file is expected is refused at once, never waited on or written into.
TEST_F(PosixDosServicesTest, OnlyRegularFilesOpen) {
  ASSERT_EQ(mkfifo(temp_.Join("pipe").c_str(), 0666), 0);
  temp_.MakeDir("folder");
  for (const std::string& name :
       {Dos("pipe"), Dos("folder"), std::string("Z:\\dev\\null"), std::string("z:/dev/full")}) {
    for (const uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}, static_cast<uint8_t>(2 | kOpenAppend)}) {
      // A pipe with no reader refuses writing before its type is known.
      const bool unread_pipe = name == Dos("pipe") && (mode & 0x07) == 1;
      // A non-blocking read open of a FIFO succeeds and is then refused by its type; read-write
      // also opens and is refused the same way.
      EXPECT_EQ(dos_.Open(name, mode).error, unread_pipe ? dos_error::kInvalidFunction : dos_error::kAccessDenied)
          << name << " mode " << int{mode};
    }
    // Create opens the existing object without truncating it, and the S_ISREG check refuses it
    // before ftruncate runs.
    EXPECT_EQ(dos_.Create(name, 0).error, dos_error::kAccessDenied) << name;
    // O_EXCL fails with EEXIST for anything already there, whatever its type.
    EXPECT_EQ(dos_.CreateNew(name, 0).error, dos_error::kFileExists) << name;
  }
  EXPECT_TRUE(testkit::FileExists("/dev/null"));
}

TEST_F(PosixDosServicesTest, HandlesAreCloseOnExecAndBlocking) {
  temp_.Write("f.txt", "abc");
  // Both calls run before the loop starts, so both handles are open together.
  for (DosResult result : {dos_.Open(Dos("f.txt"), 2), dos_.Create(Dos("new.txt"), 0)}) {
    ASSERT_TRUE(result.ok());
    int16_t h = Handle(result);
    // O_CLOEXEC comes from the open flags; O_NONBLOCK was cleared when Adopt replaced the status
    // flags.
    EXPECT_NE(fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(h, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(dos_.Close(h).ok());
  }
}

// Create-new never touches a file that is there, not even through a link;
// append mode writes at the end whatever the position and whoever wrote last.
TEST_F(PosixDosServicesTest, CreateNewAndAppend) {
  temp_.Write("old.log", "earlier\n");
  // The refusal also sets the last error record to the one for file exists.
  EXPECT_EQ(dos_.CreateNew(Dos("old.log"), 0).error, dos_error::kFileExists);
  EXPECT_EQ(dos_.ExtendedError(), RecordForCode(dos_error::kFileExists));
  std::filesystem::create_symlink(temp_.Join("missing-target"), temp_.Join("dangling.log"));
  EXPECT_EQ(dos_.CreateNew(Dos("dangling.log"), 0).error, dos_error::kFileExists);
  // O_EXCL did not follow the dangling link, so its target was never created.
  EXPECT_FALSE(testkit::FileExists(temp_.Join("missing-target")));
  EXPECT_EQ(testkit::ReadFile(temp_.Join("old.log")), "earlier\n");

  DosResult fresh = dos_.CreateNew(Dos("new.log"), 0);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(dos_.Close(Handle(fresh)).ok());

  DosResult log = dos_.Open(Dos("old.log"), 2 | kOpenAppend);
  ASSERT_TRUE(log.ok());
  // Moving to offset 0 does not matter: O_APPEND puts every write at the current end.
  ASSERT_TRUE(dos_.Seek(Handle(log), 0, 0).ok());
  temp_.Write("old.log", "earlier\nfrom another run\n");
  // The write lands after the 25 bytes now in the file, not at the position set above.
  EXPECT_EQ(dos_.Write(Handle(log), "mine\n", 5).value, 5);
  EXPECT_TRUE(dos_.Close(Handle(log)).ok());
  EXPECT_EQ(testkit::ReadFile(temp_.Join("old.log")), "earlier\nfrom another run\nmine\n");
}

// A lock held through another opening refuses at once, until that opening is closed.
TEST_F(PosixDosServicesTest, LockHeldElsewhereIsALockViolation) {
  temp_.Write("shared.log", "");
  // Two separate opens give two open file descriptions, so their flock locks conflict even within
  // one process.
  DosResult first = dos_.Open(Dos("shared.log"), 2 | kOpenAppend);
  DosResult second = dos_.Open(Dos("shared.log"), 2 | kOpenAppend);
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(dos_.Lock(Handle(first)).ok());
  // LOCK_NB makes the second lock fail with EWOULDBLOCK, turned into lock violation instead of
  // waiting.
  EXPECT_EQ(dos_.Lock(Handle(second)).error, dos_error::kLockViolation);
  EXPECT_EQ(dos_.ExtendedError(), (DosErrorRecord{33, 10, 2, 2}));
  EXPECT_TRUE(dos_.Close(Handle(first)).ok());
  // Closing the first handle released its lock, so the second now gets it.
  EXPECT_TRUE(dos_.Lock(Handle(second)).ok());
  EXPECT_TRUE(dos_.Close(Handle(second)).ok());
  // Close removed the number from the handle table, so Lock refuses it before calling flock.
  EXPECT_EQ(dos_.Lock(Handle(second)).error, dos_error::kInvalidHandle);
}

// Read access that denies writing is refused while the file has a writer, in
// this process or another; other modes do not look.
TEST_F(PosixDosServicesTest, DenyWriteRefusesAFileThatIsBeingWritten) {
  const std::string path = temp_.Write("arriving.qwk", "PK");
  // Dos("") names the temporary folder itself.
  const int16_t folder = Handle(dos_.OpenFolder(Dos("")));
  // A writer opened directly on the host, in this same process, still makes the read lease fail
  // with EAGAIN.
  const int writer = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  FileInfo info;
  EXPECT_EQ(dos_.Open(Dos("arriving.qwk"), kOpenDenyWrite).error, dos_error::kSharingViolation);
  EXPECT_EQ(dos_.OpenEntry(folder, "arriving.qwk", kOpenDenyWrite, info).error, dos_error::kSharingViolation);
  // Mode 0 has no deny-write bits, so no lease is tried and the open succeeds despite the writer.
  DosResult plain = dos_.Open(Dos("arriving.qwk"), 0);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(dos_.Close(Handle(plain)).ok());
  ASSERT_EQ(close(writer), 0);
  // With the writer closed, the lease is granted and given up at once, so the open succeeds.
  DosResult done = dos_.OpenEntry(folder, "arriving.qwk", kOpenDenyWrite, info);
  ASSERT_TRUE(done.ok());
  EXPECT_TRUE(dos_.Close(Handle(done)).ok());
  EXPECT_TRUE(dos_.Close(folder).ok());
}

// Entries are their exact names in the folder opened: one that is gone is not
// found in another case, where a DOS name would reach its twin, and a folder
// renamed meanwhile is still the folder opened.
TEST_F(PosixDosServicesTest, EntriesAreTheirExactNamesInTheFolderOpened) {
  temp_.Write("qwk/BAD.QWK", "twin");
  // OpenFolder goes through DOS name lookup, so "QWK" finds the host folder "qwk".
  const DosResult opened = dos_.OpenFolder(Dos("QWK"));
  ASSERT_TRUE(opened.ok()) << "the folder's own name is a DOS name, found in any case";
  const int16_t folder = Handle(opened);
  FileInfo info;
  // openat uses "bad.qwk" exactly; only "BAD.QWK" exists, so the host gives ENOENT.
  EXPECT_EQ(dos_.OpenEntry(folder, "bad.qwk", 0, info).error, dos_error::kFileNotFound);
  EXPECT_EQ(dos_.EntryInfo(folder, "bad.qwk", info).error, dos_error::kFileNotFound);
  EXPECT_EQ(dos_.DeleteEntry(folder, "bad.qwk").error, dos_error::kFileNotFound);
  EXPECT_EQ(dos_.RenameEntry(folder, "bad.qwk", folder, "other.qwk").error, dos_error::kFileNotFound);
  EXPECT_EQ(testkit::ReadFile(temp_.Join("qwk/BAD.QWK")), "twin");
  DosResult by_dos_name = dos_.Open(Dos("qwk/bad.qwk"), 0);
  ASSERT_TRUE(by_dos_name.ok()) << "the DOS name reaches the twin";
  EXPECT_TRUE(dos_.Close(Handle(by_dos_name)).ok());

  // CheckEntry refuses these names before any host call: an empty name, ".", "..", and anything
  // holding a slash.
  for (const char* refused : {"", ".", "..", "sub/BAD.QWK"}) {
    EXPECT_EQ(dos_.EntryInfo(folder, refused, info).error, dos_error::kPathNotFound) << refused;
    EXPECT_EQ(dos_.DeleteEntry(folder, refused).error, dos_error::kPathNotFound) << refused;
  }
  fs::rename(temp_.Join("qwk"), temp_.Join("moved"));
  temp_.Write("qwk/BAD.QWK", "a new folder's file");
  // The descriptor follows the folder that is now "moved", so the deletion happens there and not
  // in the new "qwk".
  EXPECT_TRUE(dos_.DeleteEntry(folder, "BAD.QWK").ok());
  EXPECT_FALSE(testkit::FileExists(temp_.Join("moved/BAD.QWK")));
  EXPECT_TRUE(testkit::FileExists(temp_.Join("qwk/BAD.QWK")));
  EXPECT_TRUE(dos_.Close(folder).ok());
  // After Close the number is gone from the table, so CheckEntry fails on the handle before
  // looking at the name.
  EXPECT_EQ(dos_.EntryInfo(folder, "BAD.QWK", info).error, dos_error::kInvalidHandle);

  // OpenFolder turns file not found into path not found, since a folder is what is missing.
  EXPECT_EQ(dos_.OpenFolder(Dos("none")).error, dos_error::kPathNotFound);
  // O_DIRECTORY makes opening a regular file fail, and the expected result is path not found.
  EXPECT_EQ(dos_.OpenFolder(Dos("qwk/BAD.QWK")).error, dos_error::kPathNotFound);
  EXPECT_EQ(dos_.OpenFolder("Q:\\").error, dos_error::kInvalidDrive);
}

// What a handle and a name tell of a file: which file it is, and whether it
// changed since.
TEST_F(PosixDosServicesTest, InformationTellsWhichFileAndWhetherItChanged) {
  const std::string path = temp_.Write("MAIL.QWK", "packet");
  const int16_t folder = Handle(dos_.OpenFolder(Dos("")));
  FileInfo at_open;
  DosResult opened = dos_.OpenEntry(folder, "MAIL.QWK", 0, at_open);
  ASSERT_TRUE(opened.ok());
  FileInfo by_handle;
  FileInfo by_name;
  ASSERT_TRUE(dos_.HandleInfo(Handle(opened), by_handle).ok());
  ASSERT_TRUE(dos_.EntryInfo(folder, "MAIL.QWK", by_name).ok());
  EXPECT_TRUE(by_name.Unchanged(by_handle));
  EXPECT_TRUE(at_open.Unchanged(by_handle));
  // 6 is the length of "packet"; the size comes from fstat at the time of the open.
  EXPECT_EQ(at_open.size, 6);
  EXPECT_EQ(by_handle.size, 6);
  EXPECT_TRUE(by_handle.regular);
  EXPECT_FALSE(by_handle.read_only);

  // Grown: the same file, changed.
  temp_.Write("MAIL.QWK", "packet, and more");
  ASSERT_TRUE(dos_.EntryInfo(folder, "MAIL.QWK", by_name).ok());
  EXPECT_TRUE(by_name.SameFile(by_handle));
  EXPECT_FALSE(by_name.Unchanged(by_handle));
  // Replaced by a file renamed over it: another file, whatever its size.
  const std::string other = temp_.Write("next.tmp", "packet");
  // Renaming over the path puts another file under the same name, while the open handle keeps the
  // old one.
  fs::rename(other, path);
  ASSERT_TRUE(dos_.EntryInfo(folder, "MAIL.QWK", by_name).ok());
  EXPECT_FALSE(by_name.SameFile(by_handle));
  FileInfo still;
  ASSERT_TRUE(dos_.HandleInfo(Handle(opened), still).ok());
  EXPECT_TRUE(still.SameFile(by_handle)) << "the handle keeps the file it opened";
  EXPECT_TRUE(dos_.Close(Handle(opened)).ok());
  EXPECT_EQ(dos_.HandleInfo(Handle(opened), still).error, dos_error::kInvalidHandle);
  temp_.MakeDir("folder");
  // fstatat follows links and reports a folder as not regular.
  ASSERT_TRUE(dos_.EntryInfo(folder, "folder", by_name).ok());
  EXPECT_FALSE(by_name.regular);
  EXPECT_TRUE(dos_.Close(folder).ok());
}

// A copy can be given the time and permissions of the file it copies.
TEST_F(PosixDosServicesTest, SetFileStateGivesTimeAndPermissions) {
  temp_.Write("copy.qwk", "bytes");
  const DosResult opened = dos_.Open(Dos("copy.qwk"), 2);
  ASSERT_TRUE(opened.ok());
  FileInfo wanted;
  // SetFileState splits this into 1700000000 seconds and 123456789 nanoseconds for futimens, and
  // leaves the access time untouched.
  wanted.modified_ns = int64_t{1'700'000'000} * 1'000'000'000 + 123'456'789;
  wanted.permissions = 0640;
  ASSERT_TRUE(dos_.SetFileState(Handle(opened), wanted).ok());
  FileInfo now;
  ASSERT_TRUE(dos_.HandleInfo(Handle(opened), now).ok());
  EXPECT_EQ(now.modified_ns, wanted.modified_ns);
  EXPECT_EQ(now.permissions, 0640u);
  EXPECT_TRUE(dos_.Close(Handle(opened)).ok());
  EXPECT_EQ(dos_.SetFileState(Handle(opened), wanted).error, dos_error::kInvalidHandle);
}

// A rename of an entry never replaces a file; across folders it moves it.
TEST_F(PosixDosServicesTest, RenameEntryNeverReplaces) {
  temp_.Write("A.QWK", "a");
  temp_.Write("B.QWK", "b");
  temp_.MakeDir("aside");
  const int16_t folder = Handle(dos_.OpenFolder(Dos("")));
  const int16_t aside = Handle(dos_.OpenFolder(Dos("aside")));
  // RENAME_NOREPLACE refuses the existing target, and both files keep their contents.
  EXPECT_EQ(dos_.RenameEntry(folder, "A.QWK", folder, "B.QWK").error, dos_error::kFileExists);
  EXPECT_EQ(testkit::ReadFile(temp_.Join("A.QWK")), "a");
  EXPECT_EQ(testkit::ReadFile(temp_.Join("B.QWK")), "b");
  // A leading dot is allowed: CheckEntry refuses only empty, ".", ".." and names with a slash.
  EXPECT_TRUE(dos_.RenameEntry(folder, "A.QWK", folder, ".hidden").ok());
  EXPECT_EQ(testkit::ReadFile(temp_.Join(".hidden")), "a");
  EXPECT_TRUE(dos_.RenameEntry(folder, ".hidden", aside, "A.1.QWK").ok());
  EXPECT_EQ(testkit::ReadFile(temp_.Join("aside/A.1.QWK")), "a");
  // "A.QWK" was renamed away above, so the source is now missing.
  EXPECT_EQ(dos_.RenameEntry(folder, "A.QWK", folder, "C.QWK").error, dos_error::kFileNotFound);
  // /dev/shm is another device, when there is one to try.
  const DosResult shm = dos_.OpenFolder("Z:\\dev\\shm");
  if (shm.ok()) {
    // The rename may succeed if /dev/shm is on the same device; only a refusal is checked, and it
    // must be not same device.
    const DosResult across = dos_.RenameEntry(folder, "B.QWK", Handle(shm), "mervanik-rename-test");
    if (!across.ok()) {
      EXPECT_EQ(across.error, dos_error::kNotSameDevice);
    }
    // Removes the moved file in case the rename went through.
    fs::remove("/dev/shm/mervanik-rename-test");
    dos_.Close(Handle(shm));
  }
  dos_.Close(aside);
  dos_.Close(folder);
}

TEST_F(PosixDosServicesTest, DeleteEntryRefusesWhatDeleteRefuses) {
  temp_.Write("ro.qwk", "keep");
  testkit::SetReadOnly(temp_.Join("ro.qwk"), true);
  temp_.MakeDir("folder.qwk");
  temp_.Write("target", "stays");
  fs::create_symlink(temp_.Join("target"), temp_.Join("link.qwk"));
  const int16_t folder = Handle(dos_.OpenFolder(Dos("")));
  EXPECT_EQ(dos_.DeleteEntry(folder, "ro.qwk").error, dos_error::kAccessDenied);
  // A folder is refused by UnlinkUnlessProtected with EISDIR, reported as access denied.
  EXPECT_EQ(dos_.DeleteEntry(folder, "folder.qwk").error, dos_error::kAccessDenied);
  // The link's target is writable, so the link is not protected; unlinkat removes the link and the
  // target stays.
  EXPECT_TRUE(dos_.DeleteEntry(folder, "link.qwk").ok());
  EXPECT_FALSE(fs::is_symlink(temp_.Join("link.qwk")));
  EXPECT_EQ(testkit::ReadFile(temp_.Join("target")), "stays");
  EXPECT_EQ(testkit::ReadFile(temp_.Join("ro.qwk")), "keep");
  dos_.Close(folder);
}

TEST_F(PosixDosServicesTest, RunningOutOfDescriptorsIsTooManyOpenFiles) {
  temp_.Write("f.txt", "abc");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  // Finds the highest descriptor already open below 1024, so the new limit leaves only a few free.
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) highest = fd;
  }
  rlimit low = saved;
  // Room for about seven more descriptors above those already open.
  low.rlim_cur = static_cast<rlim_t>(highest + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int16_t> handles;
  DosResult result;
  // The bound of limit plus one attempts keeps the loop finite even if opens never fail.
  for (rlim_t i = 0; i <= low.rlim_cur && (result = dos_.Open(Dos("f.txt"), 0)).ok(); ++i) {
    handles.push_back(Handle(result));
  }
  // The record is read before the cleanup, so later calls cannot replace it.
  DosErrorRecord record = dos_.ExtendedError();
  for (int16_t h : handles) dos_.Close(h);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result.error, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(record, (DosErrorRecord{4, 1, 4, 1}));
}

// A DOS handle is 16 bits: a descriptor above 32767 cannot be handed out.
TEST_F(PosixDosServicesTest, DescriptorBeyondSixteenBitsIsTooManyOpenFiles) {
  temp_.Write("f.txt", "abc");
  constexpr int kFirstTooLarge = 32768;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // 32768 plus 16 leaves room above the first descriptor a DOS handle cannot hold.
  rlimit wide{static_cast<rlim_t>(kFirstTooLarge + 16), static_cast<rlim_t>(kFirstTooLarge + 16)};
  // Raising the hard limit needs privilege; without it there is nothing to test.
  if (saved.rlim_max < wide.rlim_max && setrlimit(RLIMIT_NOFILE, &wide) != 0) {
    GTEST_SKIP() << "cannot allow descriptors above 32767 here";
  }
  // A hard limit already high enough is kept, and only the soft limit is raised.
  if (saved.rlim_max >= wide.rlim_max) {
    wide.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &wide), 0);
  }
  // Fill every free descriptor below 32768, so that the next open gets 32768.
  int anchor = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(anchor, 0);
  std::vector<int> fillers;
  // dup2 fills each free number below 32768, so the lowest free descriptor becomes 32768.
  for (int fd = 0; fd < kFirstTooLarge; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && dup2(anchor, fd) == fd) fillers.push_back(fd);
  }
  // The open gets 32768, which is above kLargestHandle (32767), so Adopt closes it and reports too
  // many open files.
  DosResult result = dos_.Open(Dos("f.txt"), 0);
  // 32768 must be free again, showing that Adopt closed the descriptor it could not hand out.
  bool next_free = fcntl(kFirstTooLarge, F_GETFD) < 0;
  for (int fd : fillers) close(fd);
  close(anchor);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(result.error, dos_error::kTooManyOpenFiles);
  EXPECT_TRUE(next_free) << "the descriptor that did not fit was closed again";
}

TEST_F(PosixDosServicesTest, VersionAndCurrentDriveWithoutMapping) {
  EXPECT_EQ(dos_.Version().value, 5);
  // With no drive mapped the current drive is Z, which is 25 counting A as 0.
  EXPECT_EQ(dos_.CurrentDrive().value, 25);
}

}  // namespace
}  // namespace platform
