/*
 * Checks the library's shared error state and settings as a fresh run sees them. It covers their
 * initial values, which operations clear the error code while keeping class, action and locus, and
 * when the system's version and extended error are asked. It also checks how the two line settings
 * store and return values, and that the retry hook is a single slot. Each test gets reset library
 * state and counting services from FreshLibraryTest, so every call count starts from zero.
 */
#include "filelib/error_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "filelib/char_swap.h"
#include "filelib/error_recording.h"
#include "filelib/file_handles.h"
#include "filelib/fresh_library_test.h"
#include "filelib/isdir.h"
#include "filelib/line_reader.h"
#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace filelib {
namespace {

using platform::testing::DosCall;
using platform::testing::FakeDosServices;
using testkit::TempDir;
namespace dos_error = platform::dos_error;

// Gathers the four error readers into one record, so a whole state is compared in a single
// expectation.
platform::DosErrorRecord ErrorState() { return {FERRCODE(), FERRCLASS(), FERRACTION(), FERRLOCUS()}; }

class ErrorStateTest : public FreshLibraryTest {};

TEST_F(ErrorStateTest, StartsAtItsInitialValues) {
  EXPECT_EQ(ErrorState(), platform::DosErrorRecord{});
  EXPECT_EQ(FGETRETRY(), nullptr);
  // A negative argument only reads, so -1 shows each initial setting without changing it.
  EXPECT_EQ(FLINEDELIM(-1), 10);
  EXPECT_EQ(FLINELEN(-1), 255);
}

// Every operation that keeps the error state clears the code at its start, and
// leaves class, action and locus describing the failure before it.
TEST_F(ErrorStateTest, SuccessClearsTheCodeButKeepsTheFailureDescription) {
  const std::string data = dir_.Write("data.txt", "line\n");
  const std::string folder = dir_.MakeDir("folder");
  const int16_t handle = FOPEN(data.c_str());
  ASSERT_GE(handle, 0);
  struct Case {
    const char* label;
    std::function<bool()> succeeds;
  };
  // The cases run in order on one shared handle. The seek rewinds it before the line read, the
  // write lands after that line, and the close comes last because it ends the handle.
  const std::vector<Case> cases = {
      {"FOPEN",
       [&] {
         const int16_t h = FOPEN(data.c_str(), 0);
         // The comma expression closes through the services directly rather than FCLOSE, so only
         // the open under test touches the error state, and the lambda still yields true.
         return h >= 0 && (platform::TheDos().Close(h), true);
       }},
      {"FCREATE",
       [&] {
         // The FERASE case later removes the file created here, so this case must come before it.
         const int16_t h = FCREATE(dir_.Join("new.txt").c_str());
         return h >= 0 && (platform::TheDos().Close(h), true);
       }},
      {"FSEEK", [&] { return FSEEK(handle, 0) == 0; }},
      {"FREADLINE", [&] { return FREADLINE(handle) == "line"; }},
      {"FWRITE", [&] { return FWRITE(handle, "more") == 4; }},
      {"ISDIR", [&] { return ISDIR(folder.c_str()); }},
      {"FERASE", [&] { return FERASE(dir_.Join("new.txt").c_str()); }},
      {"FCLOSE", [&] { return FCLOSE(handle); }},
  };
  const platform::DosErrorRecord failure = platform::RecordForCode(dos_error::kSharingViolation);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Arms an open to fail with a sharing violation, so every case starts from the same recorded
    // failure.
    dos_.Fail(DosCall::kOpen, dos_error::kSharingViolation, 1);
    ASSERT_EQ(FOPEN(data.c_str()), -1);
    ASSERT_EQ(ErrorState(), failure);

    EXPECT_TRUE(c.succeeds());

    EXPECT_EQ(FERRCODE(), 0);
    EXPECT_EQ(FERRCLASS(), failure.error_class);
    EXPECT_EQ(FERRACTION(), failure.action);
    EXPECT_EQ(FERRLOCUS(), failure.locus);
  }
}

TEST_F(ErrorStateTest, StateReadersAndCharacterSubstitutionLeaveTheCode) {
  ASSERT_EQ(FOPEN(dir_.Join("absent").c_str()), -1);
  // The failed open's record becomes the reference that the calls below must leave untouched.
  const platform::DosErrorRecord failure = ErrorState();
  ASSERT_EQ(failure.code, dos_error::kFileNotFound);

  // Character substitution and the three setters all run with the failure in place, and none of
  // them clears the code.
  CHRSWAP("a/b", "/", "\\");
  FLINELEN(100);
  FLINEDELIM(59);
  FSETRETRY(nullptr);

  EXPECT_EQ(ErrorState(), failure);
}

