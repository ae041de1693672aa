/*
 * Builds ZIP archives byte by byte for tests, together with the compressed member streams they
 * carry. BuildZip over Members does the core work: each member's local header, data and optional
 * descriptor go to the output, while its central-directory entry collects in a second string that
 * is appended, with the end records, after the last member. Deflate streams are written by hand
 * through a bit writer (stored blocks, fixed-Huffman literals, runs of zeros). bzip2, XZ and LZMA
 * go through libarchive's raw writer, and a fully deflated archive through its ZIP writer. The
 * other functions build particular packets or patch fields of a finished archive at their fixed
 * offsets.
 */
#include "testkit/zip_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace testkit {

namespace {

// Deflate's bit order: values go out lowest bit first, Huffman codes highest first.
class BitWriter {
 public:
  // Writes the low `count` bits of `value`, least significant first. For example, Bits(6, 3) emits
  // 0, 1, 1.
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1u);
  }
  // Writes a Huffman code most significant bit first. For example, Code(6, 3) emits 1, 1, 0.
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1u);
  }
  // Flushes a partly filled last byte; its unused high bits stay zero.
  std::string Finish() {
    if (used_) out_ += static_cast<char>(current_);
    return out_;
  }

 private:
  // Bits fill each byte from bit 0 upward; `used_` counts the bits already placed in `current_`.
  void Bit(uint32_t bit) {
    current_ = static_cast<uint8_t>(current_ | (bit << used_));
    if (++used_ == 8) {
      out_ += static_cast<char>(current_);
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  uint8_t current_ = 0;
  int used_ = 0;
};

// The fixed-Huffman code of a literal byte.
void Literal(BitWriter& bits, uint8_t literal) {
  // Fixed Huffman table: literals 0 to 143 take 8-bit codes from 0x30, and 144 to 255 take 9-bit
  // codes from 0x190. For example, 'A' (65) becomes 0x71 in 8 bits, and 200 becomes 0x1C8 in 9
  // bits.
  if (literal < 144) {
    bits.Code(0x30u + literal, 8);
  } else {
    bits.Code(0x190u + literal - 144, 9);
  }
}

// Reads a little-endian number of `width` bytes at `at`. It uses at(), so an offset past the end
// throws std::out_of_range instead of reading beyond the string.
uint32_t Get(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(bytes.at(at + static_cast<size_t>(i)));
  return value;
}

// `data` through one of libarchive's write filters ("bzip2", "lzma", ...) as a
// bare stream; empty when the filter is missing.
std::string Filtered(const std::string& data, const char* filter) {
  // Room for twice the input plus 4096 bytes; output that does not fit makes the write fail, and
  // the result is then empty.
  std::vector<char> buffer(data.size() * 2 + 4096);
  size_t used = 0;
  struct archive* a = archive_write_new();
  // Raw format writes the filtered bytes of one entry with no archive framing. One byte per last
  // block stops libarchive from padding the output up to a block size.
  bool ok = archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK &&
            archive_write_set_format_raw(a) == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open_memory(a, buffer.data(), buffer.size(), &used) == ARCHIVE_OK;
  if (ok) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, 0100000);
    archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         archive_write_data(a, data.data(), data.size()) == static_cast<la_ssize_t>(data.size());
    archive_entry_free(entry);
  }
  // Close runs even after an earlier failure, so the handle is always finished before it is freed.
  // Its result is combined with `ok`.
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok ? std::string(buffer.data(), used) : std::string();
}

}  // namespace

void Put16(std::string& out, uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

uint32_t Crc32(std::string_view bytes) {
  // Starts from zlib's initial CRC and feeds the input in pieces of at most 1 GiB, each small
  // enough for zlib's uInt length.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    at += n;
  }
  return static_cast<uint32_t>(crc);
}

