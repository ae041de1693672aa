// A DirectorySearch for tests: passes every call to a real search (by default
// the POSIX one, so tests search real files in a temporary folder), records the
// names it was asked about, and fails chosen calls: a failed Exists() answers
// false and a failed List() finds nothing and fails with the chosen DOS code
// (access denied unless told otherwise), without asking the real search.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_search.h"

namespace platform::testing {

enum class DirCall { kExists, kList };
inline constexpr int kDirCallKinds = 2;

class FakeDirectorySearch : public DirectorySearch {
 public:
  FakeDirectorySearch();
  // To wrap another fake, pass it as a DirectorySearch&: a fake is never copied.
  explicit FakeDirectorySearch(DirectorySearch& real);
  FakeDirectorySearch(const FakeDirectorySearch&) = delete;
  FakeDirectorySearch& operator=(const FakeDirectorySearch&) = delete;

  // Fails the next `times` calls of one kind (times < 0: all of them from now on).
  void Fail(DirCall call, int times = -1);
  // Fails the n-th call of one kind (1 for the first call of that kind); may be
  // given several times to fail several calls.
  void FailNth(DirCall call, int n);
  // The DOS code of a failed listing.
  void SetListError(uint16_t code) { list_error_ = code; }

  // Calls of one kind made so far, failed ones included.
  int Count(DirCall call) const { return static_cast<int>(names_[Index(call)].size()); }
  // The names or patterns given to the calls of one kind, in order.
  const std::vector<std::string>& Names(DirCall call) const { return names_[Index(call)]; }
  // Forgets the calls made, so call numbers count from 1 again; the failures set up stay.
  void ResetCounts();

  bool Exists(std::string_view name) override;
  Listing List(std::string_view pattern, uint8_t attributes = 0) override;

 private:
  static size_t Index(DirCall call) { return static_cast<size_t>(call); }
  // Records the call; true when it is to fail.
  bool Enter(DirCall call, std::string_view name);

  DirectorySearch& real_;
  std::array<std::vector<std::string>, kDirCallKinds> names_;
  std::array<int, kDirCallKinds> fail_times_{};
  std::array<std::set<int>, kDirCallKinds> fail_nth_;
  uint16_t list_error_;
};

}  // namespace platform::testing
