#include "packetcheck/quarantine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

TEST(QuarantineNameTest, NumberGoesBeforeTheExtension) {
  const struct {
    const char* name;
    int attempt;
    const char* expected;
  } table[] = {
      {"MAIL.QWK", 0, "MAIL.QWK"}, {"MAIL.QWK", 1, "MAIL.1.QWK"}, {"a.b.qwk", 12, "a.b.12.qwk"},
      {"NOEXT", 2, "NOEXT.2"},     {".hidden", 3, ".hidden.3"},
  };
  for (const auto& row : table) EXPECT_EQ(QuarantineName(row.name, row.attempt), row.expected) << row.name;
}

// The packet BAD.QWK in qwk/ (already aside, as the removal puts it), moved
// into q/; the judged file is open for a copy across devices.
class QuarantineTest : public ::testing::Test {
 protected:
  QuarantineTest() {
    packet_ = dir_.Write("qwk/.aside", std::string(100000, 'p'));
    dir_.MakeDir("q");
    folder_ = static_cast<int16_t>(dos_.OpenFolder(Dos("qwk")).value);
    handle_ = dos_.Open(Dos("qwk/.aside"), 0).value;
  }
  ~QuarantineTest() override {
    dos_.Close(static_cast<int16_t>(handle_));
    dos_.Close(folder_);
  }
  std::string Dos(const std::string& relative) const { return "Z:" + dir_.Join(relative); }
  uint16_t Move(const std::string& quarantine = "q") {
    return MoveIntoQuarantine(dos_, folder_, ".aside", "BAD.QWK", Dos(quarantine), static_cast<int16_t>(handle_));
  }

  TempDir dir_;
  std::string packet_;
  FakeDosServices dos_;
  // The file library's calls (the copy across devices) go to the same fake.
  const platform::ScopedServices file_library_{platform::Services{.dos = &dos_}};
  int16_t folder_ = -1;
  int32_t handle_ = -1;
};

// A name that is there already is never overwritten: the packet takes the
// next free number.
TEST_F(QuarantineTest, NameAlreadyThereGetsANumber) {
  dir_.Write("q/BAD.QWK", "earlier");
  dir_.Write("q/BAD.1.QWK", "earlier too");
  ASSERT_EQ(Move(), 0);
  EXPECT_FALSE(FileExists(packet_));
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.QWK")), "earlier");
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.1.QWK")), "earlier too");
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.2.QWK")), std::string(100000, 'p'));
}

// On another device the packet is copied from the judged file and committed
// before the original goes.
TEST_F(QuarantineTest, AcrossDevicesTheCopyIsCommittedFirst) {
  dos_.Fail(DosCall::kRenameEntry, platform::dos_error::kNotSameDevice);
  ASSERT_EQ(Move(), 0);
  EXPECT_FALSE(FileExists(packet_));
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.QWK")), std::string(100000, 'p'));
  EXPECT_EQ(dos_.Count(DosCall::kCommit), 1);
}

// Across devices a name already there is never overwritten, nor removed.
TEST_F(QuarantineTest, AcrossDevicesANameAlreadyThereIsLeftAlone) {
  dos_.Fail(DosCall::kRenameEntry, platform::dos_error::kNotSameDevice);
  dir_.Write("q/BAD.QWK", "earlier");
  ASSERT_EQ(Move(), 0);
  EXPECT_FALSE(FileExists(packet_));
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.QWK")), "earlier");
  EXPECT_EQ(ReadFile(dir_.Join("q/BAD.1.QWK")), std::string(100000, 'p'));
}

// A copy that fails on the way (a read of the packet, a write, the commit or
// the close of the copy), or whose original cannot be deleted after it, is
// removed, and the packet stays where it was. Every handle the move opened is
// closed again.
TEST_F(QuarantineTest, CopyThatFailsOnTheWayIsRemovedAndThePacketStays) {
  dos_.Fail(DosCall::kRenameEntry, platform::dos_error::kNotSameDevice);
  dos_.ResetCounts();
  ASSERT_EQ(Move(), 0);
  const std::vector<DosCall> clean = dos_.Calls();
  // The number (1 for the first) of the n-th call of a kind in the clean move.
  const auto nth = [&clean](DosCall kind, int n) {
    for (size_t i = 0; i < clean.size(); ++i) {
      if (clean[i] == kind && --n == 0) return static_cast<int>(i + 1);
    }
    ADD_FAILURE() << "the clean move made no such call";
    return 0;
  };
  const struct {
    const char* what;
    int call;
  } cases[] = {
      {"the second read of the packet", nth(DosCall::kRead, 2)},
      {"the second write of the copy", nth(DosCall::kWrite, 2)},
      {"the commit of the copy", nth(DosCall::kCommit, 1)},
      {"the close of the copy", nth(DosCall::kClose, 1)},
      {"the delete of the original", nth(DosCall::kDeleteEntry, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.Join("q/BAD.QWK"));
    dir_.Write("qwk/.aside", std::string(100000, 'p'));
    dos_.Close(static_cast<int16_t>(handle_));
    handle_ = dos_.Open(Dos("qwk/.aside"), 0).value;
    dos_.ResetCounts();
    dos_.FailNthCall(c.call, platform::dos_error::kGeneralFailure);
    EXPECT_EQ(Move(), platform::dos_error::kGeneralFailure);
    EXPECT_EQ(dos_.Calls().at(static_cast<size_t>(c.call - 1)), clean.at(static_cast<size_t>(c.call - 1)));
    EXPECT_EQ(ReadFile(packet_), std::string(100000, 'p'));
    EXPECT_FALSE(FileExists(dir_.Join("q/BAD.QWK")));
    // The quarantine folder and the copy: each opened once, each closed once.
    EXPECT_EQ(dos_.Count(DosCall::kOpenFolder) + dos_.Count(DosCall::kCreateNew), 2);
    EXPECT_EQ(dos_.Count(DosCall::kClose), 2);
  }
}

TEST_F(QuarantineTest, MissingFolderKeepsThePacket) {
  EXPECT_EQ(Move("nowhere"), platform::dos_error::kPathNotFound);
  EXPECT_TRUE(FileExists(packet_));
}

}  // namespace
}  // namespace packetcheck
