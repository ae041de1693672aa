/*
 * Checks the host directory search against real folders built in temporary directories. A fixture
 * fills one folder with regular files in mixed case, a hidden file, a subfolder, a FIFO, a socket
 * and links to a file, a folder and nothing. The tests check that List and Exists count only
 * regular files (links followed) and keep the host's order. They also check that a failed folder
 * gets a DOS code, and that drive letters, both separators and large folders work. Scoped guards
 * change environment variables and the current directory and put them back after each test.
 */
#include "platform/directory_search.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/scoped_env.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

using testkit::TempDir;

using testing::ScopedEnv;

// Gives a host path its DOS spelling: every '/' becomes a backslash, so the search is shown to
// accept either separator.
std::string Backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The names a listing found; a listing that failed is a test failure.
std::vector<std::string> Names(const Listing& listing) {
  // EXPECT, not ASSERT, so the caller still compares the names it gets and a failure reports both
  // the DOS code and the mismatch.
  EXPECT_TRUE(listing.ok()) << "listing failed with DOS code " << listing.error;
  std::vector<std::string> names;
  for (const DirEntry& entry : listing.entries) names.push_back(entry.name);
  return names;
}

// Listings come in readdir order, so tests that do not check order compare sorted copies.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Binding a Unix socket leaves a socket entry in the folder even after its descriptor is closed,
// which is all the fixture needs.
void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, which the memcpy below copies.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Sets access and modification time to `when` whole seconds; flag 0 follows a link to its target.
void SetChangeTime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A packet folder with one of each kind of entry that a search meets.
class PacketFolderTest : public ::testing::Test {
 protected:
  // Each entry meets one branch of the search. mail.qwk.bak does not end in .qwk, a.b.qwk has two
  // dots, broken.qwk fails its stat, link.qwk reaches a regular file, and dirlink.qwk reaches a
  // folder.
  void SetUp() override {
    dir_.Write("MAIL.QWK", "1");
    dir_.Write("b.qwk", "22");
    dir_.Write("other.Qwk", "333");
    dir_.Write("a.b.qwk", "4444");
    dir_.Write("mail.qwk.bak", "x");
    dir_.Write("notes.txt", "x");
    dir_.Write(".hidden.qwk", "x");
    dir_.MakeDir("folder.qwk");
    ASSERT_EQ(mkfifo(dir_.Join("pipe.qwk").c_str(), 0644), 0);
    MakeSocket(dir_.Join("sock.qwk"));
    std::filesystem::create_symlink("missing-target", dir_.Join("broken.qwk"));
    std::filesystem::create_symlink("notes.txt", dir_.Join("link.qwk"));
    std::filesystem::create_directory_symlink("folder.qwk", dir_.Join("dirlink.qwk"));
  }

  TempDir dir_;
  // The process-wide instance; it holds no fields, so the tests share it without carrying anything
  // between them.
  DirectorySearch& search_ = PosixDirectorySearch();
};

TEST_F(PacketFolderTest, ListsMatchingNormalFilesOnly) {
  // Five of the eleven .qwk-looking entries. The hidden file, folder, pipe, socket, broken link
  // and folder link are all dropped.
  const std::vector<std::string> expected = {"MAIL.QWK", "a.b.qwk", "b.qwk", "link.qwk", "other.Qwk"};
  EXPECT_EQ(Sorted(Names(search_.List(dir_.Join("*.qwk")))), expected);
  EXPECT_EQ(Sorted(Names(search_.List(dir_.Join("*.QWK")))), expected);
  // '?' stands for exactly one character, so only the one-letter base name "b" qualifies.
  EXPECT_EQ(Names(search_.List(dir_.Join("?.QWK"))), std::vector<std::string>{"b.qwk"});
  EXPECT_EQ(Names(search_.List(dir_.Join("mail.qwk"))), std::vector<std::string>{"MAIL.QWK"});
  EXPECT_TRUE(Names(search_.List(dir_.Join("*.none"))).empty());
}

TEST_F(PacketFolderTest, KeepsTheHostOrder) {
  // The host's own order, as a plain directory walk sees it; nothing may be sorted.
  std::vector<std::string> host_order;
  // Filtering a plain directory walk to the five names gives the order readdir yields, which List
  // must reproduce unchanged.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = entry.path().filename().string();
    const std::string wanted[] = {"MAIL.QWK", "a.b.qwk", "b.qwk", "link.qwk", "other.Qwk"};
    if (std::find(std::begin(wanted), std::end(wanted), name) != std::end(wanted)) host_order.push_back(name);
  }
  EXPECT_EQ(Names(search_.List(dir_.Join("*.qwk"))), host_order);
}