std::string BuildZip(const std::vector<Member>& members, const ZipOptions& options) {
  std::string out;
  std::string central;
  for (const Member& m : members) {
    // For any method other than kStore, the bytes written are `compressed`. The CRC and the
    // unpacked size always come from `data`.
    const std::string& stored = m.method == method::kStore ? m.data : m.compressed;
    const uint32_t crc = Crc32(m.data);
    // General-purpose flags: bit 0 marks encryption, bit 3 marks a trailing data descriptor.
    const uint32_t flags = (m.encrypted ? 1u : 0u) | (m.descriptor ? 8u : 0u);
    // Offset of this member's local header, recorded later in its central entry.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    std::string zip64_extra;
    // ZIP64 extra field: header ID 1 and 16 bytes of data, holding the unpacked size and then the
    // stored size as 64-bit values. The 32-bit size fields are set to 0xFFFFFFFF so that readers
    // look there.
    if (m.zip64) {
      Put16(zip64_extra, 1);
      Put16(zip64_extra, 16);
      Put64(zip64_extra, m.data.size());
      Put64(zip64_extra, stored.size());
    }
    const uint32_t csize = m.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(stored.size());
    const uint32_t usize = m.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(m.data.size());
    const uint32_t needed = m.zip64 ? 45 : options.version_needed;
    // The host goes in the high byte of version-made-by. For example, host 3 with version 20 gives
    // 0x0314.
    const uint32_t made_by = static_cast<uint32_t>(options.host) << 8 | (m.zip64 ? 45 : options.version_made_by);

    Put32(out, 0x04034b50);
    Put16(out, needed);
    Put16(out, flags);
    Put16(out, m.method);
    Put16(out, options.dos_time);
    Put16(out, options.dos_date);
    // With a descriptor, the local CRC is zero. The real CRC, XORed with its own damage mask,
    // follows the data.
    Put32(out, m.descriptor ? 0 : crc ^ m.local_crc_xor);
    // A ZIP64 member with a descriptor keeps 0xFFFFFFFF here, so the extra field still gives its
    // sizes.
    Put32(out, m.descriptor && !m.zip64 ? 0 : csize);
    Put32(out, m.descriptor && !m.zip64 ? 0 : usize);
    Put16(out, static_cast<uint32_t>(m.name.size()));
    Put16(out, static_cast<uint32_t>(zip64_extra.size()));
    out += m.name;
    out += zip64_extra;
    out += stored;
    if (m.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc ^ m.descriptor_crc_xor);
      // ZIP64 descriptors carry 64-bit sizes; otherwise they are 32-bit.
      if (m.zip64) {
        Put64(out, stored.size());
        Put64(out, m.data.size());
      } else {
        Put32(out, static_cast<uint32_t>(stored.size()));
        Put32(out, static_cast<uint32_t>(m.data.size()));
      }
    }

    Put32(central, 0x02014b50);
    Put16(central, made_by);
    Put16(central, needed);
    Put16(central, flags);
    Put16(central, m.method);
    Put16(central, options.dos_time);
    Put16(central, options.dos_date);
    // Each CRC copy has its own XOR mask, so the local header, the descriptor and the central
    // entry can be damaged separately.
    Put32(central, crc ^ m.central_crc_xor);
    Put32(central, csize);
    Put32(central, usize);
    Put16(central, static_cast<uint32_t>(m.name.size()));
    Put16(central, static_cast<uint32_t>(zip64_extra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, options.external_attributes);
    Put32(central, offset);
    central += m.name;
    central += zip64_extra;
  }
  const uint64_t cd_offset = out.size();
  out += central;
  const uint64_t count = members.size();
  // ZIP64 end record (44 bytes after its size field, versions 45, disk numbers 0) followed by the
  // locator, which points back to the record and declares 1 disk.
  if (options.zip64_end) {
    const uint64_t record_at = out.size();
    Put32(out, 0x06064b50);
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, central.size());
    Put64(out, cd_offset);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, record_at);
    Put32(out, 1);
  }
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // With ZIP64 end records, the classic end record holds all-ones placeholders that defer to the
  // ZIP64 record.
  Put16(out, options.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  Put16(out, options.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  Put32(out, options.zip64_end ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
  Put32(out, options.zip64_end ? 0xFFFFFFFFu : static_cast<uint32_t>(cd_offset));
  Put16(out, 0);
  return out;
}

std::string DeflateStored(const std::string& data) {
  std::string out;
  size_t at = 0;
  // do/while writes one block even for empty input, so an empty string gives a final stored block
  // of length 0. For example, 70000 bytes become a 65535-byte block and then a final 4465-byte
  // block.
  do {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    // Each stored block header is one byte (final bit, type 00) followed by LEN and its one's
    // complement NLEN.
    out.push_back(at + n == data.size() ? 1 : 0);
    Put16(out, static_cast<uint32_t>(n));
    Put16(out, static_cast<uint32_t>(~n & 0xFFFF));
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  return out;
}

std::string DeflateLiterals(const std::string& data) {
  BitWriter bits;
  // Block header fields are values, so they go lowest bit first; the end-of-block symbol 256 is
  // the 7-bit code 0.
  bits.Bits(1, 1);  // the final block
  bits.Bits(1, 2);  // fixed Huffman codes
  for (const char c : data) Literal(bits, static_cast<uint8_t>(c));
  bits.Code(0, 7);  // end of block
  return bits.Finish();
}

std::string DeflatedZeros(uint64_t size) {
  BitWriter bits;
  bits.Bits(1, 1);
  bits.Bits(1, 2);
  Literal(bits, 0);
  // After the leading literal, each match adds 258 bytes. For example, size 1000 gives (999) / 258
  // = 3 matches, so the stream inflates to 1 + 3 * 258 = 775 zeros.
  const uint64_t matches = size > 0 ? (size - 1) / 258 : 0;
  for (uint64_t i = 0; i < matches; ++i) {
    // Length 258 is symbol 285, which in the fixed table is the 8-bit code 0xC0 + 5. Distance 1 is
    // distance code 0, in 5 bits, with no extra bits.
    bits.Code(0xC5, 8);  // length 258
    bits.Code(0, 5);     // distance 1
  }
  bits.Code(0, 7);
  return bits.Finish();
}

std::string Compressed(const std::string& data, uint16_t zip_method) {
  switch (zip_method) {
    case method::kBzip2: return Filtered(data, "bzip2");
    case method::kXz: return Filtered(data, "xz");
    case method::kLzma: {
      // ZIP keeps the LZMA properties behind a 4-byte header of its own and
      // drops the .lzma file's 8-byte size.
      const std::string alone = Filtered(data, "lzma");
      // A .lzma stream shorter than its 13-byte header (5 property bytes and an 8-byte size) means
      // the filter failed.
      if (alone.size() < 13) return std::string();
      return std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
    }
    case method::kDeflate:
    // Deflate64 reads stored blocks the same way Deflate does, so the same stream serves both
    // methods.
    case method::kDeflate64: return DeflateStored(data);
    default: return data;
  }
}

Member Packed(std::string name, std::string data, uint16_t zip_method) {
  Member m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.method = zip_method;
  // Compresses `m.data`, not `data`, since `data` has already been moved into the member.
  m.compressed = Compressed(m.data, zip_method);
  return m;
}

std::vector<Member> SoundPacket(uint16_t zip_method) {
  std::vector<Member> members;
  for (const File& file : SoundMembers()) members.push_back(Packed(file.name, file.data, zip_method));
  return members;
}

std::string ManyMembers(size_t count) {
  std::vector<Member> members = SoundPacket();
  // More members than a 16-bit count can hold need ZIP64 records.
  const bool zip64 = count > 65535;
  for (size_t i = 0; i < count; ++i) {
    members.push_back(Packed("F" + std::to_string(i) + ".NDX", "12345", method::kStore));
    members.back().zip64 = zip64;
  }
  ZipOptions options;
  options.zip64_end = zip64;
  return BuildZip(members, options);
}

std::string LzmaPacketDeclaring(uint32_t dictionary) {
  std::vector<Member> members = SoundPacket();
  members[1] = Packed("MESSAGES.DAT", MessagesDat({"2", "3"}), method::kLzma);
  // Overwrites bytes 5 to 8, little-endian: past the 4-byte ZIP LZMA header and the first property
  // byte, these are the dictionary size.
  for (size_t i = 0; i < 4; ++i) members[1].compressed[5 + i] = static_cast<char>(dictionary >> (8 * i));
  return BuildZip(members);
}

std::string DeflatedZip(const std::vector<Member>& members) {
  size_t capacity = 4096;
  // Buffer estimate: each member's data and name plus 256 bytes, and 4096 overall. A larger output
  // makes the write fail, and the result is then empty.
  for (const Member& m : members) capacity += m.data.size() + m.name.size() + 256;
  std::vector<char> buffer(capacity);
  size_t used = 0;
  struct archive* a = archive_write_new();
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open_memory(a, buffer.data(), buffer.size(), &used) == ARCHIVE_OK;
  for (const Member& m : members) {
    // Stops at the first failed member but still falls through to close and free the handle.
    if (!ok) break;
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.name.c_str());
    archive_entry_set_filetype(entry, 0100000);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
    ok = archive_write_header(a, entry) == ARCHIVE_OK &&
         archive_write_data(a, m.data.data(), m.data.size()) == static_cast<la_ssize_t>(m.data.size());
    archive_entry_free(entry);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok ? std::string(buffer.data(), used) : std::string();
}

std::string OverlappingMembers(int count, size_t kernel) {
  std::vector<std::string> headers(static_cast<size_t>(count));
  std::vector<std::string> data(static_cast<size_t>(count));
  data.back() = std::string(kernel, 'q');
  // Built from the last member back: each member's data is the next member's local header followed
  // by that member's data. With count 3 and kernel 100, member 0 holds h1 + h2 + 100 bytes, and
  // the three members unpack to about 300 bytes from a file of about 100 plus the headers.
  for (int i = count - 1; i >= 0; --i) {
    const size_t at = static_cast<size_t>(i);
    const std::string name = "M" + std::to_string(i) + ".DAT";
    std::string header;
    Put32(header, 0x04034b50);
    Put16(header, 20);
    Put16(header, 0);
    Put16(header, method::kStore);
    Put16(header, 0);
    Put16(header, 0x5A21);
    Put32(header, Crc32(data[at]));
    Put32(header, static_cast<uint32_t>(data[at].size()));
    Put32(header, static_cast<uint32_t>(data[at].size()));
    Put16(header, static_cast<uint32_t>(name.size()));
    Put16(header, 0);
    header += name;
    headers[at] = header;
    if (i > 0) data[at - 1] = header + data[at];
  }
  // Member 0's data already contains every later header and data, so the file ends after it.
  std::string out = headers[0] + data[0];
  std::string central;
  size_t offset = 0;
  // Header i starts right after header i - 1, because member i - 1's data begins with header i.
  // Each offset is therefore the sum of the header sizes before it.
  for (const std::string& header : headers) {
    Put32(central, 0x02014b50);
    Put16(central, 20);
    // Bytes 4 to 29 of a local header (version needed through extra length) have the same layout
    // as the central entry's fields after version-made-by.
    central += header.substr(4, 26);  // version needed to the lengths, as in the local header
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, static_cast<uint32_t>(offset));
    central += header.substr(30);
    offset += header.size();
  }
  const size_t central_at = out.size();
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(count));
  Put16(out, static_cast<uint32_t>(count));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, static_cast<uint32_t>(central_at));
  Put16(out, 0);
  return out;
}

