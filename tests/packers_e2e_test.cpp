// Packets of the other packers through the whole program: LHA and RAR read by
// the built-in tester, ARJ handed to arj when it is installed and kept untested
// when it is not, ZOO always kept untested. The packer is known by the
// packet's bytes: every packet here is named *.QWK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/other_packers.h"
#include "testkit/qwk_packet.h"
#include "testkit/temp_dir.h"

namespace {

namespace zip = testkit;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

class PackersE2eTest : public ::testing::Test {
 protected:
  PackersE2eTest() {
    dir_.MakeDir("run");
    dir_.MakeDir("qwk");
    dir_.MakeDir("bin");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
  }
  PlainRun Run(const std::string& path) const {
    return RunWithoutTerminal(Launch{MERVANIK_BINARY,
                                     {"--min-age", "0", dir_.Join("reader")},
                                     {"PATH=" + path, "MERVANIK_TESTER"},
                                     dir_.Join("run")});
  }
  bool Kept(const std::string& name) const { return FileExists(dir_.Join("qwk/" + name)); }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  TempDir dir_;
};

TEST_F(PackersE2eTest, EachPackerAsItsReadersKnowIt) {
  std::string bad_rar = zip::BuildRar(zip::SoundMembers());
  bad_rar[30] = static_cast<char>(bad_rar[30] ^ 0x10);  // in the first file header
  dir_.Write("qwk/LHA.QWK", zip::BuildLha(zip::SoundMembers()));
  dir_.Write("qwk/RAR5.QWK", zip::BuildRar5(zip::SoundMembers()));
  dir_.Write("qwk/CAB.QWK", zip::BuildCab(zip::SoundMembers()));
  dir_.Write("qwk/BADRAR.QWK", bad_rar);
  dir_.Write("qwk/ZOO.QWK", std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24) + std::string(40, '\0'));
  dir_.Write("qwk/ARJ.QWK", std::string("\x60\xEA\x29\x00", 4) + std::string(60, 'a'));

  // No outside tester on PATH: the ARJ packet is kept untested.
  const PlainRun run = Run(dir_.Join("bin"));
  ASSERT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  const std::string log = Log();
  for (const char* sound : {"LHA.QWK OK.\r\n", "RAR5.QWK OK.\r\n", "CAB.QWK OK.\r\n"}) {
    EXPECT_NE(log.find(sound), std::string::npos) << log;
  }
  EXPECT_NE(log.find("BADRAR.QWK failed integrity check.\r\n  Error returned by PKZip: 3\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("ZOO.QWK not tested"), std::string::npos) << log;
  EXPECT_NE(log.find("ARJ.QWK not tested"), std::string::npos) << log;
  EXPECT_TRUE(Kept("LHA.QWK") && Kept("RAR5.QWK") && Kept("CAB.QWK") && Kept("ZOO.QWK") && Kept("ARJ.QWK"));
  EXPECT_FALSE(Kept("BADRAR.QWK"));
}

TEST_F(PackersE2eTest, ArjPacketsGoToArj) {
  if (!testkit::Installed("arj")) GTEST_SKIP() << "arj is not installed";
  const std::string in = dir_.MakeDir("in");
  for (const zip::File& m : zip::SoundMembers()) dir_.Write("in/" + m.name, m.data);
  const std::string command =
      "cd '" + in + "' && arj a -+ -y -i -m0 ../made.arj CONTROL.DAT MESSAGES.DAT 000.NDX >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string sound = ReadFile(dir_.Join("made.arj"));
  std::string damaged = sound;
  damaged[damaged.find("Produced by") + 200] ^= 0x10;  // stored (-m0): inside MESSAGES.DAT
  // Names arj would read as options or wildcards, were it given them.
  dir_.Write("qwk/-T [A]*.QWK", sound);
  dir_.Write("qwk/DAMAGED.QWK", damaged);
  const PlainRun run = Run(dir_.Join("bin") + ":/usr/bin:/bin");
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  const std::string log = Log();
  EXPECT_NE(log.find("-T [A]*.QWK OK.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DAMAGED.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"), std::string::npos)
      << log;
  EXPECT_TRUE(Kept("-T [A]*.QWK"));
  EXPECT_FALSE(Kept("DAMAGED.QWK"));
}

}  // namespace
