// The packet tester: recognises the packer by the packet's first bytes (or a
// ZIP after a stub by its end record), reads every member to its end with
// libarchive (CRC and sizes are checked on the read that reaches the end),
// and checks the QWK structure in the same pass. ARJ and ARC/PAK packets are
// left to the outside testers (Verdict::handoff). It writes nothing anywhere
// and never prompts; the caller turns the verdict into an exit code or a kept
// packet.
//
// Its cost is bounded by the packet: the bytes are read about once, every
// member is unpacked once, members that overlap in the file are damage found
// before anything is unpacked, and the unpacked total, the member count and
// the memory a member's method declares are bounded (Limits); a packet over a
// bound is not judged ("too large"). Memory that cannot be had is never read
// as damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tester/verdict.h"

namespace tester {

// Where a packet's bytes come from: random access, as archive directories
// need. Implementations own whatever they read from.
class PacketBytes {
 public:
  virtual ~PacketBytes() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset` into `into`: the count read, 0 at
  // the end, -1 when the bytes cannot be read (an I/O error).
  virtual int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) = 0;
};

// The bounds of one test. A packet past any of them is not judged: "too large".
struct Limits {
  uint64_t most_unpacked = uint64_t{2} << 30;    // what all members unpack to, declared or counted
  uint64_t largest_window = uint64_t{32} << 20;  // a dictionary, window or model a member declares
  uint64_t most_members = 65'535;
  // The process's resident memory while a member is unpacked; asked every
  // 64 KiB unpacked once a packet has unpacked 1 MiB. Empty: not watched.
  std::function<uint64_t()> resident;
  uint64_t most_resident = uint64_t{56} << 20;
  // When other tests share the process's memory at the same time: the most
  // working memory one of them may take (a ZIP's largest declared window, or
  // the models of RAR, RAR5 and 7z). A packet that needs more is not judged
  // but answered "too large" with Verdict::by_memory, to be judged alone.
  // 0: this test is alone.
  uint64_t most_in_company = 0;
};

// Judges the packet. kCannotJudge for an encrypted member, a packer or method
// with no tester here (handoff names an outside one that may judge it),
// bytes that cannot be read, memory that cannot be had, or a bound reached;
// kCancelled as soon as `cancel` answers true.
Verdict TestPacket(PacketBytes& bytes, const CancelCheck& cancel = {}, const Limits& limits = {});

// The same over bytes in memory.
Verdict TestBytes(std::string_view bytes, const CancelCheck& cancel = {}, const Limits& limits = {});

// The same over the file at `path`, opened for reading without following it
// into a FIFO or a device: kCannotJudge when it cannot be opened or is not a
// regular file. Resident memory is watched, and a packet handed off is given
// to its outside tester when it is installed.
Verdict TestFile(const std::string& path, const CancelCheck& cancel = {});

// The same over the file open at `fd`, which the caller keeps: read at
// offsets (pread), never through its position, and not closed.
// `most_in_company`: Limits::most_in_company, when other tests run beside it.
Verdict TestOpenFile(int fd, const CancelCheck& cancel = {}, uint64_t most_in_company = 0);

// A file's contents as they were: the very file (device and inode) and its
// size and times of last modification and of last change, which any write
// moves on.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file open at `fd`; empty when it cannot be had.
std::optional<FileStamp> StampOf(int fd);

// A verdict with the stamp of the file it was found for: empty when the file
// could not be stamped, or its stamp after the test differed from the one it
// had when opened (the verdict then belongs to no one state of the file).
struct StampedVerdict {
  Verdict verdict;
  std::optional<FileStamp> stamp;
};

// The file at `path`, opened as TestFile opens it, tested in company
// (TestOpenFile's `most_in_company`) and stamped.
StampedVerdict TestFileAhead(const std::string& path, const CancelCheck& cancel, uint64_t most_in_company);

}  // namespace tester