std::string BuildZip(const std::vector<File>& files, const ZipForm& form) {
  const bool deflated = form.method == ZipMethod::kDeflated;
  const bool ms_dos = form.made_by == MadeBy::kMsDos;
  std::vector<Member> members;
  for (const File& file : files) {
    Member m;
    m.name = file.name;
    m.data = file.data;
    if (deflated) {
      m.method = method::kDeflate;
      m.compressed = DeflateLiterals(file.data);
    }
    m.descriptor = form.data_descriptors;
    members.push_back(std::move(m));
  }
  ZipOptions options;
  options.version_needed = static_cast<uint16_t>(deflated ? 20 : 10);
  options.host = static_cast<uint8_t>(ms_dos ? 0 : 3);
  // DOS: the archive attribute. Unix: rw------- with no file-type bits, as some libraries write.
  options.external_attributes = ms_dos ? 0x20u : 0600u << 16;
  // DOS time packs hours into bits 11 to 15 and minutes into bits 5 to 10. DOS date packs year
  // minus 1980 into bits 9 to 15, the month into bits 5 to 8 and the day into bits 0 to 4.
  options.dos_time = static_cast<uint16_t>(form.zero_dates ? 0 : (14u << 11) | (5u << 5));
  options.dos_date = static_cast<uint16_t>(form.zero_dates ? 0 : ((2026u - 1980u) << 9) | (12u << 5) | 12u);
  return BuildZip(members, options);
}

