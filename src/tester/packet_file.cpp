// The one place the tester opens a file: read-only, never blocking on a FIFO,
// never becoming a controlling terminal, and only a regular file is read. A
// file the caller opened is read through its descriptor alone. The process's
// resident memory is watched through /proc while members are unpacked, and a
// packet the built-in tester leaves to an outside one is handed the same open
// file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tester/handoff.h"
#include "tester/packet_tester.h"
#include "tester/sanitizers.h"

namespace tester {

namespace {

// The bytes of an open file, which it reads with pread and does not own.
class FileBytes : public PacketBytes {
 public:
  FileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) override {
    for (;;) {
      const ssize_t n = pread(fd_, into, length, static_cast<off_t>(offset));
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int fd_;
  uint64_t size_;
};

// The process's resident memory in bytes, from /proc/self/statm (opened on
// the first question and kept); 0 when it cannot be read. Under
// AddressSanitizer the process's memory is mostly the sanitizer's: not
// watched.
[[maybe_unused]] uint64_t ResidentBytes() {
  static const int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  static const long page = sysconf(_SC_PAGESIZE);
  if (statm < 0 || page <= 0) return 0;
  char text[128];
  const ssize_t n = pread(statm, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  text[n] = '\0';
  char* after_size = nullptr;
  std::strtoull(text, &after_size, 10);
  return std::strtoull(after_size, nullptr, 10) * static_cast<uint64_t>(page);
}

FileStamp StampOfStatus(const struct stat& status) {
  constexpr int64_t kBillion = 1'000'000'000;
  return FileStamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                   static_cast<uint64_t>(status.st_size),
                   static_cast<int64_t>(status.st_mtim.tv_sec) * kBillion + status.st_mtim.tv_nsec,
                   static_cast<int64_t>(status.st_ctim.tv_sec) * kBillion + status.st_ctim.tv_nsec};
}

// The file open at `fd`, of which fstat said `status`.
Verdict TestStatedFile(int fd, const struct stat& status, const CancelCheck& cancel, uint64_t most_in_company) {
  if (!S_ISREG(status.st_mode)) return CannotJudge(reason::kNotRegular);
  FileBytes bytes(fd, static_cast<uint64_t>(status.st_size));
  Limits limits;
  limits.most_in_company = most_in_company;
#ifndef MERVANIK_UNDER_ASAN
  limits.resident = ResidentBytes;
#endif
  const Verdict verdict = TestPacket(bytes, cancel, limits);
  if (verdict.outcome == Outcome::kCannotJudge && verdict.handoff != Handoff::kNone) {
    if (std::optional<Verdict> outside = JudgeOutside(verdict.handoff, fd, verdict.reason, cancel)) return *outside;
  }
  return verdict;
}

// Read-only, without blocking on a FIFO or taking a terminal; -1 on failure.
int OpenPacket(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<FileStamp> StampOf(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::nullopt;
  return StampOfStatus(status);
}

Verdict TestOpenFile(int fd, const CancelCheck& cancel, uint64_t most_in_company) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return CannotJudge(reason::kNotRegular);
  return TestStatedFile(fd, status, cancel, most_in_company);
}

Verdict TestFile(const std::string& path, const CancelCheck& cancel) {
  const int fd = OpenPacket(path);
  if (fd < 0) return CannotJudge(reason::kNotOpened);
  const Verdict verdict = TestOpenFile(fd, cancel);
  close(fd);
  return verdict;
}

StampedVerdict TestFileAhead(const std::string& path, const CancelCheck& cancel, uint64_t most_in_company) {
  const int fd = OpenPacket(path);
  if (fd < 0) return {CannotJudge(reason::kNotOpened), std::nullopt};
  struct stat status {};
  StampedVerdict stamped;
  if (fstat(fd, &status) != 0) {
    stamped.verdict = CannotJudge(reason::kNotRegular);
  } else {
    stamped.stamp = StampOfStatus(status);
    stamped.verdict = TestStatedFile(fd, status, cancel, most_in_company);
    if (stamped.stamp != StampOf(fd)) stamped.stamp.reset();
  }
  close(fd);
  return stamped;
}

}  // namespace tester
