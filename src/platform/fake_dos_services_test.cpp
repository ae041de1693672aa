/*
 * Tests FakeDosServices wrapped around a second fake, which stands for the real services and shows
 * which calls actually went through. The outer fake records every call by kind and in order. It
 * runs a hook before each call and fails chosen calls without forwarding them. It answers
 * ExtendedError with the record of the last failure, whether made up or real, and can report a
 * chosen DOS version.
 */
#include "platform/testing/fake_dos_services.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/temp_dir.h"

namespace platform::testing {
namespace {

using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

// DosResult carries a handle in its 32-bit value; the services take it back as a 16-bit handle.
int16_t Handle(DosResult result) { return static_cast<int16_t>(result.value); }

// The fake under test wraps a second fake, which counts the calls that really
// went through to the POSIX services.
class FakeDosServicesTest : public ::testing::Test {
 protected:
  // Puts a drive letter before the temporary path, so that the services receive a DOS name.
  std::string Name(const char* file) const { return "Z:" + temp_.Join(file); }

  TempDir temp_;
  FakeDosServices real_;
  // The cast selects the constructor that wraps real_ rather than the copy constructor.
  FakeDosServices fake_{static_cast<DosServices&>(real_)};
};

TEST_F(FakeDosServicesTest, CountsEveryCallByKindAndInOrder) {
  DosResult created = fake_.Create(Name("f.txt"), 0);
  ASSERT_TRUE(created.ok());
  fake_.Write(Handle(created), "abc", 3);
  fake_.Seek(Handle(created), 0, 0);
  char buffer[4];
  fake_.Read(Handle(created), buffer, 3);
  fake_.Close(Handle(created));
  fake_.Delete(Name("f.txt"));
  fake_.Version();
  fake_.ExtendedError();

  const std::vector<DosCall> expected = {DosCall::kCreate,  DosCall::kWrite,        DosCall::kSeek,
                                         DosCall::kRead,    DosCall::kClose,        DosCall::kDelete,
                                         DosCall::kVersion, DosCall::kExtendedError};
  EXPECT_EQ(fake_.Calls(), expected);
  EXPECT_EQ(fake_.TotalCalls(), 8);
  EXPECT_EQ(fake_.Count(DosCall::kWrite), 1);
  EXPECT_EQ(fake_.Count(DosCall::kOpen), 0);
  // Each of the eight calls, ExtendedError included, went through to the real services.
  EXPECT_EQ(real_.TotalCalls(), 8);
  EXPECT_FALSE(FileExists(temp_.Join("f.txt")));

  fake_.ResetCounts();
  EXPECT_EQ(fake_.TotalCalls(), 0);
  EXPECT_EQ(fake_.Count(DosCall::kCreate), 0);
  EXPECT_TRUE(fake_.Calls().empty());
}

// The hook runs before each call, with the call's number, so a test can
// change the files between two calls of the program.
TEST_F(FakeDosServicesTest, RunsTheHookBeforeEachCall) {
  temp_.Write("f.txt", "abc");
  std::vector<std::pair<DosCall, int>> seen;
  fake_.BeforeEachCall([&](DosCall call, int n) {
    seen.emplace_back(call, n);
    // The hook's count includes every call, so n == 2 is EntryInfo. The file is rewritten just
    // before it, and its new 30-byte text is what EntryInfo reports.
    if (n == 2) temp_.Write("f.txt", "changed before the second call");
  });
  const int16_t folder = Handle(fake_.OpenFolder("Z:" + temp_.path()));
  FileInfo info;
  ASSERT_TRUE(fake_.EntryInfo(folder, "f.txt", info).ok());
  EXPECT_EQ(info.size, 30);
  fake_.Close(folder);
  EXPECT_EQ(seen, (std::vector<std::pair<DosCall, int>>{
                      {DosCall::kOpenFolder, 1}, {DosCall::kEntryInfo, 2}, {DosCall::kClose, 3}}));
}

TEST_F(FakeDosServicesTest, FailsTheNextCallsOfAKind) {
  temp_.Write("f.txt", "abc");
  // The next two Open calls fail with this code; the third goes through.
  fake_.Fail(DosCall::kOpen, dos_error::kSharingViolation, 2);
  EXPECT_EQ(fake_.Open(Name("f.txt"), 0).error, dos_error::kSharingViolation);
  EXPECT_EQ(fake_.ExtendedError(), RecordForCode(dos_error::kSharingViolation));
  EXPECT_EQ(fake_.Open(Name("f.txt"), 0).error, dos_error::kSharingViolation);
  EXPECT_EQ(real_.Count(DosCall::kOpen), 0) << "a failed call never reaches the real services";

  DosResult third = fake_.Open(Name("f.txt"), 0);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(real_.Count(DosCall::kOpen), 1);
  EXPECT_EQ(fake_.Count(DosCall::kOpen), 3);
  // A success leaves the made-up failure as the last one.
  EXPECT_EQ(fake_.ExtendedError(), RecordForCode(dos_error::kSharingViolation));
  EXPECT_TRUE(fake_.Close(Handle(third)).ok());
}

TEST_F(FakeDosServicesTest, FailsEveryCallOfAKindUntilToldOtherwise) {
  DosResult created = fake_.Create(Name("f.txt"), 0);
  ASSERT_TRUE(created.ok());
  fake_.Fail(DosCall::kWrite, dos_error::kGeneralFailure);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fake_.Write(Handle(created), "x", 1).error, dos_error::kGeneralFailure);
  }
  // A count of 0 clears the failure set for every Write.
  fake_.Fail(DosCall::kWrite, 0, 0);
  EXPECT_EQ(fake_.Write(Handle(created), "x", 1).value, 1);
  EXPECT_TRUE(fake_.Close(Handle(created)).ok());
  EXPECT_EQ(ReadFile(temp_.Join("f.txt")), "x");
}

