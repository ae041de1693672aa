/*
 * Exercises the handle operations against counting DOS services. It covers the open and create
 * retry loop, using a scripted hook that records what it saw, and the refusal of a null name
 * before any system call. It also checks how the open mode meets a read-only file, and the results
 * of write, seek, create and erase on success and failure. The hook's script lives in one static
 * object that each test resets, because a plain function pointer cannot carry state of its own.
 */
#include "filelib/file_handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "filelib/fresh_library_test.h"
#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace filelib {
namespace {

using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::ReadFile;
using testkit::TempDir;
namespace dos_error = platform::dos_error;

// What the retry hook saw on each call, the error state included.
struct HookCall {
  int16_t operation;
  int16_t code;
  const char* name;
  // The four error readers as they stood when the hook ran, which shows the failure is already
  // recorded before the hook is asked.
  platform::DosErrorRecord state;
};

struct HookScript {
  std::vector<HookCall> calls;
  int retries = 0;                // non-zero answers before the first 0
  std::function<void()> on_call;  // what the hook does before it answers
};

// A function-local static lets the hook, a bare function pointer, reach the script. It outlives
// every test, which is why each test resets it.
HookScript& Script() {
  static HookScript script;
  return script;
}

// Records the call with the error state read at that moment, runs the optional side effect, then
// spends one retry per non-zero answer. With retries at 2 it answers 1, 1, then 0, which allows
// three attempts in all.
int16_t ScriptedHook(int16_t operation, int16_t code, const char* name) {
  HookScript& script = Script();
  script.calls.push_back({operation, code, name, {FERRCODE(), FERRCLASS(), FERRACTION(), FERRLOCUS()}});
  if (script.on_call) script.on_call();
  if (script.retries == 0) return 0;
  --script.retries;
  return 1;
}

class FileHandlesTest : public FreshLibraryTest {
 protected:
  // The static script would otherwise carry calls and retries over from the previous test.
  FileHandlesTest() { Script() = HookScript{}; }
};

TEST_F(FileHandlesTest, RetryHookIsAskedAfterEachFailureUntilItDeclines) {
  dir_.Write("plain.txt", "not a folder");
  struct Case {
    const char* label;
    std::string name;
    std::function<int16_t(const char*)> call;
    DosCall kind;
    int16_t operation;
    uint16_t code;
  };
  // Each failure has its own code: a missing file gives file not found, while a path through a
  // regular file gives path not found.
  const std::vector<Case> cases = {
      {"open of a missing file", dir_.Join("absent.dat"), [](const char* n) { return FOPEN(n); }, DosCall::kOpen, 0,
       dos_error::kFileNotFound},
      {"create below a regular file", dir_.Join("plain.txt/new.dat"), [](const char* n) { return FCREATE(n); },
       DosCall::kCreate, 1, dos_error::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script() = HookScript{};
    Script().retries = 2;
    // The counts are reset for each case, so the totals checked below belong to this case alone.
    dos_.ResetCounts();
    FSETRETRY(ScriptedHook);

    EXPECT_EQ(c.call(c.name.c_str()), -1);

    // The first attempt plus two retries makes three system calls and three hook calls.
    EXPECT_EQ(dos_.Count(c.kind), 3);
    ASSERT_EQ(Script().calls.size(), 3u);
    for (const HookCall& call : Script().calls) {
      EXPECT_EQ(call.operation, c.operation);
      EXPECT_EQ(call.code, c.code);
      EXPECT_EQ(call.name, c.name.c_str());  // the caller's own text, not a copy
      // Every hook call sees the state recorded by the attempt just before it, all for the same
      // code.
      EXPECT_EQ(call.state, platform::RecordForCode(c.code));
    }
    // After the hook declines, the last attempt's code stays recorded.
    EXPECT_EQ(FERRCODE(), c.code);
  }
}

TEST_F(FileHandlesTest, WithoutHookAFailedOpenMakesOneAttempt) {
  const std::string name = dir_.Join("absent.dat");
  EXPECT_EQ(FOPEN(name.c_str()), -1);
  EXPECT_EQ(dos_.Count(DosCall::kOpen), 1);
  EXPECT_EQ(FERRCODE(), dos_error::kFileNotFound);
}

TEST_F(FileHandlesTest, RetryAfterTheHookRemovedTheCauseSucceeds) {
  const std::string name = dir_.Join("late.dat");
  Script().retries = 1;
  // The hook creates the missing file as its side effect and then asks once more, so the second
  // open finds the file.
  Script().on_call = [this] { dir_.Write("late.dat", "arrived"); };
  FSETRETRY(ScriptedHook);

  const int16_t handle = FOPEN(name.c_str());

  ASSERT_GE(handle, 0);
  EXPECT_EQ(Script().calls.size(), 1u);
  // One failed open plus the retry that worked.
  EXPECT_EQ(dos_.Count(DosCall::kOpen), 2);
  EXPECT_EQ(FERRCODE(), 0);  // cleared again by the attempt that worked
  EXPECT_TRUE(FCLOSE(handle));
}

// A system whose extended error information differs from the call's own code.
class OwnExtendedErrors : public FakeDosServices {
 public:
  // A fixed record returned in place of the base one, so the test can tell it apart from the
  // call's plain code.
  static constexpr platform::DosErrorRecord kExtended{83, 13, 4, 5};
  platform::DosErrorRecord ExtendedError() override {
    // The base is called first so the request is still counted.
    FakeDosServices::ExtendedError();
    return kExtended;
  }
};

TEST_F(FileHandlesTest, HookGetsThePlainCodeWhileTheStateHoldsTheExtendedOne) {
  OwnExtendedErrors system;
  platform::ScopedServices replaced(platform::Services{.dos = &system});
  const std::string name = dir_.Join("absent.dat");
  FSETRETRY(ScriptedHook);

  EXPECT_EQ(FOPEN(name.c_str()), -1);

  ASSERT_EQ(Script().calls.size(), 1u);
  // The hook's code argument is the call's own error, while the recorded state and FERRCODE take
  // the extended record.
  EXPECT_EQ(Script().calls[0].code, dos_error::kFileNotFound);
  EXPECT_EQ(Script().calls[0].state, OwnExtendedErrors::kExtended);
  EXPECT_EQ(FERRCODE(), OwnExtendedErrors::kExtended.code);
}

TEST_F(FileHandlesTest, MissingNameFailsWithoutAttemptOrHook) {
  FSETRETRY(ScriptedHook);
  // The hook would keep asking for retries if it were ever called; the empty call list below shows
  // that it never is.
  Script().retries = 1000;
  struct Case {
    const char* label;
    std::function<bool()> fails;
  };
  const std::vector<Case> cases = {
      {"FOPEN", [] { return FOPEN(nullptr) == -1; }},
      {"FCREATE", [] { return FCREATE(nullptr) == -1; }},
      {"FERASE", [] { return !FERASE(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(FERRCODE(), dos_error::kPathNotFound);
    EXPECT_EQ(FERRCLASS(), platform::RecordForCode(dos_error::kPathNotFound).error_class);
  }
  EXPECT_TRUE(Script().calls.empty());
  // No open, create or delete reaches the system for a null name.
  EXPECT_EQ(dos_.Count(DosCall::kOpen) + dos_.Count(DosCall::kCreate) + dos_.Count(DosCall::kDelete), 0);
}

TEST_F(FileHandlesTest, OpenModeDecidesWhetherAReadOnlyFileOpens) {
  const std::string name = dir_.Write("locked.txt", "keep");
  testkit::SetReadOnly(name, true);
  struct Case {
    const char* label;
    std::optional<int16_t> mode;
    bool opens;
  };
  // The default mode 2 and write-only both need writing, so both are refused with access denied.
  // Mode 0 reads only and opens, and it still opens with the sharing and inheritance bits added.
  const Case cases[] = {
      {"name alone (read and write)", std::nullopt, false},
      {"write only", 1, false},
      {"read and write", 2, false},
      {"read only", 0, true},
      {"read only, deny none, not inherited", 0x40 | 0x80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int16_t handle = c.mode ? FOPEN(name.c_str(), *c.mode) : FOPEN(name.c_str());
    if (c.opens) {
      EXPECT_GE(handle, 0);
      EXPECT_EQ(FERRCODE(), 0);
      EXPECT_TRUE(FCLOSE(handle));
    } else {
      EXPECT_EQ(handle, -1);
      EXPECT_EQ(FERRCODE(), dos_error::kAccessDenied);
    }
  }
}

TEST_F(FileHandlesTest, CreateEmptiesAnExistingFile) {
  const std::string name = dir_.Write("log.txt", "old content");
  const int16_t handle = FCREATE(name.c_str());
  ASSERT_GE(handle, 0);
  // Seeking to the end returns the size, which is 0 here, so the old content is already gone right
  // after the create.
  EXPECT_EQ(FSEEK(handle, 0, 2), 0);
  EXPECT_EQ(FWRITE(handle, "new"), 3);
  EXPECT_TRUE(FCLOSE(handle));
  EXPECT_EQ(ReadFile(name), "new");
}

TEST_F(FileHandlesTest, WriteOfNothingMakesNoCallAndKeepsTheFile) {
  const std::string name = dir_.Write("data.txt", "hello");
  const int16_t handle = FOPEN(name.c_str());
  ASSERT_GE(handle, 0);
  ASSERT_EQ(FSEEK(handle, 2), 2);
  EXPECT_FALSE(FCLOSE(-1));  // a failure that the writes below must clear
  ASSERT_NE(FERRCODE(), 0);
  // Counts are reset after the setup, so the zero total below covers only the two empty writes.
  dos_.ResetCounts();

  EXPECT_EQ(FWRITE(handle, "xyz", 0), 0);
  EXPECT_EQ(FERRCODE(), 0);
  // An empty string with no count also gives a wanted length of 0, so it too returns before any
  // call and still clears the code.
  EXPECT_EQ(FWRITE(handle, ""), 0);
  EXPECT_EQ(FERRCODE(), 0);

  EXPECT_EQ(dos_.TotalCalls(), 0);
  EXPECT_TRUE(FCLOSE(handle));
  EXPECT_EQ(ReadFile(name), "hello");
}

TEST_F(FileHandlesTest, WriteTakesTheCountOrTheWholeDataWithNulBytes) {
  const std::string name = dir_.Join("out.bin");
  const int16_t handle = FCREATE(name.c_str());
  ASSERT_GE(handle, 0);
  // The explicit length keeps the NUL byte inside the data, and with no count all four bytes are
  // written.
  EXPECT_EQ(FWRITE(handle, std::string_view("a\0bc", 4)), 4);
  // A count of 2 takes only the first two of the three bytes.
  EXPECT_EQ(FWRITE(handle, "xyz", 2), 2);
  EXPECT_TRUE(FCLOSE(handle));
  EXPECT_EQ(ReadFile(name), std::string("a\0bcxy", 6));
}

TEST_F(FileHandlesTest, SeekToTheEndReturnsTheSizeAndTheNextWriteAppends) {
  const std::string name = dir_.Write("log.txt", "0123456789");
  const int16_t handle = FOPEN(name.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_EQ(FSEEK(handle, 0, 2), 10);
  EXPECT_EQ(FWRITE(handle, "AB"), 2);
  EXPECT_TRUE(FCLOSE(handle));
  EXPECT_EQ(ReadFile(name), "0123456789AB");
}

TEST_F(FileHandlesTest, SeekWithoutOriginCountsFromTheStart) {
  const std::string name = dir_.Write("sparse.bin", "0123456789");
  const int16_t handle = FOPEN(name.c_str());
  ASSERT_GE(handle, 0);
  ASSERT_EQ(FSEEK(handle, 4, 1), 4);  // elsewhere first, so "from here" would show
  // With no origin, 100 counts from the start rather than from 4. The write then grows the file to
  // 101 bytes, with a gap after byte 10.
  EXPECT_EQ(FSEEK(handle, 100), 100);
  EXPECT_EQ(FWRITE(handle, "Z"), 1);
  // After the write the position is 101, so -3 from the current position gives 98.
  EXPECT_EQ(FSEEK(handle, -3, 1), 98);
  EXPECT_TRUE(FCLOSE(handle));
  const std::string bytes = ReadFile(name);
  ASSERT_EQ(bytes.size(), 101u);
  EXPECT_EQ(bytes.substr(0, 10), "0123456789");
  EXPECT_EQ(bytes[100], 'Z');
}

TEST_F(FileHandlesTest, FailuresReturnTheirFailureResult) {
  const std::string name = dir_.Write("gone.txt", "x");
  const int16_t handle = FOPEN(name.c_str());
  ASSERT_GE(handle, 0);
  // A negative offset from the start names no position, so the seek fails and records a code.
  EXPECT_EQ(FSEEK(handle, -1), -1);
  EXPECT_NE(FERRCODE(), 0);
  ASSERT_TRUE(FCLOSE(handle));

  struct Case {
    const char* label;
    std::function<bool()> fails;
    uint16_t code;
  };
  const std::string missing = dir_.Join("no-such-file.txt");
  // The handle is closed by now, so each handle operation on it fails with invalid handle and its
  // own failure result.
  const std::vector<Case> cases = {
      {"close of a closed handle", [&] { return !FCLOSE(handle); }, dos_error::kInvalidHandle},
      {"seek on a closed handle", [&] { return FSEEK(handle, 0, 2) == -1; }, dos_error::kInvalidHandle},
      {"write on a closed handle", [&] { return FWRITE(handle, "data") == 0; }, dos_error::kInvalidHandle},
      {"erase of a missing file", [&] { return !FERASE(missing.c_str()); }, dos_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(c.fails());
    EXPECT_EQ(FERRCODE(), c.code);
  }
  // Erasing the existing file succeeds and clears the code left by the last failing case.
  EXPECT_TRUE(FERASE(name.c_str()));
  EXPECT_EQ(FERRCODE(), 0);
  EXPECT_FALSE(testkit::FileExists(name));
}

}  // namespace
}  // namespace filelib
