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
    return MoveIntoQuarantine(folder_, ".aside", "BAD.QWK", Dos(quarantine), static_cast<int16_t>(handle_));
  }

  TempDir dir_;
  std::string packet_;
  FakeDosServices dos_;
  platform::ScopedServices services_{platform::Services{.dos = &dos_}};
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

// A copy that fails halfway (the second block's write, a failed commit) is
// removed, and the packet stays where it was.
TEST_F(QuarantineTest, CopyThatFailsHalfwayKeepsThePacket) {
  dos_.Fail(DosCall::kRenameEntry, platform::dos_error::kNotSameDevice);
  ASSERT_EQ(Move(), 0);
  std::vector<int> failing_calls;  // 1-based numbers among all calls
  int writes = 0;
  for (size_t i = 0; i < dos_.Calls().size(); ++i) {
    const DosCall call = dos_.Calls()[i];
    if ((call == DosCall::kWrite && ++writes == 2) || call == DosCall::kCommit) {
      failing_calls.push_back(static_cast<int>(i + 1));
    }
  }
  ASSERT_EQ(failing_calls.size(), 2u);
  for (const int n : failing_calls) {
    SCOPED_TRACE(n);
    std::filesystem::remove(dir_.Join("q/BAD.QWK"));
    dir_.Write("qwk/.aside", std::string(100000, 'p'));
    dos_.Close(static_cast<int16_t>(handle_));
    handle_ = dos_.Open(Dos("qwk/.aside"), 0).value;
    dos_.ResetCounts();
    dos_.FailNthCall(n, platform::dos_error::kGeneralFailure);
    EXPECT_EQ(Move(), platform::dos_error::kGeneralFailure);
    EXPECT_EQ(ReadFile(packet_), std::string(100000, 'p'));
    EXPECT_FALSE(FileExists(dir_.Join("q/BAD.QWK")));
  }
}

TEST_F(QuarantineTest, MissingFolderKeepsThePacket) {
  EXPECT_EQ(Move("nowhere"), platform::dos_error::kPathNotFound);
  EXPECT_TRUE(FileExists(packet_));
}

}  // namespace
}  // namespace packetcheck
