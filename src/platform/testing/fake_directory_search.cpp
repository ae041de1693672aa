/*
 * Routes each call through Enter, which records the name and applies two per-kind failure rules, a
 * countdown and a set of call numbers; a failed call never reaches the wrapped search.
 */
#include "platform/testing/fake_directory_search.h"

#include "platform/dos_errors.h"
#include "platform/services.h"

namespace platform::testing {

FakeDirectorySearch::FakeDirectorySearch() : FakeDirectorySearch(PosixDirectorySearch()) {}

FakeDirectorySearch::FakeDirectorySearch(DirectorySearch& real) : real_(real), list_error_(dos_error::kAccessDenied) {}

void FakeDirectorySearch::Fail(DirCall call, int times) { fail_times_[Index(call)] = times; }

void FakeDirectorySearch::FailNth(DirCall call, int n) { fail_nth_[Index(call)].insert(n); }

void FakeDirectorySearch::ResetCounts() {
  for (auto& names : names_) names.clear();
}

bool FakeDirectorySearch::Enter(DirCall call, std::string_view name) {
  std::vector<std::string>& names = names_[Index(call)];
  names.emplace_back(name);
  // Pushed first, the size is this call's number, 1 for the first since ResetCounts.
  bool fail = fail_nth_[Index(call)].contains(static_cast<int>(names.size()));
  int& times = fail_times_[Index(call)];
  // The countdown also runs when the number already fails the call: after Fail(kList, 1) and
  // FailNth(kList, 1) only the first List fails.
  if (times != 0) {
    fail = true;
    if (times > 0) --times;
  }
  return fail;
}

bool FakeDirectorySearch::Exists(std::string_view name) {
  if (Enter(DirCall::kExists, name)) return false;
  return real_.Exists(name);
}

Listing FakeDirectorySearch::List(std::string_view pattern, uint8_t attributes) {
  if (Enter(DirCall::kList, pattern)) return Listing{{}, list_error_};
  return real_.List(pattern, attributes);
}

}  // namespace platform::testing
