#include "platform/dos_names.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/scoped_env.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing::CurrentDirGuard;
using testkit::TempDir;

std::string HostCwd() { return fs::current_path().string(); }

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Drive C is <root>/c with the host's current directory in <root>/c/work,
// drive D is <root>/d; the folders hold names in mixed case.
class DosNamesTest : public ::testing::Test {
 protected:
  DosNamesTest()
      : root_(fs::canonical(temp_.path()).string()),
        made_(Make()),
        mapping_(testing::OnlyDrives({{'C', root_ + "/c"}, {'D', root_ + "/d"}})),
        cwd_(root_ + "/c/work") {}

  bool Make() {
    temp_.MakeDir("c/work");
    temp_.MakeDir("c/data/Sub");
    temp_.MakeDir("d/sub");
    temp_.Write("c/MIXED.TXT", "upper");
    temp_.Write("c/mixed.txt", "lower");
    temp_.Write("c/Only.Txt", "only");
    temp_.Write("d/file.txt", "file");
    return true;
  }

  std::string Host(std::string_view dos_name) {
    std::string path;
    EXPECT_EQ(ToHostPath(dos_name, path), 0) << dos_name;
    return path;
  }

  TempDir temp_;
  std::string root_;
  bool made_;
  testing::ScopedEnv mapping_;
  CurrentDirGuard cwd_;
};