TEST_F(PacketFolderTest, ExistsCountsNormalFilesOnly) {
  // "*.txt" finds notes.txt, "?hidden.qwk" misses because Exists never looks at hidden names, and
  // "*.bak?" needs one character after ".bak". The last three patterns reach only the folder and
  // socket, the pipe, and the broken link.
  const std::pair<const char*, bool> cases[] = {
      {"MAIL.QWK", true},
      {"mail.qwk", true},
      {"Mail.Qwk", true},
      {"*.qwk", true},
      {"*.txt", true},
      {"link.qwk", true},
      {"NONE.QWK", false},
      {"folder.qwk", false},
      {".hidden.qwk", false},
      {"?hidden.qwk", false},
      {"pipe.qwk", false},
      {"sock.qwk", false},
      {"broken.qwk", false},
      {"dirlink.qwk", false},
      {"*.bak?", false},
      {"", false},
      // Patterns that meet only entries that are not normal files.
      {"?o*.qwk", false},
      {"p*", false},
      {"br*", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(search_.Exists(dir_.Join(name)), expected) << name;
  }
}

TEST_F(PacketFolderTest, SeparatorsOfBothKinds) {
  const std::string slashes = dir_.Join("*.qwk");
  const std::string backslashes = Backslashes(slashes);
  std::string mixed = slashes;
  // Split cuts at the second backslash, so the folder part keeps a trailing backslash that the
  // path conversion has to accept.
  mixed.replace(mixed.rfind('/'), 1, "\\\\");  // a doubled backslash before the pattern
  for (const std::string& pattern : {slashes, backslashes, mixed}) {
    EXPECT_EQ(Names(search_.List(pattern)).size(), 5u) << pattern;
  }
  EXPECT_TRUE(search_.Exists(Backslashes(dir_.Join("mail.qwk"))));
  EXPECT_FALSE(search_.Exists(Backslashes(dir_.Join("folder.qwk"))));
}

TEST_F(PacketFolderTest, NameWithoutFolderSearchesTheCurrentDirectory) {
  // With no separator, Split makes the folder ".", so the guard's directory is the one searched.
  testing::CurrentDirGuard guard(dir_.path());
  EXPECT_EQ(Names(search_.List("*.qwk")).size(), 5u);
  EXPECT_TRUE(search_.Exists("mail.qwk"));
  EXPECT_FALSE(search_.Exists("folder.qwk"));
  // Splits at the backslash into folder ".\" and pattern "*.qwk".
  EXPECT_EQ(Names(search_.List(".\\*.qwk")).size(), 5u);
}

// A plain name whose exact spelling is not a normal file can still match one
// stored in another case.
TEST(DirectorySearchTest, ExactNameThatIsAFolderDoesNotHideAFileInOtherCase) {
  TempDir dir;
  dir.MakeDir("set1.qz");
  dir.Write("SET1.QZ", "x");
  // The exact stat of "set1.qz" finds a folder, not a regular file, so Exists goes on to the
  // wildcard pass, which matches SET1.QZ.
  EXPECT_TRUE(PosixDirectorySearch().Exists(dir.Join("set1.qz")));
  EXPECT_EQ(Names(PosixDirectorySearch().List(dir.Join("set1.qz"))), std::vector<std::string>{"SET1.QZ"});
}

TEST(DirectorySearchTest, EntryFields) {
  TempDir dir;
  const std::string plain = dir.Write("PLAIN.QWK", std::string(1234, 'x'));
  const std::string empty = dir.Write("EMPTY.QWK", "");
  const std::string locked = dir.Write("LOCKED.QWK", "abc");
  SetChangeTime(plain, 1700000000);  // 2023-11-14 22:13:20 UTC
  SetChangeTime(empty, 946684799);   // 1999-12-31 23:59:59 UTC
  SetChangeTime(locked, 946684800);  // 2000-01-01 00:00:00 UTC
  testkit::SetReadOnly(locked, true);

  // On the host a backslash is an ordinary character, so this is one file name, which
  // IsNameableHostName rejects.
  dir.Write("x\\..\\..\\victim.qwk", "far");

  struct Expected {
    const char* name;
    int64_t size;
    int64_t changed_at;
    const char* attributes;
    bool nameable;
  };
  const Expected expected[] = {
      {"PLAIN.QWK", 1234, 1700000000, "", true},
      {"EMPTY.QWK", 0, 946684799, "", true},
      {"LOCKED.QWK", 3, 946684800, "R", true},
      {"x\\..\\..\\victim.qwk", 3, -1, "", false},
  };
  const Listing listing = PosixDirectorySearch().List(dir.Join("*.qwk"));
  ASSERT_TRUE(listing.ok());
  const std::vector<DirEntry>& entries = listing.entries;
  // Three plain files plus the oddly named one; its change time was never set, so -1 in the table
  // skips that check.
  ASSERT_EQ(entries.size(), 4u);
  for (const Expected& e : expected) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& d) { return d.name == e.name; });
    ASSERT_NE(found, entries.end()) << e.name;
    EXPECT_EQ(found->size, e.size) << e.name;
    if (e.changed_at >= 0) {
      EXPECT_EQ(found->changed_at, e.changed_at) << e.name;
    }
    EXPECT_EQ(found->attributes, e.attributes) << e.name;
    EXPECT_EQ(found->nameable, e.nameable) << e.name;
    struct stat status {};
    // stat follows links as the search's fstatat does, so device and inode must agree.
    ASSERT_EQ(stat(dir.Join(e.name).c_str(), &status), 0);
    EXPECT_EQ(found->device, static_cast<uint64_t>(status.st_dev)) << e.name;
    EXPECT_EQ(found->inode, static_cast<uint64_t>(status.st_ino)) << e.name;
  }
}

