/*
 * Checks the directory test on counting services over the host. It verifies which first word gets
 * tested, the error code left behind, and how many drive and directory calls are made. It also
 * confirms that neither the host's current directory nor the current drive changes. A second
 * drive, X, is mapped to a temporary folder through an environment setting, to show that a named
 * drive's own current directory is put back.
 */
#include "filelib/isdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "filelib/fresh_library_test.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/scoped_env.h"
#include "testkit/temp_dir.h"

namespace filelib {
namespace {

using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::TempDir;
namespace dos_error = platform::dos_error;

// Sums the three calls the directory test can make, so each case can state one total.
int DirectoryCalls(const FakeDosServices& dos) {
  return dos.Count(DosCall::kCurrentDrive) + dos.Count(DosCall::kCurrentDir) + dos.Count(DosCall::kChangeDir);
}

// Reads the drive through the real services rather than the counting ones, so these checks add
// nothing to the counts.
int CurrentDrive() { return platform::PosixDos().CurrentDrive().value; }

// Maps drive X to a host folder for the life of the scope, then puts the
// environment and the drive table back as they were.
class IsDirTest : public FreshLibraryTest {};

TEST_F(IsDirTest, TestsTheFirstWordAndLeavesNoTrace) {
  const std::string folder = dir_.MakeDir("folder");
  const std::string file = dir_.Write("file.txt", "x");
  const std::string missing = dir_.Join("missing");
  struct Case {
    std::string label;
    std::string path;
    bool result;
    uint16_t code;
    int directory_calls;
  };
  // The counts follow the code's path. An unnamed drive costs a current-drive call, then the
  // directory query, the change and the change back, four in all. A named drive skips the first
  // call, and a refused change stops before the change back, so either makes three. An empty word
  // makes none.
  const Case cases[] = {
      {"existing folder", folder, true, 0, 4},
      {"blanks around the path and a comment", "   " + folder + "  " + missing + " comment", true, 0, 4},
      {"folder given with its drive", "Z:" + folder, true, 0, 3},
      {"a file", file, false, dos_error::kPathNotFound, 3},
      {"missing path", missing, false, dos_error::kPathNotFound, 3},
      {"missing first word, existing second", " " + missing + " " + folder, false, dos_error::kPathNotFound, 3},
      {"empty text", "", false, dos_error::kPathNotFound, 0},
      {"blanks only", "    ", false, dos_error::kPathNotFound, 0},
  };
  const std::filesystem::path cwd = std::filesystem::current_path();
  const int drive = CurrentDrive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dos_.ResetCounts();
    EXPECT_EQ(ISDIR(c.path.c_str()), c.result);
    EXPECT_EQ(FERRCODE(), c.code);
    EXPECT_EQ(DirectoryCalls(dos_), c.directory_calls);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(CurrentDrive(), drive);
  }
}

TEST_F(IsDirTest, RelativePathOnTheCurrentDriveKeepsTheCurrentDirectory) {
  dir_.MakeDir("inbox");
  // Makes the temporary folder current for the scope, so the relative names resolve inside it.
  platform::testing::CurrentDirGuard inside(dir_.path());
  const std::filesystem::path cwd = std::filesystem::current_path();

  EXPECT_TRUE(ISDIR("inbox"));
  EXPECT_EQ(std::filesystem::current_path(), cwd);
  EXPECT_FALSE(ISDIR("outbox"));
  EXPECT_EQ(FERRCODE(), dos_error::kPathNotFound);
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

TEST_F(IsDirTest, FolderOnAnotherDriveLeavesThatDrivesDirectoryAndTheCurrentDrive) {
  const std::string root = dir_.MakeDir("xdrive");
  dir_.MakeDir("xdrive/SUB");
  dir_.MakeDir("xdrive/OTHER");
  platform::testing::ScopedEnv mapped("MERVANIK_DRIVE_X", root);
  // Sets X's current directory to OTHER first, so that X:SUB resolves against it and the check
  // below can show it is put back after every case.
  ASSERT_TRUE(platform::PosixDos().ChangeDir("X:\\OTHER").ok());
  const std::filesystem::path cwd = std::filesystem::current_path();
  const int drive = CurrentDrive();
  ASSERT_NE(drive, 'X' - 'A');

  struct Case {
    const char* path;
    bool result;
    uint16_t code;
  };
  const Case cases[] = {
      {"X:\\SUB", true, 0},
      {"x:\\SUB", true, 0},                        // the drive letter taken in upper case
      {"X:SUB", false, dos_error::kPathNotFound},  // relative to X:\OTHER, which has no SUB
      {"X:\\MISSING", false, dos_error::kPathNotFound},
      {"Q:\\", false, dos_error::kInvalidDrive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dos_.ResetCounts();
    EXPECT_EQ(ISDIR(c.path), c.result);
    EXPECT_EQ(FERRCODE(), c.code);
    EXPECT_EQ(dos_.Count(DosCall::kCurrentDrive), 0);  // the drive is named
    // At most the directory query, the change and the change back. Q: fails already at the
    // directory query, after one call.
    EXPECT_LE(DirectoryCalls(dos_), 3);

    std::string x_directory;
    // Read through the real services so the counts stay untouched.
    ASSERT_TRUE(platform::PosixDos().CurrentDir('X' - 'A' + 1, x_directory).ok());
    EXPECT_EQ(x_directory, "OTHER");
    EXPECT_EQ(CurrentDrive(), drive);
    EXPECT_EQ(std::filesystem::current_path(), cwd);
  }
}

}  // namespace
}  // namespace filelib
