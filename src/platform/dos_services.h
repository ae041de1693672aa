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
// Open mode bits 4-6 = 2, "deny write": with read-only access, the open fails
// with kSharingViolation while another process has the file open for writing,
// where the host can tell (elsewhere the open goes ahead). Unlike DOS, nothing
// stops a writer who comes after the open.
inline constexpr uint8_t kOpenDenyWrite = 0x20;

// What the host knows of one file: which file it is (device and inode, so a
// file renamed over a name is not taken for the one that was there), and its
// state (size and time of last modification, read-only attribute).
struct FileInfo {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;  // last modification, nanoseconds since 1970-01-01 UTC
  bool regular = false;     // a regular file (a name may also lead to a folder)
  bool read_only = false;
  uint32_t permissions = 0;  // the host's permission bits (07777)

  bool SameFile(const FileInfo& other) const { return device == other.device && inode == other.inode; }
  // The same file, neither grown, shrunk nor written to since `earlier` was taken.
  bool Unchanged(const FileInfo& earlier) const {
    return SameFile(earlier) && size == earlier.size && modified_ns == earlier.modified_ns;
  }
};

// Names are DOS names (drive letter, "\" or "/" separators), passed unchanged
// by the caller; handles are DOS handles (16-bit, never negative when valid).
class DosServices {
 public:
  virtual ~DosServices() = default;

  // Only regular files are files here: folders, devices and pipes are refused
  // by open and create with kAccessDenied, at once and without blocking.
  //
  // 3Dh: open an existing file; mode bits 0-2 are the access (0 read, 1 write,
  // 2 read-write), bit 3 is kOpenAppend, bits 4-6 the sharing mode (of which
  // only kOpenDenyWrite, with read access, does anything), bit 7 is accepted.
  // Value: the handle, which is the host's descriptor.
  virtual DosResult Open(std::string_view name, uint8_t mode) = 0;
  // 3Ch: create or truncate; attribute bit 0 makes the file read-only. Value: the handle.
  virtual DosResult Create(std::string_view name, uint16_t attribute) = 0;
  // 5Bh: create a new file; fails with kFileExists when the name exists, so it
  // can never empty a file. Value: the handle, open for reading and writing.
  virtual DosResult CreateNew(std::string_view name, uint16_t attribute) = 0;
  // 5Ch, the whole file: an advisory lock held until the handle is closed.
  // Fails at once with kLockViolation while another process holds it; any
  // other failure means the file system keeps no such locks.
  virtual DosResult Lock(int16_t handle) = 0;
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

  // 71A6h: what the host knows of the open file.
  virtual DosResult HandleInfo(int16_t handle, FileInfo& info) = 0;
  // 5701h, and the attributes of 4301h, on an open file: gives it the time of
  // last modification and the permissions of `info`, as a copy keeps them.
  virtual DosResult SetFileState(int16_t handle, const FileInfo& info) = 0;

  // The entries of a folder, by the names a listing gave them. The folder is
  // opened once, so that its entries are looked for in that very folder
  // whatever becomes of its name meanwhile; an entry is a file name exactly
  // as the host stores it, never matched in another case, so that an entry
  // that is gone is gone, and not its twin in another case. An entry that is
  // empty, "." or "..", or holds a "/" is refused with kPathNotFound. A link
  // counts as the file it leads to for opening and information; renaming and
  // deleting act on the link.
  //
  // Opens the folder `folder` (a DOS name, with or without its final "\";
  // empty for the current directory). Value: its handle, for the calls below
  // and Close.
  virtual DosResult OpenFolder(std::string_view folder) = 0;
  // 3Dh on an entry, with the modes of Open; `info` gets what the host knew
  // of the file as it was opened (HandleInfo's answer then, without asking again).
  virtual DosResult OpenEntry(int16_t folder, std::string_view entry, uint8_t mode, FileInfo& info) = 0;
  // What the host knows of the file the entry leads to.
  virtual DosResult EntryInfo(int16_t folder, std::string_view entry, FileInfo& info) = 0;
  // 56h on entries: renames `entry` of `folder` to `to_entry` of `to_folder`
  // (the same folder, or another on the same device) in one step that never
  // replaces anything (kFileExists when the new name is taken); across devices
  // kNotSameDevice. Where the file system cannot refuse to replace, the new
  // name is checked to be free just before: callers rename to or from a name
  // that nobody else uses.
  virtual DosResult RenameEntry(int16_t folder, std::string_view entry, int16_t to_folder,
                                std::string_view to_entry) = 0;
  // 41h on an entry: refuses a read-only file or a folder with kAccessDenied.
  virtual DosResult DeleteEntry(int16_t folder, std::string_view entry) = 0;
};

}  // namespace platform
