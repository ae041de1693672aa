// The one place the tester opens a file: read-only, never blocking on a FIFO,
// never becoming a controlling terminal, and only a regular file is read. A
// file the caller opened is read through its descriptor alone. A method
// libarchive cannot read sends the same open file on to unzip.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tester/packet_tester.h"
#include "tester/unzip_handoff.h"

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

}  // namespace

Verdict TestOpenFile(int fd, const CancelCheck& cancel) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    return {Outcome::kCannotJudge, 0, "not a regular file", false};
  }
  FileBytes bytes(fd, static_cast<uint64_t>(status.st_size));
  const Verdict verdict = TestPacket(bytes, cancel);
  if (verdict.outcome == Outcome::kCannotJudge && verdict.unsupported_method) {
    if (std::optional<Verdict> by_unzip = JudgeWithUnzip(fd, cancel)) return *by_unzip;
  }
  return verdict;
}

Verdict TestFile(const std::string& path, const CancelCheck& cancel) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {Outcome::kCannotJudge, 0, "cannot be opened", false};
  const Verdict verdict = TestOpenFile(fd, cancel);
  close(fd);
  return verdict;
}

}  // namespace tester
