/*
 * Tests FREADLINE on files written into a temporary folder and opened with FOPEN, with the
 * fixture's dos_ fake counting and failing platform calls. A table of cases sets the delimiter and
 * length, opens the bytes, and makes a series of calls, each expecting a line and an error code.
 * After each case the length setting must be unchanged and the handle must close. Two more tests
 * check that each line costs one read and one seek, and that a failed read leaves the position and
 * stores the system's code.
 */
#include "filelib/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "filelib/fresh_library_test.h"
#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace filelib {
namespace {

using namespace std::string_literals;
using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::TempDir;

// The code the header gives for the end of the file; an empty line leaves the code at 0, which is
// how the steps tell the two apart.
constexpr uint16_t kEndOfFile = 14;

// n letters a..z over and over, so that a misplaced cut shows.
std::string Letters(std::size_t n) {
  std::string text;
  // The letters wrap every 26, so Letters(28) is "abc…zab".
  for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

class LineReaderTest : public FreshLibraryTest {
 protected:
  int16_t OpenWith(const std::string& bytes) {
    // Each call writes a new numbered file, so the cases of one test never share a name.
    const std::string name = dir_.Write("lines" + std::to_string(files_++) + ".txt", bytes);
    return FOPEN(name.c_str(), 0);
  }

  int files_ = 0;
};

// An absent maximum means the call without the second argument; code is what FERRCODE must return
// right after the call.
struct Step {
  std::optional<int16_t> maximum;
  std::string line;
  uint16_t code;
};

struct LineCase {
  const char* label;
  std::string bytes;
  std::vector<Step> steps;
  // These defaults are set before each case's file is opened, so one case's settings never carry
  // into the next.
  int16_t delimiter = 10;
  int16_t length = 255;
};

TEST_F(LineReaderTest, ReadsLinesUnderTheLineRules) {
  const Step eof{std::nullopt, "", kEndOfFile};
  const auto line = [](std::string text) { return Step{std::nullopt, std::move(text), 0}; };
  const auto cut = [](int16_t maximum, std::string text) { return Step{maximum, std::move(text), 0}; };
  const std::string long300 = Letters(300);
  const std::string long3000 = Letters(3000);

  // A cut counts the bytes consumed, dropped CRs included. With length 5, "abc\rd" gives "abcd".
  // In the 300-letter case, 100 letters, a CR and 154 letters make up the first 255 bytes, which
  // is 254 letters. A maximum of 5000 is held to the 2048-byte read; the last call then returns
  // 3000 − 2303 = 697 letters.
  const std::vector<LineCase> cases = {
      {"CR LF", "abc\r\ndef\r\n", {line("abc"), line("def"), eof}},
      {"LF alone", "abc\ndef\n", {line("abc"), line("def"), eof}},
      {"CR alone reads as one line cut every m bytes",
       "abc\rdef\rghi\r",
       {line("abcd"), line("efgh"), line("i"), eof},
       10,
       5},
      {"last line without a line end", "abc\nxyz", {line("abc"), line("xyz"), eof, eof}},
      {"empty lines are not the end of the file", "\r\n\nx\r\n", {line(""), line(""), line("x"), eof}},
      {"empty file", "", {eof, eof}},
      {"300 bytes at the default maximum, a CR among the first 255",
       long300.substr(0, 100) + "\r" + long300.substr(100) + "\r\nnext\r\n",
       {line(long300.substr(0, 254)), line(long300.substr(254)), line("next"), eof}},
      {"soft returns and other high bytes",
       "a\x8D\x8A"
       "b\x80\xFF\xE9\x8D"
       "c\x8A",
       {line("a"),
        line("b\x80\xFF\xE9"
             "c"),
        eof}},
      {"Ctrl-Z ends the line, not the file",
       "a\x1A"
       "b\n",
       {line("a"), line("b"), eof}},
      {"NUL becomes a blank", "a\0b\0\n"s, {line("a b "), eof}},
      {"delimiter 59", "a\r\nb;c", {line("ab"), line("c"), eof}, 59},
      {"delimiter 59 from the low 8 bits", "a;b", {line("a"), line("b"), eof}, 0x13B},
      {"delimiter 13", "ab\r\ncd", {line("ab"), line("cd"), eof}, 13},
      {"delimiter 0", "a\0b\nc\0"s, {line("a"), line("bc"), eof}, 0},
      {"one-call maximum of 10",
       Letters(25) + "\nshort\n",
       {cut(10, Letters(10)), line(Letters(25).substr(10)), line("short"), eof}},
      {"one-call maximum above 2048",
       long3000 + "\n",
       {cut(5000, long3000.substr(0, 2048)), line(long3000.substr(2048, 255)), cut(2048, long3000.substr(2303)), eof}},
      {"one-call maximum below 1 reads one byte", "xyz\n", {cut(0, "x"), cut(-7, "y"), line("z"), eof}},
  };

  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    FLINEDELIM(c.delimiter);
    FLINELEN(c.length);
    const int16_t handle = OpenWith(c.bytes);
    ASSERT_GE(handle, 0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      // The overload without a maximum checks that the length setting is used.
      const std::string got = step.maximum ? FREADLINE(handle, *step.maximum) : FREADLINE(handle);
      EXPECT_EQ(got, step.line);
      EXPECT_EQ(FERRCODE(), step.code);
    }
    EXPECT_EQ(FLINELEN(-1), c.length);  // a one-call maximum leaves the setting alone
    EXPECT_TRUE(FCLOSE(handle));
  }
}

TEST_F(LineReaderTest, EachCallMakesOneReadAndOneSeek) {
  const int16_t handle = OpenWith("abc\r\n" + Letters(300) + "\n");
  ASSERT_GE(handle, 0);
  // The long line is cut at the default 255, and the next call returns its last 45 letters. The
  // cut does not cost an extra seek.
  for (const std::string& expected : {"abc"s, Letters(255), Letters(300).substr(255)}) {
    dos_.ResetCounts();
    EXPECT_EQ(FREADLINE(handle), expected);
    EXPECT_EQ(dos_.Count(DosCall::kRead), 1);
    EXPECT_EQ(dos_.Count(DosCall::kSeek), 1);
    EXPECT_EQ(dos_.TotalCalls(), 2);
  }

  // The end of the file is known from the read alone; 14 is stored without asking.
  dos_.ResetCounts();
  EXPECT_EQ(FREADLINE(handle), "");
  EXPECT_EQ(FERRCODE(), kEndOfFile);
  EXPECT_EQ(dos_.Count(DosCall::kRead), 1);
  EXPECT_EQ(dos_.TotalCalls(), 1);
  EXPECT_TRUE(FCLOSE(handle));
}

TEST_F(LineReaderTest, FailedReadLeavesThePositionWithTheSystemsCode) {
  const int16_t handle = OpenWith("first\nsecond\n");
  ASSERT_GE(handle, 0);
  ASSERT_EQ(FREADLINE(handle), "first");
  // Offset 6 is just past "first\n"; this is checked again after the failure.
  ASSERT_EQ(FSEEK(handle, 0, 1), 6);

  dos_.ResetCounts();
  dos_.Fail(DosCall::kRead, platform::dos_error::kGeneralFailure, 1);
  EXPECT_EQ(FREADLINE(handle), "");
  EXPECT_EQ(FERRCODE(), platform::dos_error::kGeneralFailure);
  EXPECT_EQ(FERRCLASS(), platform::RecordForCode(platform::dos_error::kGeneralFailure).error_class);
  // A failed read is not followed by a seek, so nothing moves the position.
  EXPECT_EQ(dos_.Count(DosCall::kSeek), 0);

  // The position is unmoved, so the next call picks up the second line and clears the code.
  EXPECT_EQ(FSEEK(handle, 0, 1), 6);
  EXPECT_EQ(FREADLINE(handle), "second");
  EXPECT_EQ(FERRCODE(), 0);
  EXPECT_TRUE(FCLOSE(handle));
}

}  // namespace
}  // namespace filelib
