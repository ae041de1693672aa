#include "platform/command_argv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/testing/scoped_env.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

// The likely host paths are those of the exact translation for names as the
// folder lists them, with each folder looked up once; a name in another case
// keeps the case it was given, and words that are no DOS names go as they are.
TEST(LikelyArgumentVectorsTest, FolderTranslatedOnceAndTheNameAppendedAsGiven) {
  const testkit::TempDir dir;
  dir.Write("Drive/Qwk/A.QWK", "a");
  dir.Write("Drive/ROOT.QWK", "r");
  const testing::ScopedEnv drive_c("MERVANIK_DRIVE_C", dir.Join("Drive"));
  const testing::ScopedEnv drive_d("MERVANIK_DRIVE_D", std::nullopt);
  ReloadDriveMapping();
  LikelyArgumentVectors likely;
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  } cases[] = {
      {{"pkunzip", "/t", "C:\\QWK\\A.QWK"}, {"pkunzip", "/t", dir.Join("Drive/Qwk/A.QWK")}},
      {{"pkunzip", "/t", "C:\\QWK\\a.qwk"}, {"pkunzip", "/t", dir.Join("Drive/Qwk/a.qwk")}},
      {{"pkunzip", "/t", "C:\\ROOT.QWK"}, {"pkunzip", "/t", dir.Join("Drive/ROOT.QWK")}},
      {{"pkunzip", "/t", "D:\\QWK\\A.QWK"}, {"pkunzip", "/t", "D:\\QWK\\A.QWK"}},
      {{"pkunzip", "/t", "C:A.QWK", "plain"}, {"pkunzip", "/t", ArgumentVector(Command{{"x", "C:A.QWK"}})[1], "plain"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(likely.For(Command{c.words}), c.expected) << c.words.back();
  }
  EXPECT_EQ(ArgumentVector(Command{cases[0].words}), cases[0].expected) << "the exact translation agrees";
  ReloadDriveMapping();
}

}  // namespace
}  // namespace platform
