// The packet tester: reads a ZIP packet through its central directory with
// libarchive, every member to its end (CRC-32 and sizes are checked on the
// read that reaches the end), and checks the QWK structure in the same pass.
// It writes nothing anywhere and never prompts; the caller turns the verdict
// into an exit code or a kept packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tester/verdict.h"

namespace tester {

// Where a packet's bytes come from: random access, as the central directory
// needs. Implementations own whatever they read from.
class PacketBytes {
 public:
  virtual ~PacketBytes() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `length` bytes at `offset` into `into`: the count read, 0 at
  // the end, -1 when the bytes cannot be read (an I/O error).
  virtual int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) = 0;
};

// Judges the packet. kCannotJudge for an encrypted member, a method libarchive
// cannot read (unsupported_method set) or bytes that cannot be read;
// kCancelled as soon as `cancel` answers true.
Verdict TestPacket(PacketBytes& bytes, const CancelCheck& cancel = {});

// The same over bytes in memory.
Verdict TestBytes(std::string_view bytes, const CancelCheck& cancel = {});

// The same over the file at `path`, opened for reading without following it
// into a FIFO or a device: kCannotJudge when it cannot be opened or is not a
// regular file.
Verdict TestFile(const std::string& path, const CancelCheck& cancel = {});

// The same over the file open at `fd`, which the caller keeps: read at
// offsets (pread), never through its position, and not closed.
Verdict TestOpenFile(int fd, const CancelCheck& cancel = {});

}  // namespace tester
