// The DOS file services (interrupt 21h) that the file access library stands on,
// as one narrow interface. PosixDosServices answers them on the host (DOS names
// become host paths, errors become DOS codes); platform/testing/ has a fake that
// wraps any implementation, counts the calls and fails chosen ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

namespace platform {

// Outcome of one service call: error 0 and a value (handle, byte count,
// position, drive number, version), or a DOS error code and no value.
struct DosResult {
  uint16_t error = 0;
  int32_t value = 0;

  static DosResult Ok(int32_t v = 0) { return {0, v}; }
  static DosResult Fail(uint16_t code) { return {code, 0}; }
  bool ok() const { return error == 0; }
};

// Open mode bit 3, reserved on DOS: the host's append mode, in which every
// write goes to the end of the file whatever its size and whoever else wrote.
inline constexpr uint8_t kOpenAppend = 0x08;

// Names are DOS names (drive letter, "\" or "/" separators), passed unchanged
// by the caller; handles are DOS handles (16-bit, never negative when valid).
class DosServices {
 public:
  virtual ~DosServices() = default;

  // Only regular files are files here: folders, devices and pipes are refused
  // by open and create with kAccessDenied, at once and without blocking.
  //
  // 3Dh: open an existing file; mode bits 0-2 are the access (0 read, 1 write,
  // 2 read-write), bit 3 is kOpenAppend, the sharing bits and bit 7 are
  // accepted. Value: the handle.
  virtual DosResult Open(std::string_view name, uint8_t mode) = 0;
  // 3Ch: create or truncate; attribute bit 0 makes the file read-only. Value: the handle.
  virtual DosResult Create(std::string_view name, uint16_t attribute) = 0;
  // 5Bh: create a new file; fails with kFileExists when the name exists, so it
  // can never empty a file. Value: the handle, open for reading and writing.
  virtual DosResult CreateNew(std::string_view name, uint16_t attribute) = 0;
  // 5Ch, the whole file: an advisory lock held until the handle is closed. On
  // the host it waits while another process holds the lock.
  virtual DosResult Lock(int16_t handle) = 0;
  // 56h: renames (moves) a file within one device; never replaces a file that
  // exists (kFileExists), and across devices fails with kNotSameDevice.
  virtual DosResult Rename(std::string_view from, std::string_view to) = 0;
  // 68h: commits the file's data to the disk before returning.
  virtual DosResult Commit(int16_t handle) = 0;
  // 3Eh
  virtual DosResult Close(int16_t handle) = 0;
  // 3Fh: value is the number of bytes read (0 at the end of the file).
  virtual DosResult Read(int16_t handle, void* buffer, uint16_t count) = 0;
  // 40h: value is the number of bytes written; a full disk gives a short count.
  // A file already at the host's file-size limit fails with kFileTooLarge; one
  // that reaches it during the write gives a short count.
  virtual DosResult Write(int16_t handle, const void* data, uint16_t count) = 0;
  // 41h
  virtual DosResult Delete(std::string_view name) = 0;
  // 42h: origin 0 start, 1 current, 2 end. Value: the new position from the start.
  virtual DosResult Seek(int16_t handle, int32_t offset, uint8_t origin) = 0;
  // 3Bh: change the current directory of the name's drive (the current drive
  // when the name has none) without changing the current drive.
  virtual DosResult ChangeDir(std::string_view name) = 0;
  // 47h: the current directory of a drive (1 = A, 0 = current) into `path`,
  // relative to the drive's root, without drive and leading "\".
  virtual DosResult CurrentDir(uint8_t drive, std::string& path) = 0;
  // 19h: value is the current drive, 0 = A.
  virtual DosResult CurrentDrive() = 0;
  // 30h: value is the major version.
  virtual DosResult Version() = 0;
  // 59h: the record of the last failed call.
  virtual DosErrorRecord ExtendedError() = 0;
};

}  // namespace platform
