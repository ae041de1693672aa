// An owner of an open file handle (a file's or a folder's): the handle is
// closed with FCLOSE when its owner goes, on every way out of a scope, or
// earlier by Close() where the caller wants to know whether the close worked.
// Moves, never copies. Closing clears the library's error code, as FCLOSE does.
#pragma once

#include <cstdint>
#include <utility>

#include "filelib/file_handles.h"

namespace filelib {

class OwnedHandle {
 public:
  explicit OwnedHandle(int16_t handle = -1) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ >= 0) FCLOSE(handle_);
  }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, int16_t{-1})) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      if (handle_ >= 0) FCLOSE(handle_);
      handle_ = std::exchange(other.handle_, int16_t{-1});
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  int16_t get() const { return handle_; }

  // Closes the handle now and holds none from then on; false when FCLOSE
  // failed (the library's error state says why), true when there was none.
  bool Close() { return handle_ < 0 || FCLOSE(std::exchange(handle_, int16_t{-1})); }

 private:
  int16_t handle_;
};

}  // namespace filelib
