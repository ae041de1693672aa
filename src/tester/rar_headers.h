// The CRCs of the RAR members stored without compression, read from the
// archive's own headers: libarchive does not check such a member's CRC, so
// the tester checks it against these. Only the file headers are walked, in
// the order libarchive gives the members; a header this walk cannot follow
// ends it, and the members are then left to libarchive alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tester/packet_tester.h"

namespace tester {

// One entry per file header in the archive's order: the CRC-32 its data must
// have when it is stored whole in this file, or nothing (packed, split across
// volumes, or no CRC given). Empty when the headers cannot be walked.
std::vector<std::optional<uint32_t>> StoredRarCrcs(PacketBytes& bytes, bool rar5);

// CRC-32 as ZIP and RAR compute it, over data given piece by piece.
class Crc32 {
 public:
  void Add(const unsigned char* bytes, size_t length);
  uint32_t Value() const { return ~crc_; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

}  // namespace tester