TEST_F(FakeDosServicesTest, FailsTheNthCallOverall) {
  temp_.Write("f.txt", "abc");
  // Call 3 counts calls of every kind, not only Open. As traced below, the third call is a
  // Version, and its error 5 is kAccessDenied.
  fake_.FailNthCall(3, dos_error::kAccessDenied);
  std::vector<uint16_t> errors;
  for (int i = 0; i < 4; ++i) {
    DosResult r = i % 2 == 0 ? fake_.Open(Name("f.txt"), 0) : fake_.Version();
    errors.push_back(r.error);
    if (r.ok() && i % 2 == 0) fake_.Close(Handle(r));
  }
  // Calls: open, close, version, open, version, ...; the third is the version.
  EXPECT_EQ(errors, (std::vector<uint16_t>{0, 5, 0, 0}));
  EXPECT_EQ(fake_.Calls()[2], DosCall::kVersion);
}

TEST_F(FakeDosServicesTest, ARealFailureReportsTheRealRecord) {
  fake_.Fail(DosCall::kCreate, dos_error::kTooManyOpenFiles, 1);
  EXPECT_EQ(fake_.Create(Name("f.txt"), 0).error, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(fake_.ExtendedError(), RecordForCode(dos_error::kTooManyOpenFiles));
  EXPECT_EQ(fake_.Open(Name("missing/f.txt"), 0).error, dos_error::kPathNotFound);
  EXPECT_EQ(fake_.ExtendedError(), RecordForCode(dos_error::kPathNotFound));
  // After the made-up failure, ExtendedError is answered by the fake alone. After the real failure
  // it is fetched from the real services, so real_ sees it only once.
  EXPECT_EQ(real_.Count(DosCall::kExtendedError), 1);
}

TEST_F(FakeDosServicesTest, ReportsTheChosenVersion) {
  // Before SetVersion the call goes through to real_. Afterwards the fake answers 2 itself, so
  // real_ counts one Version call while fake_ counts two.
  EXPECT_EQ(fake_.Version().value, 5);
  fake_.SetVersion(2);
  EXPECT_EQ(fake_.Version().value, 2);
  EXPECT_EQ(real_.Count(DosCall::kVersion), 1);
  EXPECT_EQ(fake_.Count(DosCall::kVersion), 2);
}

}  // namespace
}  // namespace platform::testing