// Hidden files count only when asked for: a run looks for what an earlier run left aside.
TEST_F(PacketFolderTest, HiddenFilesWhenAskedFor) {
  EXPECT_EQ(Names(search_.List(dir_.Join(".hidden*"))), std::vector<std::string>{});
  EXPECT_EQ(Names(search_.List(dir_.Join(".hidden*"), kWithHiddenFiles)), std::vector<std::string>{".hidden.qwk"});
  // The five normal files plus .hidden.qwk.
  EXPECT_EQ(Names(search_.List(dir_.Join("*.qwk"), kWithHiddenFiles)).size(), 6u);
}

// A folder that cannot be searched is an error with its DOS code, never an
// empty folder; a name with nothing to look for finds nothing.
TEST(DirectorySearchTest, FolderThatCannotBeSearchedIsAnError) {
  TempDir dir;
  dir.Write("file.txt", "x");
  dir.Write("sub/in.qwk", "x");
  // Removing the variable leaves drive Q unmapped, whatever the environment held.
  ScopedEnv unmapped("MERVANIK_DRIVE_Q", std::nullopt);
  // The last two cases name a folder with nothing after it: the listing is empty with no error,
  // and Exists is false.
  const std::pair<std::string, uint16_t> cases[] = {
      {dir.Join("missing/*.qwk"), dos_error::kPathNotFound},
      {dir.Join("missing/in.qwk"), dos_error::kPathNotFound},
      {dir.Join("file.txt/*.qwk"), dos_error::kPathNotFound},  // a path through a regular file
      {dir.Join("file.txt/in.qwk"), dos_error::kPathNotFound},
      {"Q:\\*.qwk", dos_error::kInvalidDrive},  // an unmapped drive
      {"q:in.qwk", dos_error::kInvalidDrive},
      {dir.Join("sub/"), 0},  // no name to look for
      {Backslashes(dir.Join("sub\\")), 0},
  };
  for (const auto& [name, code] : cases) {
    const Listing listing = PosixDirectorySearch().List(name);
    EXPECT_TRUE(listing.entries.empty()) << name;
    EXPECT_EQ(listing.error, code) << name;
    EXPECT_FALSE(PosixDirectorySearch().Exists(name)) << name;
  }
  // The same folder is found once a name is given, so the empty-pattern cases fail for their
  // pattern, not their folder.
  EXPECT_TRUE(PosixDirectorySearch().Exists(dir.Join("sub/in.qwk")));
}

TEST(DirectorySearchTest, MappedDriveLetter) {
  TempDir dir;
  dir.Write("ROOT.QWK", "x");
  dir.Write("Packets/IN.QWK", "x");
  ScopedEnv mapped("MERVANIK_DRIVE_Q", dir.path());
  EXPECT_EQ(Names(PosixDirectorySearch().List("Q:\\*.qwk")), std::vector<std::string>{"ROOT.QWK"});
  // The stored folder is "Packets"; both spellings reach it.
  EXPECT_EQ(Names(PosixDirectorySearch().List("q:/PACKETS/*.QWK")), std::vector<std::string>{"IN.QWK"});
  EXPECT_EQ(Names(PosixDirectorySearch().List("Q:\\packets\\*.qwk")), std::vector<std::string>{"IN.QWK"});
  // A drive and no folder: that drive's current directory, its root until changed.
  EXPECT_EQ(Names(PosixDirectorySearch().List("Q:*.qwk")), std::vector<std::string>{"ROOT.QWK"});
  EXPECT_TRUE(PosixDirectorySearch().Exists("Q:\\PACKETS\\in.qwk"));
  EXPECT_TRUE(PosixDirectorySearch().Exists("q:root.qwk"));
  // IN.QWK lives only in Packets, not at the drive's root.
  EXPECT_FALSE(PosixDirectorySearch().Exists("Q:\\in.qwk"));
}

TEST(DirectorySearchTest, LargeFolderListsEveryMatchOnce) {
  TempDir dir;
  constexpr int kPackets = 1500;
  // 3000 files, of which half match, to cover many readdir batches.
  for (int i = 0; i < kPackets; ++i) {
    dir.Write("P" + std::to_string(i) + ".QWK", "");
    dir.Write("P" + std::to_string(i) + ".TXT", "");
  }
  std::vector<std::string> names = Names(PosixDirectorySearch().List(dir.Join("*.qwk")));
  ASSERT_EQ(names.size(), static_cast<size_t>(kPackets));
  names = Sorted(names);
  // Any name listed twice would sit next to its twin after sorting.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

}  // namespace
}  // namespace platform