TEST_F(DosNamesTest, TranslatesNamesWithinTheirDrive) {
  const struct {
    std::string dos_name;
    std::string host;  // below the temporary folder
  } table[] = {
      {"file.txt", "c/work/file.txt"},
      {".\\file.txt", "c/work/file.txt"},
      {"sub/..\\file.txt", "c/work/file.txt"},
      {"\\file.txt", "c/file.txt"},
      {"/file.txt", "c/file.txt"},
      {"\\\\data//\\/x\\\\", "c/data/x"},
      {"C:", "c/work"},
      {"c:", "c/work"},
      {"C:\\", "c"},
      {"c:new.txt", "c/work/new.txt"},
      {"..\\x", "c/x"},
      {"..\\..\\..\\..\\x", "c/x"},
      {"C:\\..\\..\\etc\\passwd", "c/etc/passwd"},
      {"d:", "d"},
      {"D:sub\\f", "d/sub/f"},
      {"d:/../..\\f", "d/f"},
      {"1:x", "c/work/1:x"},
      // Case: an exact name wins; otherwise the first match in byte order; a
      // new or missing name keeps the case it was given.
      {"C:\\DATA\\NEW.TXT", "c/data/NEW.TXT"},
      {"c:\\data\\SUB\\f", "c/data/Sub/f"},
      {"C:\\mixed.txt", "c/mixed.txt"},
      {"C:\\Mixed.Txt", "c/MIXED.TXT"},
      {"c:\\ONLY.TXT", "c/Only.Txt"},
      {"C:\\NOPE\\DATA", "c/NOPE/DATA"},
      {"D:\\FILE.TXT\\x", "d/file.txt/x"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(Host(row.dos_name), root_ + "/" + row.host) << row.dos_name;
  }
}

TEST_F(DosNamesTest, DriveZIsTheHostRootUnlessMapped) {
  EXPECT_EQ(Host("Z:\\"), "/");
  EXPECT_EQ(Host("z:"), "/");
  EXPECT_EQ(Host("Z:" + Backslashed(root_) + "\\C\\DATA"), root_ + "/c/data");
  EXPECT_EQ(Host("z:" + root_ + "/c/../d/../../.."), fs::path(root_).parent_path().parent_path().string());
}

TEST_F(DosNamesTest, UnmappedDrivesAreInvalid) {
  for (std::string_view name : {"E:\\x", "e:x", "Y:", "a:\\"}) {
    std::string path = "untouched";
    EXPECT_EQ(ToHostPath(name, path), dos_error::kInvalidDrive) << name;
    EXPECT_EQ(path, "untouched") << name;
  }
}

TEST_F(DosNamesTest, CurrentDriveIsTheLongestFolderHoldingTheHostCwd) {
  EXPECT_EQ(CurrentDriveNumber(), 2);
  temp_.MakeDir("c/inner/deeper");
  testing::ScopedEnv nested = testing::OnlyDrives({{'C', root_ + "/c"}, {'E', root_ + "/c/inner"}});
  CurrentDirGuard in_e(root_ + "/c/inner/deeper");
  EXPECT_EQ(CurrentDriveNumber(), 4);
  EXPECT_EQ(Host("x"), root_ + "/c/inner/deeper/x");
  EXPECT_EQ(Host("\\x"), root_ + "/c/inner/x");
  CurrentDirGuard in_c(root_ + "/c");
  EXPECT_EQ(CurrentDriveNumber(), 2);
}

TEST_F(DosNamesTest, FolderIsMatchedThroughLinksAndTrailingSeparators) {
  fs::create_directory_symlink(root_ + "/c", root_ + "/link");
  testing::ScopedEnv through_link = testing::OnlyDrives({{'C', root_ + "/link//"}});
  EXPECT_EQ(CurrentDriveNumber(), 2);
  std::string dir;
  ASSERT_EQ(DriveDirectory(0, dir), 0);
  EXPECT_EQ(dir, "work");
}

// A host path written as a DOS name leads back to exactly that path: on the
// drive whose folder holds it, its components as they are (a twin in another
// case is never reached), a folder with its final separator.
TEST_F(DosNamesTest, HostPathsHaveTheDosNameThatLeadsBackToThem) {
  temp_.MakeDir("c/data/Twin");
  temp_.MakeDir("c/data/twin");
  temp_.MakeDir("c/with blank");
  const struct {
    std::string host;
    bool folder;
    std::optional<std::string> dos;
  } cases[] = {
      {root_ + "/c/data/twin", true, "C:\\data\\twin\\"},
      {root_ + "/c/data/Twin/", true, "C:\\data\\Twin\\"},
      {root_ + "/c/with blank", true, "C:\\with blank\\"},
      {root_ + "/c", true, "C:\\"},
      {root_ + "/d/file.txt", false, "D:\\file.txt"},
      {"../data/./Sub", true, "C:\\data\\Sub\\"},  // from the starting folder c/work
      {root_ + "/c/a\\b", true, std::nullopt},
      {"/", true, "Z:\\"},  // drive Z is the host's root
      {"", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosNameOfHostPath(c.host, c.folder), c.dos) << c.host;
    if (c.dos) {
      EXPECT_EQ(HostPathOf(*c.dos), fs::weakly_canonical(fs::path(root_ + "/c/work") / c.host).string()) << c.host;
    }
  }
  EXPECT_EQ(HostPathOf("Q:\\x"), "Q:\\x") << "an unmapped drive has no host path";
  const testing::ScopedEnv z_elsewhere = testing::OnlyDrives({{'C', root_ + "/c"}, {'Z', root_ + "/z"}});
  EXPECT_EQ(DosNameOfHostPath(root_ + "/d", true), std::nullopt) << "on no mapped drive";
}

TEST_F(DosNamesTest, WithoutMappingNamesAreHostPathsOnDriveZ) {
  testing::ScopedEnv none = testing::OnlyDrives({});
  EXPECT_EQ(CurrentDriveNumber(), 25);
  EXPECT_EQ(Host("f.txt"), root_ + "/c/work/f.txt");
  EXPECT_EQ(Host(Backslashed(root_) + "\\d\\FILE.TXT"), root_ + "/d/file.txt");
  std::string path;
  EXPECT_EQ(ToHostPath("C:\\x", path), dos_error::kInvalidDrive);
}

// The current folder must be a drive's current directory: one outside every
// drive's folder, or one whose name holds a "\\", has no DOS name, and the
// run cannot use it for its relative names.
TEST_F(DosNamesTest, StartingFolderMustBeNameable) {
  EXPECT_EQ(UnnameableStartingFolder(), std::nullopt);

  temp_.MakeDir("z");
  temp_.MakeDir("elsewhere");
  {
    testing::ScopedEnv mapped = testing::OnlyDrives({{'C', root_ + "/c"}, {'Z', root_ + "/z"}});
    CurrentDirGuard outside(root_ + "/elsewhere");
    ASSERT_NE(UnnameableStartingFolder(), std::nullopt);
    EXPECT_EQ(UnnameableStartingFolder()->path, root_ + "/elsewhere");
    EXPECT_EQ(UnnameableStartingFolder()->why, "it lies in no mapped drive's folder");
    // Whatever is asked then stays on the drives: nothing reaches the folder.
    EXPECT_EQ(Host("x"), root_ + "/z/x");
  }
  temp_.MakeDir("c/a\\..\\b");
  {
    CurrentDirGuard odd(root_ + "/c/a\\..\\b");
    ASSERT_NE(UnnameableStartingFolder(), std::nullopt);
    EXPECT_EQ(UnnameableStartingFolder()->path, root_ + "/c/a\\..\\b");
    EXPECT_EQ(UnnameableStartingFolder()->why, "a name in it holds a backslash");
  }
  CurrentDirGuard plain(root_ + "/c/data");
  EXPECT_EQ(UnnameableStartingFolder(), std::nullopt);
  std::string dir;
  ASSERT_EQ(DriveDirectory(0, dir), 0);
  EXPECT_EQ(dir, "data");
}

TEST(LooksLikeDosNameTest, DriveLettersAndBackslashesMarkDosNames) {
  const struct {
    std::string_view word;
    bool dos;
  } table[] = {
      {"C:\\MAIL\\A.QWK", true},
      {"c:a.qwk", true},
      {"z:", true},
      {"mail\\a.qwk", true},
      {"\\", true},
      {"/t", false},
      {"a.qwk", false},
      {"1:x", false},
      {"dir/a.qwk", false},
      {"", false},
      {":c", false},
      {"C", false},
  };
  for (const auto& row : table) EXPECT_EQ(LooksLikeDosName(row.word), row.dos) << row.word;
}

// 3Bh, 47h and 19h on the POSIX services share the drive table above.
TEST_F(DosNamesTest, ChangeDirOnAnotherDriveIsOnlyRecorded) {
  DosServices& dos = PosixDos();
  std::string cwd = HostCwd();
  ASSERT_TRUE(dos.ChangeDir("D:\\SUB").ok());
  EXPECT_EQ(HostCwd(), cwd);
  EXPECT_EQ(dos.CurrentDrive().value, 2);
  std::string dir;
  ASSERT_TRUE(dos.CurrentDir(4, dir).ok());
  EXPECT_EQ(dir, "sub");
  EXPECT_EQ(Host("D:f"), root_ + "/d/sub/f");
  EXPECT_EQ(Host("D:..\\..\\f"), root_ + "/d/f");

  temp_.MakeDir("d/sub/inner");
  ASSERT_TRUE(dos.ChangeDir("d:Inner").ok());
  ASSERT_TRUE(dos.CurrentDir(4, dir).ok());
  EXPECT_EQ(dir, "sub\\inner");
  ASSERT_TRUE(dos.ChangeDir("D:..").ok());
  ASSERT_TRUE(dos.CurrentDir(4, dir).ok());
  EXPECT_EQ(dir, "sub");

  // Refusals leave the recorded directory as it was.
  EXPECT_EQ(dos.ChangeDir("D:\\missing").error, dos_error::kPathNotFound);
  EXPECT_EQ(dos.ExtendedError(), RecordForCode(dos_error::kPathNotFound));
  EXPECT_EQ(dos.ChangeDir("D:\\file.txt").error, dos_error::kPathNotFound);
  ASSERT_TRUE(dos.CurrentDir(4, dir).ok());
  EXPECT_EQ(dir, "sub");
  EXPECT_EQ(HostCwd(), cwd);
  ASSERT_TRUE(dos.CurrentDir(0, dir).ok());
  EXPECT_EQ(dir, "work");

  ReloadDriveMapping();
  ASSERT_TRUE(dos.CurrentDir(4, dir).ok());
  EXPECT_EQ(dir, "");
}

// The current directories are the platform's own: a change on the current
// drive is recorded and never moves the host's, so relative names follow the
// record and a change back puts everything as it was.
TEST_F(DosNamesTest, ChangeDirOnTheCurrentDriveIsOnlyRecorded) {
  DosServices& dos = PosixDos();
  const std::string cwd = HostCwd();
  ASSERT_TRUE(dos.ChangeDir("\\DATA\\SUB").ok());
  EXPECT_EQ(HostCwd(), cwd);
  EXPECT_EQ(Host("f"), root_ + "/c/data/Sub/f");
  std::string dir;
  ASSERT_TRUE(dos.CurrentDir(0, dir).ok());
  EXPECT_EQ(dir, "data\\Sub");
  ASSERT_TRUE(dos.CurrentDir(3, dir).ok());
  EXPECT_EQ(dir, "data\\Sub");
  EXPECT_EQ(dos.CurrentDrive().value, 2);

  ASSERT_TRUE(dos.ChangeDir("c:..\\..\\..").ok());
  ASSERT_TRUE(dos.CurrentDir(0, dir).ok());
  EXPECT_EQ(dir, "");

  EXPECT_EQ(dos.ChangeDir("nothere").error, dos_error::kPathNotFound);
  EXPECT_EQ(dos.ChangeDir("Only.txt").error, dos_error::kPathNotFound);
  ASSERT_TRUE(dos.ChangeDir("C:\\work").ok());
  EXPECT_EQ(Host("MERVA.LOG"), root_ + "/c/work/MERVA.LOG");
  EXPECT_EQ(HostCwd(), cwd);
}

// A folder named by its host path while drive C holds it: the change is a
// change of Z's directory, the current drive stays C and C's directory stays.
TEST_F(DosNamesTest, HostPathIntoAMappedDriveLeavesTheCurrentDrive) {
  DosServices& dos = PosixDos();
  ASSERT_TRUE(dos.ChangeDir("Z:" + Backslashed(root_ + "/c/data")).ok());
  EXPECT_EQ(dos.CurrentDrive().value, 2);
  std::string dir;
  ASSERT_TRUE(dos.CurrentDir(0, dir).ok());
  EXPECT_EQ(dir, "work");
  EXPECT_EQ(Host("MERVA.LOG"), root_ + "/c/work/MERVA.LOG");
}

TEST_F(DosNamesTest, DriveServicesRefuseEmptyNamesAndUnmappedDrives) {
  DosServices& dos = PosixDos();
  std::string cwd = HostCwd();
  EXPECT_EQ(dos.ChangeDir("").error, dos_error::kPathNotFound);
  EXPECT_EQ(dos.ChangeDir("Q:\\").error, dos_error::kInvalidDrive);
  EXPECT_EQ(dos.ExtendedError(), RecordForCode(dos_error::kInvalidDrive));
  EXPECT_EQ(HostCwd(), cwd);
  std::string dir = "untouched";
  EXPECT_EQ(dos.CurrentDir(17, dir).error, dos_error::kInvalidDrive);
  EXPECT_EQ(dos.CurrentDir(27, dir).error, dos_error::kInvalidDrive);
  EXPECT_EQ(dir, "untouched");
}

TEST_F(DosNamesTest, FilesAreFoundIgnoringCaseAndCreatedInTheirOwnCase) {
  DosServices& dos = PosixDos();
  DosResult opened = dos.Open("C:\\ONLY.TXT", 0);
  ASSERT_TRUE(opened.ok());
  char buffer[8] = {};
  EXPECT_EQ(dos.Read(static_cast<int16_t>(opened.value), buffer, sizeof buffer).value, 4);
  EXPECT_EQ(std::string(buffer, 4), "only");
  dos.Close(static_cast<int16_t>(opened.value));

  DosResult created = dos.Create("c:\\DATA\\NewFile.Txt", 0);
  ASSERT_TRUE(created.ok());
  dos.Close(static_cast<int16_t>(created.value));
  EXPECT_TRUE(testkit::FileExists(root_ + "/c/data/NewFile.Txt"));
  EXPECT_FALSE(testkit::FileExists(root_ + "/c/DATA"));
}

}  // namespace
}  // namespace platform
