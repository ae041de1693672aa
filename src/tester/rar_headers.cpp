/*
 * Walks a RAR file's headers by their stated sizes through PacketBytes, unpacking nothing, and
 * collects per file header the CRC-32 of a member stored whole, or nothing. StoredRarCrcs picks
 * the RAR 4 or RAR 5 walker by the caller's flag; each stops at an end header, at kMostHeaders
 * entries or at the end of the data, and answers an empty list when a read fails or a header does
 * not fit. Crc32 computes the value that the caller compares with these.
 */
#include "tester/rar_headers.h"

#include <array>
#include <cstring>

namespace tester {

namespace {

// A walk never takes more headers than the tester takes members, and some.
constexpr size_t kMostHeaders = 70'000;

// Built once on first use: entry n is byte n put through eight shift-and-xor steps, so that Add
// then takes a whole byte per lookup.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Loops because ReadAt may give fewer bytes than asked; a result of 0 or less makes the whole read
// fail, and the walkers then answer an empty list.
bool Read(PacketBytes& bytes, uint64_t offset, unsigned char* into, size_t length) {
  size_t got = 0;
  while (got < length) {
    const int64_t n = bytes.ReadAt(offset + got, into + got, length - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// RAR 1.5 to 4: blocks of a 7-byte base header (CRC, type, flags, size), a
// 4-byte data size after it when flag 0x8000 is set.
std::vector<std::optional<uint32_t>> Rar4(PacketBytes& bytes) {
  std::vector<std::optional<uint32_t>> crcs;
  uint64_t at = 0;
  const uint64_t size = bytes.Size();
  while (at + 7 <= size && crcs.size() < kMostHeaders) {
    unsigned char head[32];
    // Up to 32 bytes, fewer near the end of the file; a file header needs all 32, another header
    // 11 when it carries a data size.
    const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof head, size - at));
    if (!Read(bytes, at, head, length)) return {};
    const unsigned type = head[2];
    const unsigned flags = Le16(head + 3);
    const unsigned header_size = Le16(head + 5);
    // A size below the 7-byte base would let the walk stand still, so the walk gives up.
    if (header_size < 7) return {};
    uint64_t data_size = 0;
    if (type == 0x74) {
      if (length < 32) return {};
      data_size = Le32(head + 7);
      if (flags & 0x100) {
        unsigned char high[4];
        if (!Read(bytes, at + 32, high, 4)) return {};
        data_size |= static_cast<uint64_t>(Le32(high)) << 32;
      }
      // Split across volumes (0x01, 0x02) or encrypted (0x04): not checked here.
      const bool whole = (flags & 0x07) == 0 && head[25] == 0x30;
      // The CRC-32 at offset 16 is kept only for a member stored whole; otherwise the entry is
      // empty but still holds its place in the order.
      crcs.push_back(whole ? std::optional<uint32_t>(Le32(head + 16)) : std::nullopt);
    } else if (flags & 0x8000) {
      if (length < 11) return {};
      data_size = Le32(head + 7);
    }
    if (type == 0x7B) break;
    // For example, a 40-byte file header with a data size of 1000 moves the walk 1040 bytes on to
    // the next header.
    at += header_size + data_size;
  }
  return crcs;
}

// RAR 5: headers of a CRC-32, then variable-length integers.
std::vector<std::optional<uint32_t>> Rar5(PacketBytes& bytes) {
  std::vector<std::optional<uint32_t>> crcs;
  // The first 8 bytes are passed over before the first header.
  uint64_t at = 8;
  const uint64_t size = bytes.Size();
  while (at + 5 <= size && crcs.size() < kMostHeaders) {
    unsigned char head[64] = {};
    const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof head, size - at));
    if (!Read(bytes, at, head, length)) return {};
    size_t p = 4;
    bool ok = true;
    // Seven bits per byte, low bits first, a set top bit meaning more follow: bytes 0x85 0x01 read
    // as 5 + 1*128 = 133. Running past the bytes read, or past ten bytes, clears ok.
    auto vint = [&]() {
      uint64_t value = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        if (p >= length) {
          ok = false;
          return value;
        }
        const unsigned char b = head[p++];
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return value;
      }
      ok = false;
      return value;
    };
    const uint64_t header_size = vint();
    // header_size counts from here, after the CRC and the size field itself.
    const size_t header_start = p;
    const uint64_t type = vint();
    const uint64_t header_flags = vint();
    if (header_flags & 0x01) vint();  // extra area size
    const uint64_t data_size = (header_flags & 0x02) ? vint() : 0;
    if (!ok || header_size == 0) return {};
    if (type == 2) {
      const uint64_t file_flags = vint();
      vint();                         // unpacked size
      vint();                         // attributes
      if (file_flags & 0x02) p += 4;  // modification time
      std::optional<uint32_t> crc;
      // The CRC is taken only when all four of its bytes lie within those read; p moves past it
      // either way, and a later vint that then runs off the end clears ok.
      if ((file_flags & 0x04) && p + 4 <= length) crc = Le32(head + p);
      if (file_flags & 0x04) p += 4;
      const uint64_t compression = vint();
      if (!ok) return {};
      // Stored whole in this volume (header flags 0x08, 0x10: split).
      const bool whole = ((compression >> 7) & 7) == 0 && (header_flags & 0x18) == 0 && (file_flags & 0x01) == 0;
      crcs.push_back(whole ? crc : std::nullopt);
    }
    if (type == 4 || type == 5) break;  // encrypted headers follow, or the end
    // For example, a one-byte size field giving 30 puts header_start at 5, so with no data the
    // next header is 35 bytes on.
    at += header_start + header_size + data_size;
  }
  return crcs;
}

}  // namespace

void Crc32::Add(const unsigned char* bytes, size_t length) {
  const std::array<uint32_t, 256>& table = CrcTable();
  uint32_t crc = crc_;
  // crc_ keeps the running value between calls, so the data may be split in any way; Value inverts
  // it at the end.
  for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  crc_ = crc;
}

std::vector<std::optional<uint32_t>> StoredRarCrcs(PacketBytes& bytes, bool rar5) {
  return rar5 ? Rar5(bytes) : Rar4(bytes);
}

}  // namespace tester
