// Test support for the file library's own tests: each test starts from the
// library state of a fresh run (the version not asked yet, no hook, initial
// settings), on counting fake DOS services over the real ones, with a
// temporary folder for its files.
#pragma once

#include <gtest/gtest.h>

#include "filelib/error_recording.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "testkit/temp_dir.h"

namespace filelib {

class FreshLibraryTest : public ::testing::Test {
 protected:
  FreshLibraryTest() { ResetLibraryState(); }
  ~FreshLibraryTest() override { ResetLibraryState(); }

  testkit::TempDir dir_;
  platform::testing::FakeDosServices dos_;
  platform::ScopedServices services_{platform::Services{.dos = &dos_}};
};

}  // namespace filelib
