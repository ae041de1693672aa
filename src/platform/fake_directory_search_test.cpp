/*
 * Tests FakeDirectorySearch, which answers List and Exists from the folders it is given and
 * records each call's kind and name. Fail sets how many of the next calls of a kind fail (no count
 * means every call, 0 means none). FailNth picks single calls by their number. ResetCounts clears
 * both the counts and the names.
 */
#include "platform/testing/fake_directory_search.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_errors.h"
#include "testkit/temp_dir.h"

namespace platform::testing {
namespace {

using testkit::TempDir;

class FakeDirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files are written in upper case but looked for in lower case (Pattern, Name), and both
    // lookups still find them: the search ignores case.
    dir_.Write("A.QWK", "x");
    dir_.Write("B.QWK", "x");
  }

  std::string Pattern() const { return dir_.Join("*.qwk"); }
  std::string Name() const { return dir_.Join("a.qwk"); }

  TempDir dir_;
  FakeDirectorySearch fake_;
};

TEST_F(FakeDirectorySearchTest, PassesCallsThroughAndRecordsThem) {
  EXPECT_EQ(fake_.List(Pattern()).entries.size(), 2u);
  EXPECT_TRUE(fake_.Exists(Name()));
  EXPECT_FALSE(fake_.Exists(dir_.Join("c.qwk")));
  EXPECT_EQ(fake_.Count(DirCall::kList), 1);
  EXPECT_EQ(fake_.Count(DirCall::kExists), 2);
  // Names keeps the argument of each call in the order the calls were made.
  EXPECT_EQ(fake_.Names(DirCall::kList), std::vector<std::string>{Pattern()});
  EXPECT_EQ(fake_.Names(DirCall::kExists), (std::vector<std::string>{Name(), dir_.Join("c.qwk")}));
  fake_.ResetCounts();
  EXPECT_EQ(fake_.Count(DirCall::kList), 0);
  EXPECT_TRUE(fake_.Names(DirCall::kExists).empty());
}

TEST_F(FakeDirectorySearchTest, FailsChosenCalls) {
  fake_.Fail(DirCall::kList, 1);
  fake_.FailNth(DirCall::kExists, 2);
  fake_.FailNth(DirCall::kExists, 4);
  // A failed List gives no entries and kAccessDenied, unless SetListError has chosen another code.
  const Listing failed = fake_.List(Pattern());
  EXPECT_TRUE(failed.entries.empty());
  EXPECT_EQ(failed.error, dos_error::kAccessDenied);
  const Listing passed = fake_.List(Pattern());
  EXPECT_EQ(passed.entries.size(), 2u);
  EXPECT_TRUE(passed.ok());
  fake_.SetListError(dos_error::kGeneralFailure);
  fake_.Fail(DirCall::kList, 1);
  EXPECT_EQ(fake_.List(Pattern()).error, dos_error::kGeneralFailure);
  const bool expected_exists[] = {true, false, true, false, true};
  // FailNth counts Exists calls from the first one made. Of these five, calls 2 and 4 fail and
  // read false; the others find the file.
  for (bool expected : expected_exists) EXPECT_EQ(fake_.Exists(Name()), expected);
  EXPECT_EQ(fake_.Count(DirCall::kExists), 5);
}

TEST_F(FakeDirectorySearchTest, FailsEveryCallUntilToldOtherwise) {
  fake_.Fail(DirCall::kExists);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fake_.Exists(Name()));
  EXPECT_EQ(fake_.List(Pattern()).entries.size(), 2u);  // the other kind is untouched
  fake_.Fail(DirCall::kExists, 0);
  EXPECT_TRUE(fake_.Exists(Name()));
}

TEST(FakeDirectorySearchWrapTest, WrapsTheSearchItIsGiven) {
  FakeDirectorySearch inner;
  inner.Fail(DirCall::kList);
  // The cast picks the wrapping constructor over the copy constructor, so outer forwards to inner,
  // whose failure and records show through.
  FakeDirectorySearch outer(static_cast<DirectorySearch&>(inner));
  EXPECT_FALSE(outer.List("*").ok());
  EXPECT_EQ(inner.Count(DirCall::kList), 1);
  EXPECT_EQ(inner.Names(DirCall::kList), std::vector<std::string>{"*"});
}

}  // namespace
}  // namespace platform::testing
