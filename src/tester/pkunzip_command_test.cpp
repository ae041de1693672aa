/*
 * Drives PkunzipCommand with argv vectors against packets written into a temporary folder and
 * checks the status it answers: the switch's spellings, words it refuses, a descriptor given open
 * in place of the name, and a method sent on to an installed unzip.
 */
#include "tester/pkunzip_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace tester {
namespace {

namespace fs = std::filesystem;
namespace t = testkit;

// Each test gets its own temporary folder; Write puts bytes in it and answers the full path.
class PkunzipCommandTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return dir_.Write(name, bytes); }

  static int Run(const std::vector<std::string>& words) {
    // No descriptor (-1), so the file is opened by its name, and a cancel check that never answers
    // true.
    return PkunzipCommand(words, -1, [] { return false; }).status;
  }

  t::TempDir dir_;
};

TEST_F(PkunzipCommandTest, ExitStatusOfEachVerdict) {
  const std::string sound = Write("sound.qwk", t::BuildZip(t::SoundPacket()));
  std::vector<t::Member> encrypted = t::SoundPacket();
  encrypted[0].encrypted = true;
  EXPECT_EQ(Run({"pkunzip", "/t", sound}), 0);
  // A dash and upper case are taken as well as "/t".
  EXPECT_EQ(Run({"pkunzip", "-T", sound}), 0);
  EXPECT_EQ(Run({"pkunzip", "/t", Write("text.qwk", "not an archive")}), 9);
  EXPECT_EQ(Run({"pkunzip", "/t", Write("empty.qwk", t::BuildZip({}))}), 60);
  // An encrypted member and a missing file both leave the packet unjudged, as does a cancel check
  // that answers true at once.
  EXPECT_EQ(Run({"pkunzip", "/t", Write("secret.qwk", t::BuildZip(encrypted))}), -1);
  EXPECT_EQ(Run({"pkunzip", "/t", dir_.Join("gone.qwk")}), -1);
  EXPECT_EQ(PkunzipCommand({"pkunzip", "/t", sound}, -1, [] { return true; }).status, -1);
}

// Given the open file, the command judges that file, whatever its name now names.
TEST_F(PkunzipCommandTest, OpenFileIsJudgedRatherThanItsName) {
  const std::string packet = Write("mail.qwk", t::BuildZip(t::SoundPacket()));
  const int fd = open(packet.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string replacement = Write("other.qwk", "not an archive");
  // The name now holds text, but fd still refers to the sound packet.
  fs::rename(replacement, packet);
  EXPECT_EQ(PkunzipCommand({"pkunzip", "/t", packet}, fd, [] { return false; }).status, 0);
  EXPECT_EQ(Run({"pkunzip", "/t", packet}), 9);
  // The caller's offset must stay where it was and the descriptor open; close answers 0 only on an
  // open descriptor.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0) << "the caller's position moved";
  EXPECT_EQ(close(fd), 0) << "the command closed the caller's descriptor";
}

TEST_F(PkunzipCommandTest, WordsItDoesNotTake) {
  const std::string sound = Write("sound.qwk", t::BuildZip(t::SoundPacket()));
  EXPECT_EQ(Run({"pkunzip", sound}), kUsageStatus);
  EXPECT_EQ(Run({"pkunzip", "/x", sound}), kUsageStatus);
  // Two file words, or an empty one, are refused like a missing or wrong switch.
  EXPECT_EQ(Run({"pkunzip", "/t", sound, sound}), kUsageStatus);
  EXPECT_EQ(Run({"pkunzip", "/t", ""}), kUsageStatus);
}

// A method libarchive cannot read goes to unzip when it is installed; its
// name is one that unzip would read as a pattern and an option if it got it.
TEST_F(PkunzipCommandTest, Deflate64GoesToUnzip) {
  std::vector<t::Member> damaged = t::SoundPacket(t::method::kDeflate64);
  // One flipped bit in the second member's compressed data, which the test expects unzip to report
  // with status 2.
  damaged[1].compressed[300] ^= 0x20;
  const std::string sound = Write("-t [a]*.qwk", t::BuildZip(t::SoundPacket(t::method::kDeflate64)));
  const std::string bad = Write("bad.qwk", t::BuildZip(damaged));

  {
    // A PATH naming a folder that is never made, so no unzip can be found.
    const t::ScopedEnv no_programs("PATH", dir_.Join("no-programs"));
    EXPECT_EQ(Run({"pkunzip", "/t", sound}), -1) << "without unzip: cannot judge";
  }

  if (!t::Installed("unzip")) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  const std::string tmp = dir_.MakeDir("tmp");
  // UNZIP: options unzip would take from its environment.
  const t::ScopedEnv env(t::ScopedEnv::Values{{"UNZIP", "-l"}, {"TMPDIR", tmp}});
  EXPECT_EQ(Run({"pkunzip", "/t", sound}), 0);
  EXPECT_EQ(Run({"pkunzip", "/t", bad}), 2);
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private copy stays behind";
}

}  // namespace
}  // namespace tester