std::string DamageMemberData(std::string zip) {
  // Searches from the end for the last end-record signature; 22 bytes is the record's length with
  // no comment.
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > zip.size()) {
    throw std::invalid_argument("no end of central directory to find the member data by");
  }
  // The central directory offset in the end record locates the first central entry. From that
  // entry come the compressed size (at 20) and the local header offset (at 42); the local name and
  // extra lengths (at 26 and 28) then give where the data starts.
  const size_t entry = Get(zip, end + 16, 4);
  const uint32_t compressed = Get(zip, entry + 20, 4);
  const size_t local = Get(zip, entry + 42, 4);
  const size_t data = local + 30 + Get(zip, local + 26, 2) + Get(zip, local + 28, 2);
  if (compressed < 2 || data + compressed > zip.size()) {
    throw std::invalid_argument("the first member has no data to damage");
  }
  // Flips bits of the middle byte. For example, 10 compressed bytes change the byte at data + 5.
  zip[data + compressed / 2] = static_cast<char>(zip[data + compressed / 2] ^ 0x5A);
  return zip;
}

std::string LongToTest(uint32_t mebibytes) {
  const uint64_t size = uint64_t{mebibytes} << 20;
  Member big;
  big.name = "MESSAGES.DAT";
  big.method = method::kDeflate;
  // `big.data` stays empty, so the recorded CRC and unpacked size are those of empty data.
  big.compressed = DeflatedZeros(size);
  std::string zip_bytes = BuildZip({SoundPacket()[0], big});
  // The builder took the sizes from the empty data; put the real ones in the
  // central directory and the local header.
  const uint32_t inflated = static_cast<uint32_t>(1 + (size - 1) / 258 * 258);
  for (size_t at = zip_bytes.find("MESSAGES.DAT"); at != std::string::npos;
       at = zip_bytes.find("MESSAGES.DAT", at + 1)) {
    // A name found 46 bytes after a central signature belongs to a central entry, whose unpacked
    // size is at offset 24. Otherwise the name is in a local header, 30 bytes in, and the size is
    // at offset 22.
    const bool central = zip_bytes.compare(at - 46, 4, "PK\x01\x02") == 0;
    const size_t usize = central ? at - 46 + 24 : at - 30 + 22;
    for (int i = 0; i < 4; ++i) zip_bytes[usize + i] = static_cast<char>((inflated >> (8 * i)) & 0xFF);
  }
  return zip_bytes;
}

}  // namespace testkit
