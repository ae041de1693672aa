// The DOS file services answered by POSIX calls. Handles are file descriptors
// opened close-on-exec; only those this service opened (and 0-2) are valid
// handles, so a stale handle can never reach a descriptor that belongs to
// another part of the process. Every failure is kept for 59h as a DOS record.
// Entries of an open folder are reached by their exact host names, relative to
// the folder's descriptor, never through the lookup of DOS names.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/dos_services.h"
#include "platform/services.h"

namespace platform {

namespace {

constexpr int kLargestHandle = std::numeric_limits<int16_t>::max();

bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

// ENOENT names either the last component (file not found) or a folder on the
// way (path not found); the folder that should hold the file tells which.
uint16_t MissingCode(const std::string& host_path) {
  size_t slash = host_path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  struct stat st;
  if (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return dos_error::kFileNotFound;
  return dos_error::kPathNotFound;
}

uint16_t CodeForPathErrno(int host_errno, const std::string& host_path) {
  if (host_errno == ENOENT) return MissingCode(host_path);
  return CodeForErrno(host_errno);
}

// Removes `name` (relative to the folder `dirfd`, or AT_FDCWD) unless it is a
// folder (EISDIR) or read-only (EACCES): a link to a read-only file counts as
// read-only, so it is as protected as the file. Returns 0 or the errno.
int UnlinkUnlessProtected(int dirfd, const char* name) {
  struct stat st;
  if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  struct stat target;
  if (IsReadOnly(fstatat(dirfd, name, &target, 0) == 0 ? target : st)) return EACCES;
  return unlinkat(dirfd, name, 0) == 0 ? 0 : errno;
}

// Whether another process has the file open for writing, told by a read lease:
// the host refuses one (EAGAIN) while the file has a writer. The lease is given
// up at once. Another user's file, or a file system without leases (NFS, FUSE),
// cannot tell, and counts as having none. A lease broken while it is held is
// announced with SIGIO, which would end the process: it is ignored.
bool HasWriters(int fd) {
  static const bool sigio_ignored = [] {
    signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)sigio_ignored;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  return errno == EAGAIN;
}

class PosixDosServices final : public DosServices {
 public:
  DosResult Open(std::string_view name, uint8_t mode) override {
    std::string path;
    if (uint16_t error = HostPathOf(name, path)) return Fail(error);
    return OpenPath(path, mode);
  }

  DosResult Create(std::string_view name, uint16_t attribute) override {
    std::string path;
    if (uint16_t error = HostPathOf(name, path)) return Fail(error);
    // Truncation waits until the read-only attribute has been checked: root
    // could otherwise empty a read-only file that the create then refuses.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return Fail(CodeForPathErrno(errno, path));
    struct stat st;
    if (fstat(fd, &st) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return CloseAndFail(fd, dos_error::kAccessDenied);
    if (ftruncate(fd, 0) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    return Finish(fd, st, attribute);
  }

  DosResult CreateNew(std::string_view name, uint16_t attribute) override {
    std::string path;
    if (uint16_t error = HostPathOf(name, path)) return Fail(error);
    // O_EXCL also refuses a link, even a dangling one: nothing that exists is touched.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return Fail(CodeForPathErrno(errno, path));
    struct stat st;
    if (fstat(fd, &st) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    return Finish(fd, st, attribute);
  }

  DosResult Lock(int16_t handle) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    int locked;
    do {
      locked = flock(handle, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) return Fail(dos_error::kLockViolation);
    if (locked != 0) return Fail(CodeForHandleErrno(handle, errno));
    return DosResult::Ok();
  }

  DosResult Commit(int16_t handle) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    if (fsync(handle) != 0 && errno != EINVAL) return Fail(CodeForHandleErrno(handle, errno));
    return DosResult::Ok();
  }

  DosResult Close(int16_t handle) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    open_.erase(handle);
    // After close(2) fails the descriptor is released all the same (Linux).
    if (close(handle) != 0 && errno != EINTR) return Fail(CodeForErrno(errno));
    return DosResult::Ok();
  }

  DosResult Read(int16_t handle, void* buffer, uint16_t count) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    ssize_t got;
    do {
      got = read(handle, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Fail(CodeForHandleErrno(handle, errno));
    return DosResult::Ok(static_cast<int32_t>(got));
  }

  DosResult Write(int16_t handle, const void* data, uint16_t count) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < count) {
      ssize_t put = write(handle, bytes + done, count - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == ENOSPC) break;  // a full disk: a short count, as on DOS
      // Past the file-size limit (EFBIG) nothing more can ever go in: an error
      // of its own when nothing was written, else the short count.
      if (put < 0 && done == 0) return Fail(CodeForHandleErrno(handle, errno));
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    return DosResult::Ok(static_cast<int32_t>(done));
  }

  DosResult Delete(std::string_view name) override {
    std::string path;
    if (uint16_t error = HostPathOf(name, path)) return Fail(error);
    if (const int failure = UnlinkUnlessProtected(AT_FDCWD, path.c_str())) return Fail(CodeForPathErrno(failure, path));
    return DosResult::Ok();
  }

  DosResult Seek(int16_t handle, int32_t offset, uint8_t origin) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    if (origin > 2) return Fail(dos_error::kInvalidFunction);
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    off_t position = lseek(handle, offset, whence);
    if (position < 0) return Fail(CodeForHandleErrno(handle, errno));
    if (position > std::numeric_limits<int32_t>::max()) return Fail(dos_error::kInvalidFunction);
    return DosResult::Ok(static_cast<int32_t>(position));
  }

  DosResult ChangeDir(std::string_view name) override {
    if (uint16_t error = ChangeDriveDirectory(name)) return Fail(error);
    return DosResult::Ok();
  }

  DosResult CurrentDir(uint8_t drive, std::string& path) override {
    if (uint16_t error = DriveDirectory(drive, path)) return Fail(error);
    return DosResult::Ok();
  }

  DosResult CurrentDrive() override { return DosResult::Ok(CurrentDriveNumber()); }

  DosResult Version() override { return DosResult::Ok(5); }

  DosErrorRecord ExtendedError() override { return last_error_; }

  DosResult HandleInfo(int16_t handle, FileInfo& info) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    struct stat st;
    if (fstat(handle, &st) != 0) return Fail(CodeForHandleErrno(handle, errno));
    info = InfoOf(st);
    return DosResult::Ok();
  }

  DosResult SetFileState(int16_t handle, const FileInfo& info) override {
    if (!IsHandle(handle)) return Fail(dos_error::kInvalidHandle);
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(info.modified_ns / 1'000'000'000), static_cast<long>(info.modified_ns % 1'000'000'000)}};
    if (futimens(handle, times) != 0) return Fail(CodeForHandleErrno(handle, errno));
    if (fchmod(handle, static_cast<mode_t>(info.permissions & 07777)) != 0) {
      return Fail(CodeForHandleErrno(handle, errno));
    }
    return DosResult::Ok();
  }

