// Test support: ZIP archives written byte by byte, so that tests can make the
// odd archives no archiver writes (a flipped CRC in one place, a data
// descriptor, ZIP64 records, an encrypted flag, a method nothing here reads,
// members that overlap, a member that inflates to gigabytes) and the forms
// other packers write (stored or deflated members, data descriptors, zero
// dates, made by MS-DOS or by Unix without file-type bits). The CRC is zlib's.
// Used by the tests and the benchmarks' packets made to cost, never by the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/qwk_packet.h"

namespace testkit {

void Put16(std::string& out, uint32_t value);  // little-endian, as ZIP stores numbers
void Put32(std::string& out, uint32_t value);
void Put64(std::string& out, uint64_t value);

// The CRC-32 of ZIP (and of RAR).
uint32_t Crc32(std::string_view bytes);

namespace method {
constexpr uint16_t kStore = 0;
constexpr uint16_t kImplode = 6;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kDeflate64 = 9;
constexpr uint16_t kBzip2 = 12;
constexpr uint16_t kLzma = 14;
constexpr uint16_t kXz = 95;
}  // namespace method

// One member and the damage done to it.
struct Member {
  std::string name;
  std::string data;  // the member's content: its CRC and unpacked size
  uint16_t method = method::kStore;
  std::string compressed;        // the stored bytes when method is not kStore
  bool descriptor = false;       // sizes and CRC in a data descriptor after the data
  bool zip64 = false;            // sizes in ZIP64 extra fields
  bool encrypted = false;        // the encryption flag set
  uint32_t local_crc_xor = 0;    // damage to the CRC in the local header
  uint32_t central_crc_xor = 0;  // ... in the central directory
  uint32_t descriptor_crc_xor = 0;
};

// What the archive says of the packer that made it. A ZIP64 member says 45 for
// both versions, whatever these are.
struct ZipOptions {
  bool zip64_end = false;        // ZIP64 end of central directory record and locator
  uint16_t version_needed = 20;  // to extract
  uint16_t version_made_by = 20;
  uint8_t host = 0;  // made by: 0 MS-DOS, 3 Unix
  uint32_t external_attributes = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0x5A21;  // 1 January 2025
};

std::string BuildZip(const std::vector<Member>& members, const ZipOptions& options = {});

// `data` as a Deflate stream of stored blocks: valid Deflate and Deflate64 alike.
std::string DeflateStored(const std::string& data);
// `data` as one final Deflate block of fixed Huffman codes, literals only, as
// a simple packer writes it.
std::string DeflateLiterals(const std::string& data);
// A Deflate stream of zeros from about size / 160 bytes: one literal, then
// matches of 258 bytes at distance 1, in one fixed-Huffman block. It inflates
// to the largest 1 + 258 * k bytes that is not over `size` (at least 1).
std::string DeflatedZeros(uint64_t size);

// Member data compressed by `zip_method` as ZIP stores it (Deflate as stored
// blocks; bzip2, LZMA and XZ through libarchive's filters, empty when
// libarchive lacks one); the data itself for any other method.
std::string Compressed(const std::string& data, uint16_t zip_method);
Member Packed(std::string name, std::string data, uint16_t zip_method);

// SoundMembers, each packed with `zip_method`.
std::vector<Member> SoundPacket(uint16_t zip_method = method::kStore);

// A sound packet with `count` more members, stored index files F0.NDX,
// F1.NDX, ... of 5 bytes each; in ZIP64 records when there are more than
// 65,535 of them.
std::string ManyMembers(size_t count);

// A sound packet whose MESSAGES.DAT is LZMA with its dictionary declared as
// `dictionary` bytes: LZMA decodes with any dictionary at least as large as
// the one it was made with, and a decoder may ask for all of it at once.
std::string LzmaPacketDeclaring(uint32_t dictionary);

// The members as an archiver writes them: libarchive's ZIP writer, Deflate.
std::string DeflatedZip(const std::vector<Member>& members);

// A ZIP of `count` stored members each of whose data quotes the next member's
// local header and everything after it, down to a last member of `kernel`
// bytes: read one by one they unpack to about count * kernel bytes from a file
// of about kernel.
std::string OverlappingMembers(int count, size_t kernel);

// The form of an archive that another packer would have made of some files.
enum class ZipMethod { kStored, kDeflated };
enum class MadeBy { kMsDos, kUnixWithoutFileType };
struct ZipForm {
  ZipForm(ZipMethod how, MadeBy by, bool descriptors = false, bool no_dates = false)
      : method(how), made_by(by), data_descriptors(descriptors), zero_dates(no_dates) {}

  ZipMethod method = ZipMethod::kDeflated;  // deflated: DeflateLiterals
  MadeBy made_by = MadeBy::kMsDos;          // MS-DOS: the archive attribute; Unix: rw------- alone
  bool data_descriptors = false;
  bool zero_dates = false;  // DOS date and time fields all zero; else 12 December 2026, 14:05
};
std::string BuildZip(const std::vector<File>& files, const ZipForm& form);

// A ZIP whose MESSAGES.DAT inflates to about `mebibytes` MiB of zeros from a
// few MB: one literal, then matches of 258 bytes at distance 1 in a
// fixed-Huffman Deflate block. Its recorded CRC is wrong, so that a test that
// ran to the end would call the packet damaged: only a test stopped on the way
// keeps it. The tester unpacks at most 2 GiB of a packet.
std::string LongToTest(uint32_t mebibytes);

// The archive with one byte changed in the middle of the first member's data
// (found through the central directory, so data descriptors do not matter); the
// structure stays intact, only the CRC or the Deflate stream shows the damage.
// Throws std::invalid_argument when the archive has no end record or its first
// member fewer than 2 bytes of data.
std::string DamageMemberData(std::string zip);

}  // namespace testkit
