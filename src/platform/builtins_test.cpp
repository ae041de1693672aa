#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/services.h"

namespace platform {
namespace {

// The word "echo-builtin" runs in-process unless BUILTINS_TEST_OUTSIDE names a program.
class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("BUILTINS_TEST_OUTSIDE");
    RegisterBuiltin("echo-builtin", "BUILTINS_TEST_OUTSIDE",
                    [this](const std::vector<std::string>& arguments, const std::function<bool()>&) {
                      seen_ = arguments;
                      return static_cast<int>(arguments.size()) == 2 ? 7 : -1;
                    });
  }
  void TearDown() override { unsetenv("BUILTINS_TEST_OUTSIDE"); }

  std::vector<std::string> seen_;
};

TEST_F(BuiltinsTest, ChoiceOfProgram) {
  EXPECT_NE(ChooseProgram("echo-builtin").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("Echo-Builtin").program, "Echo-Builtin");  // names are exact
  EXPECT_EQ(ChooseProgram("true").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("true").program, "true");
  setenv("BUILTINS_TEST_OUTSIDE", "", 1);
  EXPECT_NE(ChooseProgram("echo-builtin").builtin, nullptr) << "an empty variable names nothing";
  setenv("BUILTINS_TEST_OUTSIDE", "my-tester", 1);
  EXPECT_EQ(ChooseProgram("echo-builtin").builtin, nullptr);
  EXPECT_EQ(ChooseProgram("echo-builtin").program, "my-tester");
}

TEST_F(BuiltinsTest, RunnerRunsTheBuiltinOrTheProgramNamedInItsPlace) {
  CommandRunner& runner = PosixRunner();
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true}));
  EXPECT_TRUE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 7);
  EXPECT_EQ(seen_, (std::vector<std::string>{"echo-builtin", "/t"}));

  // A built-in that could not do its work is a command that did not run.
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin"}, true}));
  EXPECT_FALSE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 0);

  seen_.clear();
  setenv("BUILTINS_TEST_OUTSIDE", "false", 1);
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true}));
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 1);  // false(1) ran in its place
}

}  // namespace
}  // namespace platform