TEST_F(ErrorStateTest, VersionIsAskedAtTheFirstFailureOnly) {
  const std::string name = dir_.Write("data.txt", "x");
  const int16_t handle = FOPEN(name.c_str());
  ASSERT_GE(handle, 0);
  EXPECT_TRUE(FCLOSE(handle));
  // A successful open and close never ask the version; the version is asked only when a failure
  // needs recording.
  EXPECT_EQ(dos_.Count(DosCall::kVersion), 0);

  // Closing the same handle again fails, and this first failure asks the version once, then the
  // extended error.
  EXPECT_FALSE(FCLOSE(handle));
  EXPECT_EQ(dos_.Count(DosCall::kVersion), 1);
  EXPECT_EQ(dos_.Count(DosCall::kExtendedError), 1);
  EXPECT_EQ(ErrorState(), platform::RecordForCode(dos_error::kInvalidHandle));

  // A second failure reuses the version already learned, while the extended error is asked again
  // for each failure.
  EXPECT_FALSE(FERASE(dir_.Join("absent").c_str()));
  EXPECT_EQ(dos_.Count(DosCall::kVersion), 1);
  EXPECT_EQ(dos_.Count(DosCall::kExtendedError), 2);
  EXPECT_EQ(ErrorState(), platform::RecordForCode(dos_error::kFileNotFound));
}

TEST_F(ErrorStateTest, VersionTwoKeepsTheCallsOwnCodeOnly) {
  // Under version 2 the extended error is never asked, so the record holds the call's own code
  // with zeros for the rest.
  dos_.SetVersion(2);

  EXPECT_EQ(FOPEN(dir_.Join("absent").c_str()), -1);
  EXPECT_EQ(ErrorState(), (platform::DosErrorRecord{dos_error::kFileNotFound, 0, 0, 0}));

  EXPECT_FALSE(FCLOSE(-1));
  EXPECT_EQ(ErrorState(), (platform::DosErrorRecord{dos_error::kInvalidHandle, 0, 0, 0}));

  // The version is still asked exactly once, at the first failure.
  EXPECT_EQ(dos_.Count(DosCall::kVersion), 1);
  EXPECT_EQ(dos_.Count(DosCall::kExtendedError), 0);
}

TEST_F(ErrorStateTest, LineLengthSetterClampsAndReturnsTheFormerValue) {
  struct Step {
    int16_t n;
    int16_t returned;
    int16_t held_after;
  };
  // Traced: 0 clamps up to 1 and returns the initial 255; 5000 clamps down to 2048; 2049 also
  // gives 2048; -1 and -32768 only read the held value.
  const Step steps[] = {
      {0, 255, 1},        {5000, 1, 2048}, {-1, 2048, 2048}, {2048, 2048, 2048},
      {2049, 2048, 2048}, {1, 2048, 1},    {300, 1, 300},    {-32768, 300, 300},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.n);
    EXPECT_EQ(FLINELEN(s.n), s.returned);
    EXPECT_EQ(FLINELEN(-1), s.held_after);
  }
}

TEST_F(ErrorStateTest, LineDelimiterSetterStoresAnyNonNegativeValue) {
  struct Step {
    int16_t n;
    int16_t returned;
    int16_t held_after;
  };
  // Unlike the length, the delimiter has no clamp. Values 0 and 0x13B are kept exactly as given,
  // and only a negative value leaves the setting unchanged.
  const Step steps[] = {
      {-1, 10, 10}, {59, 10, 59}, {-5, 59, 59}, {0, 59, 0}, {0x13B, 0, 0x13B}, {10, 0x13B, 10},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.n);
    EXPECT_EQ(FLINEDELIM(s.n), s.returned);
    EXPECT_EQ(FLINEDELIM(-1), s.held_after);
  }
}

// Two distinct hooks whose addresses the slot test compares; neither is called there.
int16_t AlwaysRetry(int16_t, int16_t, const char*) { return 1; }
int16_t NeverRetry(int16_t, int16_t, const char*) { return 0; }

TEST_F(ErrorStateTest, RetryHookIsOneSlot) {
  // Each install returns the hook it replaced, starting from none, so three swaps walk the slot
  // through both hooks and back to empty.
  EXPECT_EQ(FSETRETRY(AlwaysRetry), nullptr);
  EXPECT_EQ(FGETRETRY(), AlwaysRetry);
  EXPECT_EQ(FSETRETRY(NeverRetry), AlwaysRetry);
  EXPECT_EQ(FGETRETRY(), NeverRetry);
  EXPECT_EQ(FSETRETRY(nullptr), NeverRetry);
  EXPECT_EQ(FGETRETRY(), nullptr);
}

}  // namespace
}  // namespace filelib
