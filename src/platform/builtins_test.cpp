#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/services.h"
#include "platform/testing/scoped_env.h"

namespace platform {
namespace {

// The word "echo-builtin" runs in-process unless BUILTINS_TEST_OUTSIDE names a program.
class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltin("echo-builtin", "BUILTINS_TEST_OUTSIDE", [this](const BuiltinCall& call) {
      seen_ = call.arguments;
      seen_file_ = call.file_descriptor;
      return static_cast<int>(call.arguments.size()) == 2 ? BuiltinResult{7, ""} : BuiltinResult{-1, "no file given"};
    });
  }
  testing::ScopedEnv outside_{"BUILTINS_TEST_OUTSIDE", std::nullopt};
  std::vector<std::string> seen_;
  int seen_file_ = -2;
};

TEST_F(BuiltinsTest, ChoiceOfProgram) {
  EXPECT_NE(ChooseProgram("echo-builtin").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("Echo-Builtin").program, "Echo-Builtin");  // names are exact
  EXPECT_EQ(ChooseProgram("true").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("true").program, "true");
  {
    const testing::ScopedEnv empty("BUILTINS_TEST_OUTSIDE", "");
    EXPECT_NE(ChooseProgram("echo-builtin").builtin, nullptr) << "an empty variable names nothing";
  }
  const testing::ScopedEnv outside("BUILTINS_TEST_OUTSIDE", "my-tester");
  EXPECT_EQ(ChooseProgram("echo-builtin").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("echo-builtin").program, "my-tester");
}

TEST_F(BuiltinsTest, RunnerRunsTheBuiltinOrTheProgramNamedInItsPlace) {
  CommandRunner& runner = PosixRunner();
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true}));
  EXPECT_TRUE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 7);
  EXPECT_EQ(seen_, (std::vector<std::string>{"echo-builtin", "/t"}));
  EXPECT_EQ(seen_file_, -1);
  // The command's open file reaches the built-in as the host's descriptor.
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true, 0}));
  EXPECT_EQ(seen_file_, 0);

  // A built-in that could not do its work is a command that did not run, and says why.
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin"}, true}));
  EXPECT_FALSE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 0);
  EXPECT_EQ(runner.WhyNoStatus(), NoStatus::kBuiltinGaveUp);
  EXPECT_EQ(runner.BuiltinReason(), "no file given");

  seen_.clear();
  const testing::ScopedEnv outside("BUILTINS_TEST_OUTSIDE", "false");
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true}));
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 1);  // false(1) ran in its place
}

// A built-in with a Prepare hears of the commands to come, as given and as
// host paths; none is told while an outside program takes its place, and a
// program that is no built-in is never started ahead.
TEST(BuiltinPrepareTest, ExpectedCommandsReachThePrepareOfTheBuiltinThatWouldRunThem) {
  const testing::ScopedEnv outside("PREPARE_TEST_OUTSIDE", std::nullopt);
  const testing::ScopedEnv drive_c("MERVANIK_DRIVE_C", "/srv/reader");
  std::vector<std::vector<std::string>> told;
  RegisterBuiltin(
      "prepared-builtin", "PREPARE_TEST_OUTSIDE",
      [](const BuiltinCall&) {
        return BuiltinResult{0, ""};
      },
      [&told](const ExpectedCall& call) {
        told.push_back(call.words);
        told.push_back(call.arguments);
      });
  CommandRunner& runner = PosixRunner();
  runner.Expect(Command{{"prepared-builtin", "/t", "C:\\QWK\\A.QWK"}, true});
  runner.Expect(Command{{"true", "C:\\QWK\\B.QWK"}, true});
  {
    const testing::ScopedEnv named("PREPARE_TEST_OUTSIDE", "my-tester");
    runner.Expect(Command{{"prepared-builtin", "/t", "C:\\QWK\\C.QWK"}, true});
  }
  EXPECT_EQ(told, (std::vector<std::vector<std::string>>{{"prepared-builtin", "/t", "C:\\QWK\\A.QWK"},
                                                         {"prepared-builtin", "/t", "/srv/reader/QWK/A.QWK"}}));
}

}  // namespace
}  // namespace platform