  DosResult OpenFolder(std::string_view folder) override {
    std::string path;
    if (uint16_t error = ToHostPath(folder, path)) return Fail(error);
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const uint16_t code = CodeForPathErrno(errno, path);
      return Fail(code == dos_error::kFileNotFound ? dos_error::kPathNotFound : code);
    }
    return Adopt(fd);
  }

  DosResult OpenEntry(int16_t folder, std::string_view entry, uint8_t mode, FileInfo& info) override {
    if (uint16_t error = CheckEntry(folder, entry)) return Fail(error);
    const int flags = OpenFlags(mode);
    if (flags < 0) return Fail(dos_error::kInvalidFunction);
    const int fd = openat(folder, std::string(entry).c_str(), flags);
    if (fd < 0) return Fail(CodeForErrno(errno));
    return CheckOpened(fd, mode, &info);
  }

  DosResult EntryInfo(int16_t folder, std::string_view entry, FileInfo& info) override {
    if (uint16_t error = CheckEntry(folder, entry)) return Fail(error);
    struct stat st;
    if (fstatat(folder, std::string(entry).c_str(), &st, 0) != 0) return Fail(CodeForErrno(errno));
    info = InfoOf(st);
    return DosResult::Ok();
  }

  DosResult RenameEntry(int16_t folder, std::string_view entry, int16_t to_folder, std::string_view to_entry) override {
    if (uint16_t error = CheckEntry(folder, entry)) return Fail(error);
    if (uint16_t error = CheckEntry(to_folder, to_entry)) return Fail(error);
    const std::string source(entry);
    const std::string target(to_entry);
    int renamed = renameat2(folder, source.c_str(), to_folder, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      // A file system that cannot refuse to replace (some network and FUSE ones).
      struct stat st;
      if (fstatat(to_folder, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Fail(dos_error::kFileExists);
      if (errno != ENOENT) return Fail(CodeForErrno(errno));
      renamed = renameat(folder, source.c_str(), to_folder, target.c_str());
    }
    if (renamed != 0) return Fail(CodeForErrno(errno));
    return DosResult::Ok();
  }

  DosResult DeleteEntry(int16_t folder, std::string_view entry) override {
    if (uint16_t error = CheckEntry(folder, entry)) return Fail(error);
    if (const int failure = UnlinkUnlessProtected(folder, std::string(entry).c_str())) {
      return Fail(CodeForErrno(failure));
    }
    return DosResult::Ok();
  }

 private:
  // An open folder, and a name that stays inside it.
  uint16_t CheckEntry(int16_t folder, std::string_view entry) const {
    if (!IsHandle(folder)) return dos_error::kInvalidHandle;
    if (entry.empty() || entry == "." || entry == ".." ||
        entry.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
      return dos_error::kPathNotFound;
    }
    return 0;
  }

  static FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.device = static_cast<uint64_t>(st.st_dev);
    info.inode = static_cast<uint64_t>(st.st_ino);
    info.size = static_cast<int64_t>(st.st_size);
    info.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    info.regular = S_ISREG(st.st_mode);
    info.read_only = IsReadOnly(st);
    info.permissions = static_cast<uint32_t>(st.st_mode & 07777);
    return info;
  }

  // The flags of open(2) for a DOS open mode; -1 for an access it does not know.
  static int OpenFlags(uint8_t mode) {
    const int access = mode & 0x07;
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : access == 2 ? O_RDWR : -1;
    if (flags < 0) return -1;
    if ((mode & kOpenAppend) != 0) flags |= O_APPEND;
    // Non-blocking, so that a FIFO without a peer cannot hold the caller.
    return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  }

  DosResult OpenPath(const std::string& path, uint8_t mode) {
    const int flags = OpenFlags(mode);
    if (flags < 0) return Fail(dos_error::kInvalidFunction);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) return Fail(CodeForPathErrno(errno, path));
    return CheckOpened(fd, mode);
  }

  // Only a regular file; written only when it is not read-only; read denying
  // write only while nobody writes it. `info`, when given, gets what the
  // host knew of the file.
  DosResult CheckOpened(int fd, uint8_t mode, FileInfo* info = nullptr) {
    struct stat st;
    if (fstat(fd, &st) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    if (info != nullptr) *info = InfoOf(st);
    if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, dos_error::kAccessDenied);
    const int access = mode & 0x07;
    if (access != 0 && IsReadOnly(st)) return CloseAndFail(fd, dos_error::kAccessDenied);
    if ((mode & 0x70) == kOpenDenyWrite && access == 0 && HasWriters(fd)) {
      return CloseAndFail(fd, dos_error::kSharingViolation);
    }
    return Adopt(fd, (mode & kOpenAppend) != 0 ? O_APPEND : 0);
  }

  DosResult Fail(uint16_t code) {
    last_error_ = RecordForCode(code);
    return DosResult::Fail(code);
  }

  DosResult CloseAndFail(int fd, uint16_t code) {
    close(fd);
    return Fail(code);
  }

  // The attribute of a file just created or emptied: bit 0 makes it read-only.
  DosResult Finish(int fd, const struct stat& st, uint16_t attribute) {
    if ((attribute & 0x01) != 0 && fchmod(fd, st.st_mode & 07555) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    return Adopt(fd);
  }

  // An empty name is no file at all.
  static uint16_t HostPathOf(std::string_view name, std::string& path) {
    if (name.substr(0, name.find('\0')).empty()) return dos_error::kFileNotFound;
    return ToHostPath(name, path);
  }

  // Takes `fd` into the handle table, with `status` (O_APPEND or 0) as its
  // status flags: descriptors are opened non-blocking, so that a FIFO cannot
  // hold the open, and are blocking from here on.
  DosResult Adopt(int fd, int status = 0) {
    if (fd > kLargestHandle) return CloseAndFail(fd, dos_error::kTooManyOpenFiles);
    if (fcntl(fd, F_SETFL, status) != 0) return CloseAndFail(fd, CodeForErrno(errno));
    open_.insert(fd);
    return DosResult::Ok(fd);
  }

  bool IsHandle(int16_t handle) const { return (handle >= 0 && handle <= 2) || open_.count(handle) != 0; }

  // On a handle this service opened, EBADF means the access mode does not allow
  // the call (reading a write-only handle), which DOS calls access denied.
  uint16_t CodeForHandleErrno(int16_t handle, int host_errno) const {
    if (host_errno == EBADF && open_.count(handle) != 0) return dos_error::kAccessDenied;
    return CodeForErrno(host_errno);
  }

  std::unordered_set<int> open_;
  DosErrorRecord last_error_;
};

}  // namespace

DosServices& PosixDos() {
  static PosixDosServices services;
  return services;
}

DosServices& TheDos() {
  if (DosServices* installed = InstalledServices().dos) return *installed;
  FallBackToPosix("DOS services");
  return PosixDos();
}

}  // namespace platform
