// The built mervanik under an address-space limit (ulimit -v, as in a
// container): a sound packet is judged sound or left untested, never failed,
// however little memory there is. The limit is raised step by step from where
// the program cannot even start to where every packet is judged, so that the
// test's allocations fail at every point on the way. A sanitizer build
// reserves terabytes of address space at start and cannot run under such a
// limit: a sanitizer build of the test runs the program that
// MERVANIK_UNSANITIZED_BINARY names (make test names its optimised build),
// and skips without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/launch.h"
#include "support/plain_run.h"
#include "tester/sanitizers.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

namespace zip = testkit;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::TempDir;

// The program to run under the limits: this build's, unless it carries the
// sanitizers.
std::string ProgramToLimit() {
#ifdef MERVANIK_UNDER_ASAN
  const char* unsanitized = std::getenv("MERVANIK_UNSANITIZED_BINARY");
  return unsanitized != nullptr ? unsanitized : "";
#else
  return MERVANIK_BINARY;
#endif
}

TEST(MemoryLimitE2eTest, NoSoundPacketFailsForLackOfMemory) {
  const std::string program = ProgramToLimit();
  if (program.empty()) {
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit, and MERVANIK_UNSANITIZED_BINARY "
                    "names no other build";
  }
  TempDir dir;
  dir.MakeDir("run");
  dir.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir.Join("qwk/") + "\r\n");
  // MESSAGES.DAT LZMA with the largest dictionary the tester takes: its
  // decoder asks for all of it at once.
  dir.Write("qwk/LZMA32.QWK", zip::LzmaPacketDeclaring(32u << 20));
  dir.Write("qwk/MANY.QWK", zip::ManyMembers(50'000));
  dir.Write("qwk/BZIP2.QWK", zip::BuildZip(zip::SoundPacket(zip::method::kBzip2)));
  dir.Write("qwk/XZ.QWK", zip::BuildZip(zip::SoundPacket(zip::method::kXz)));
  dir.Write("qwk/DEFLATE.QWK", zip::DeflatedZip(zip::SoundPacket()));
  int started = 0;
  bool all_judged = false;
  for (int mebibytes = 16; mebibytes <= 512 && !all_judged; mebibytes += mebibytes < 160 ? 4 : 64) {
    SCOPED_TRACE("ulimit -v of " + std::to_string(mebibytes) + " MiB");
    const Launch launch{"/bin/sh",
                        {"-c", "ulimit -v " + std::to_string(mebibytes * 1024) + " && exec \"$0\" \"$@\"", program,
                         "--min-age", "0", "-n", dir.Join("reader")},
                        {},
                        dir.Join("run")};
    const PlainRun run = RunWithoutTerminal(launch);
    // Too little to load the program and its libraries at all.
    if (run.out.find("Processing") == std::string::npos) continue;
    ++started;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    all_judged = run.status.ExitedWith(0);
  }
  EXPECT_GT(started, 3) << "the limits tried left too few runs";
  EXPECT_TRUE(all_judged) << "even 512 MiB did not let every packet be judged";
}

}  // namespace
