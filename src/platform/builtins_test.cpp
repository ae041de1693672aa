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
    RegisterBuiltin("echo-builtin", "BUILTINS_TEST_OUTSIDE",
                    [this](const std::vector<std::string>& arguments, const std::function<bool()>&) {
                      seen_ = arguments;
                      return static_cast<int>(arguments.size()) == 2 ? 7 : -1;
                    });
  }
  testing::ScopedEnv outside_{"BUILTINS_TEST_OUTSIDE", std::nullopt};
  std::vector<std::string> seen_;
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

  // A built-in that could not do its work is a command that did not run.
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin"}, true}));
  EXPECT_FALSE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 0);

  seen_.clear();
  const testing::ScopedEnv outside("BUILTINS_TEST_OUTSIDE", "false");
  ASSERT_TRUE(runner.Run(Command{{"echo-builtin", "/t"}, true}));
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(runner.Ran());
  EXPECT_EQ(runner.ErrLevel(), 1);  // false(1) ran in its place
}

}  // namespace
}  // namespace platform
