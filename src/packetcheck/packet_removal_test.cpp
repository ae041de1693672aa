#include "packetcheck/packet_removal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

namespace fs = std::filesystem;
using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::ReadFile;
using testkit::TempDir;

using FileMap = std::map<std::string, std::string>;

// The damaged packet BAD.QWK, judged and open, and what becomes of it when
// other processes change the folder between the removal's steps.
class RemovalTest : public ::testing::Test {
 protected:
  RemovalTest() {
    dir_.Write("qwk/BAD.QWK", "judged");
    dir_.MakeDir("q");
    folder_ = static_cast<int16_t>(dos_.OpenFolder("Z:" + dir_.Join("qwk")).value);
    handle_ = static_cast<int16_t>(dos_.OpenEntry(folder_, "BAD.QWK", 0, judged_).value);
    dos_.ResetCounts();
  }
  ~RemovalTest() override {
    dos_.Close(handle_);
    dos_.Close(folder_);
  }

  Removal Remove(const Disposal& disposal = {}) {
    return RemoveJudgedPacket(dos_, folder_, "BAD.QWK", judged_, handle_, disposal);
  }
  // Runs `action` just before the n-th call of the given kind.
  void Before(DosCall kind, int n, std::function<void()> action) {
    dos_.BeforeEachCall([kind, n, action, seen = 0](DosCall call, int) mutable {
      if (call == kind && ++seen == n) action();
    });
  }
  // Another process renames a file of its own over BAD.QWK.
  void ReplaceWith(const std::string& bytes) {
    fs::rename(dir_.Write("qwk/download.tmp", bytes), dir_.Join("qwk/BAD.QWK"));
  }
  // The folder's files by name, with their contents.
  FileMap Files(const std::string& folder = "qwk") const {
    FileMap files;
    for (const auto& entry : fs::directory_iterator(dir_.Join(folder))) {
      files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    return files;
  }

  TempDir dir_;
  FakeDosServices dos_;
  // The file library's calls (a copy into the quarantine) go to the same fake.
  const platform::ScopedServices file_library_{platform::Services{.dos = &dos_}};
  int16_t folder_ = -1;
  int16_t handle_ = -1;
  platform::FileInfo judged_;
};

TEST_F(RemovalTest, JudgedFileIsDeletedThroughANameAside) {
  const Removal removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kRemoved);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(dos_.Calls(), (std::vector<DosCall>{DosCall::kRenameEntry, DosCall::kEntryInfo, DosCall::kDeleteEntry}));
}

TEST_F(RemovalTest, JudgedFileIsMovedIntoTheQuarantine) {
  const Removal removal = Remove({Disposal::Kind::kMove, "Z:" + dir_.Join("q")});
  EXPECT_EQ(removal.outcome, Removal::Outcome::kRemoved);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Files("q"), (FileMap{{"BAD.QWK", "judged"}}));
}

// A file that took the name after the test, or the judged file changed, is
// never removed: what was moved aside goes back under the name.
TEST_F(RemovalTest, AnotherFileAtTheNameIsPutBack) {
  const struct {
    const char* what;
    std::function<void()> change;
    FileMap after;
  } cases[] = {
      {"replaced", [this] { ReplaceWith("sound packet"); }, {{"BAD.QWK", "sound packet"}}},
      {"grown", [this] { dir_.Write("qwk/BAD.QWK", "judged, and more"); }, {{"BAD.QWK", "judged, and more"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Before(DosCall::kRenameEntry, 1, c.change);
    const Removal removal = Remove();
    EXPECT_EQ(removal.outcome, Removal::Outcome::kNotTheFile);
    EXPECT_FALSE(removal.gone);
    EXPECT_EQ(removal.now_named, "");
    EXPECT_EQ(Files(), c.after);
  }
}

// A new download that takes the name while another file is aside keeps the
// name; the file put back gets the first free number.
TEST_F(RemovalTest, NameTakenMeanwhileGivesTheFileANumber) {
  dir_.Write("qwk/BAD.1.QWK", "older");
  dos_.BeforeEachCall([this, seen = 0](DosCall call, int) mutable {
    if (call != DosCall::kRenameEntry) return;
    if (++seen == 1) ReplaceWith("sound packet");
    if (seen == 2) dir_.Write("qwk/BAD.QWK", "newest");
  });
  const Removal removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kNotTheFile);
  EXPECT_EQ(removal.now_named, "BAD.2.QWK");
  EXPECT_FALSE(removal.left_aside);
  EXPECT_EQ(Files(), (FileMap{{"BAD.QWK", "newest"}, {"BAD.1.QWK", "older"}, {"BAD.2.QWK", "sound packet"}}));
}

TEST_F(RemovalTest, NameGoneMeanwhileRemovesNothing) {
  dir_.Write("qwk/bad.qwk", "twin");
  Before(DosCall::kRenameEntry, 1, [this] { fs::remove(dir_.Join("qwk/BAD.QWK")); });
  const Removal removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kNotTheFile);
  EXPECT_TRUE(removal.gone);
  EXPECT_EQ(Files(), (FileMap{{"bad.qwk", "twin"}}));
}

// The judged file that cannot be deleted goes back under its name; one that
// cannot even be put back is left aside, and the caller is told where.
TEST_F(RemovalTest, RefusedDeletionPutsTheFileBack) {
  dos_.Fail(DosCall::kDeleteEntry, platform::dos_error::kGeneralFailure);
  Removal removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kRefused);
  EXPECT_EQ(removal.code, platform::dos_error::kGeneralFailure);
  EXPECT_EQ(removal.now_named, "");
  EXPECT_EQ(Files(), (FileMap{{"BAD.QWK", "judged"}}));

  dos_.ResetCounts();
  dos_.FailNthCall(4, platform::dos_error::kAccessDenied);  // the rename back
  removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kRefused);
  EXPECT_TRUE(removal.left_aside);
  ASSERT_TRUE(removal.now_named.starts_with(kAsidePrefix)) << removal.now_named;
  EXPECT_EQ(Files(), (FileMap{{removal.now_named, "judged"}}));
}

TEST_F(RemovalTest, ReadOnlyFileIsNotTouched) {
  judged_.read_only = true;
  const Removal removal = Remove();
  EXPECT_EQ(removal.outcome, Removal::Outcome::kRefused);
  EXPECT_EQ(removal.code, platform::dos_error::kAccessDenied);
  EXPECT_EQ(dos_.TotalCalls(), 0);
}

volatile std::sig_atomic_t terminations = 0;
void CountTermination(int) { terminations = terminations + 1; }

// A signal that comes while the file is aside waits until it is gone or back.
TEST_F(RemovalTest, SignalsWaitUntilTheFileIsGoneOrBack) {
  const auto saved = std::signal(SIGTERM, CountTermination);
  terminations = 0;
  std::sig_atomic_t seen_while_aside = -1;
  dos_.BeforeEachCall([&](DosCall call, int) {
    if (call == DosCall::kEntryInfo) {
      std::raise(SIGTERM);
      seen_while_aside = terminations;
    }
  });
  EXPECT_EQ(Remove().outcome, Removal::Outcome::kRemoved);
  EXPECT_EQ(seen_while_aside, 0);
  EXPECT_EQ(terminations, 1);
  std::signal(SIGTERM, saved);
}

}  // namespace
}  // namespace packetcheck
