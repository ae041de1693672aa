#include "filelib/file_handles.h"

#include <algorithm>
#include <cstddef>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "platform/dos_errors.h"
#include "platform/services.h"

namespace filelib {
namespace {

constexpr int16_t kOpenOperation = 0;
constexpr int16_t kCreateOperation = 1;
constexpr std::size_t kLargestWrite = 0xFFFF;

// One open or create, tried again for as long as the retry hook asks. The hook
// sees the call's own code with the error state already recorded.
template <typename Attempt>
int16_t OpenWithRetry(int16_t operation, const char* name, Attempt attempt) {
  if (name == nullptr) {
    ClearErrorCode();
    RecordRefusal(platform::dos_error::kPathNotFound);
    return -1;
  }
  for (;;) {
    ClearErrorCode();
    const platform::DosResult result = attempt(name);
    if (result.ok()) return static_cast<int16_t>(result.value);
    RecordFailure(result.error);
    const RetryHook hook = FGETRETRY();
    if (hook == nullptr || hook(operation, static_cast<int16_t>(result.error), name) == 0) return -1;
  }
}

// The result of a call that answers only yes or no, with the failure recorded.
bool Succeeded(const platform::DosResult& result) {
  if (!result.ok()) RecordFailure(result.error);
  return result.ok();
}

}  // namespace

int16_t FOPEN(const char* name, int16_t mode) {
  const auto open_mode = static_cast<uint8_t>(mode & 0xFF);
  return OpenWithRetry(kOpenOperation, name,
                       [open_mode](const char* n) { return platform::TheDos().Open(n, open_mode); });
}

int16_t FCREATE(const char* name, int16_t attribute) {
  const auto attribute_word = static_cast<uint16_t>(attribute);
  return OpenWithRetry(kCreateOperation, name,
                       [attribute_word](const char* n) { return platform::TheDos().Create(n, attribute_word); });
}

int16_t FCREATENEW(const char* name, int16_t attribute) {
  const auto attribute_word = static_cast<uint16_t>(attribute);
  return OpenWithRetry(kCreateOperation, name,
                       [attribute_word](const char* n) { return platform::TheDos().CreateNew(n, attribute_word); });
}

bool FLOCK(int16_t handle) {
  ClearErrorCode();
  return Succeeded(platform::TheDos().Lock(handle));
}

bool FCLOSE(int16_t handle) {
  ClearErrorCode();
  return Succeeded(platform::TheDos().Close(handle));
}

bool FERASE(const char* name) {
  ClearErrorCode();
  if (name == nullptr) {
    RecordRefusal(platform::dos_error::kPathNotFound);
    return false;
  }
  return Succeeded(platform::TheDos().Delete(name));
}

uint16_t FREAD(int16_t handle, void* buffer, uint16_t count) {
  ClearErrorCode();
  const platform::DosResult result = platform::TheDos().Read(handle, buffer, count);
  if (!Succeeded(result)) return 0;
  return static_cast<uint16_t>(result.value);
}

bool FCOMMIT(int16_t handle) {
  ClearErrorCode();
  return Succeeded(platform::TheDos().Commit(handle));
}

int32_t FSEEK(int16_t handle, int32_t offset, int16_t origin) {
  ClearErrorCode();
  const auto from = static_cast<uint8_t>(origin & 0xFF);
  const platform::DosResult result = platform::TheDos().Seek(handle, offset, from);
  if (!result.ok()) {
    RecordFailure(result.error);
    return -1;
  }
  return result.value;
}

uint16_t FWRITE(int16_t handle, std::string_view data, std::optional<uint16_t> count) {
  ClearErrorCode();
  // A count beyond the data would write whatever follows it in memory.
  const std::size_t wanted = std::min(count ? std::size_t{*count} : kLargestWrite, data.size());
  // A write of length 0 would cut the file at the position on DOS; it is never made.
  if (wanted == 0) return 0;
  const platform::DosResult result = platform::TheDos().Write(handle, data.data(), static_cast<uint16_t>(wanted));
  if (!result.ok()) {
    RecordFailure(result.error);
    return 0;
  }
  return static_cast<uint16_t>(result.value);
}

}  // namespace filelib
