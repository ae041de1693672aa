// Test support: ZIP archives made byte by byte, so that tests can make the odd
// archives no archiver writes (a flipped CRC in one place, a data descriptor,
// ZIP64 records, an encrypted flag, a method nothing here reads) and QWK
// packet members of a given shape. Header-only; used by tests and the fuzz
// corpus maker, never by the program.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tester::testing {

inline uint32_t Crc32(const std::string& bytes) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> t(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

namespace method {
constexpr uint16_t kStore = 0;
constexpr uint16_t kImplode = 6;
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kDeflate64 = 9;
constexpr uint16_t kBzip2 = 12;
constexpr uint16_t kLzma = 14;
constexpr uint16_t kXz = 95;
}  // namespace method

struct Member {
  std::string name;
  std::string data;              // the member's content
  uint16_t method = method::kStore;
  std::string compressed;        // the stored bytes when method is not kStore
  bool descriptor = false;       // sizes and CRC in a data descriptor after the data
  bool zip64 = false;            // sizes in ZIP64 extra fields
  bool encrypted = false;        // the encryption flag set
  uint32_t local_crc_xor = 0;    // damage to the CRC in the local header
  uint32_t central_crc_xor = 0;  // ... in the central directory
  uint32_t descriptor_crc_xor = 0;
};

struct ZipOptions {
  bool zip64_end = false;  // ZIP64 end of central directory record and locator
};

inline void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

inline std::string BuildZip(const std::vector<Member>& members, ZipOptions options = {}) {
  std::string out;
  std::string central;
  for (const Member& m : members) {
    const std::string& stored = m.method == method::kStore ? m.data : m.compressed;
    const uint32_t crc = Crc32(m.data);
    const uint32_t flags = (m.encrypted ? 1u : 0u) | (m.descriptor ? 8u : 0u);
    const uint32_t offset = static_cast<uint32_t>(out.size());
    std::string zip64_extra;
    if (m.zip64) {
      Put16(zip64_extra, 1);
      Put16(zip64_extra, 16);
      Put64(zip64_extra, m.data.size());
      Put64(zip64_extra, stored.size());
    }
    const uint32_t csize = m.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(stored.size());
    const uint32_t usize = m.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(m.data.size());
    const uint32_t version = m.zip64 ? 45 : 20;

    Put32(out, 0x04034b50);
    Put16(out, version);
    Put16(out, flags);
    Put16(out, m.method);
    Put16(out, 0);       // time
    Put16(out, 0x5A21);  // date
    Put32(out, m.descriptor ? 0 : crc ^ m.local_crc_xor);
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
      if (m.zip64) {
        Put64(out, stored.size());
        Put64(out, m.data.size());
      } else {
        Put32(out, static_cast<uint32_t>(stored.size()));
        Put32(out, static_cast<uint32_t>(m.data.size()));
      }
    }

    Put32(central, 0x02014b50);
    Put16(central, version);
    Put16(central, version);
    Put16(central, flags);
    Put16(central, m.method);
    Put16(central, 0);
    Put16(central, 0x5A21);
    Put32(central, crc ^ m.central_crc_xor);
    Put32(central, csize);
    Put32(central, usize);
    Put16(central, static_cast<uint32_t>(m.name.size()));
    Put16(central, static_cast<uint32_t>(zip64_extra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, 0);  // external attributes
    Put32(central, offset);
    central += m.name;
    central += zip64_extra;
  }
  const uint64_t cd_offset = out.size();
  out += central;
  const uint64_t count = members.size();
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
  Put16(out, options.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  Put16(out, options.zip64_end ? 0xFFFF : static_cast<uint32_t>(count));
  Put32(out, options.zip64_end ? 0xFFFFFFFFu : static_cast<uint32_t>(central.size()));
  Put32(out, options.zip64_end ? 0xFFFFFFFFu : static_cast<uint32_t>(cd_offset));
  Put16(out, 0);
  return out;
}

// `data` through one of libarchive's write filters ("bzip2", "lzma", ...) as a
// bare stream; empty when the filter is missing.
inline std::string Filtered(const std::string& data, const char* filter) {
  std::vector<char> buffer(data.size() * 2 + 4096);
  size_t used = 0;
  struct archive* a = archive_write_new();
  bool ok = archive_write_add_filter_by_name(a, filter) == ARCHIVE_OK && archive_write_set_format_raw(a) == ARCHIVE_OK &&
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
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok ? std::string(buffer.data(), used) : std::string();
}

// Member data compressed by `method` as ZIP stores it.
inline std::string Compressed(const std::string& data, uint16_t zip_method) {
  switch (zip_method) {
    case method::kBzip2:
      return Filtered(data, "bzip2");
    case method::kXz:
      return Filtered(data, "xz");
    case method::kLzma: {
      // ZIP keeps the LZMA properties behind a 4-byte header of its own and
      // drops the .lzma file's 8-byte size.
      const std::string alone = Filtered(data, "lzma");
      if (alone.size() < 13) return std::string();
      return std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
    }
    case method::kDeflate:
    case method::kDeflate64: {
      // Stored blocks: valid Deflate and Deflate64 alike.
      std::string out;
      size_t at = 0;
      do {
        const size_t n = std::min<size_t>(data.size() - at, 65535);
        out.push_back(at + n == data.size() ? 1 : 0);
        Put16(out, static_cast<uint32_t>(n));
        Put16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.append(data, at, n);
        at += n;
      } while (at < data.size());
      return out;
    }
    default:
      return data;
  }
}

inline Member Packed(std::string name, std::string data, uint16_t zip_method) {
  Member m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.method = zip_method;
  m.compressed = Compressed(m.data, zip_method);
  return m;
}

// A MESSAGES.DAT: the packet header block, then per message a header whose
// block count field is `count_fields[i]` (6 bytes) and count-1 text blocks
// when the field is a number.
inline std::string MessagesDat(const std::vector<std::string>& count_fields) {
  std::string out(128, ' ');
  out.replace(0, 20, "Produced by Qmail...");
  for (const std::string& field : count_fields) {
    std::string header(128, ' ');
    header[0] = ' ';
    header.replace(1, 7, "1      ");
    header.replace(71, 10, "Test topic");
    std::string padded = field.substr(0, 6);
    padded.resize(6, ' ');
    header.replace(116, 6, padded);
    out += header;
    const int count = std::atoi(field.c_str());
    for (int i = 1; i < count; ++i) out += std::string(127, 'x') + '\xE3';
  }
  return out;
}

inline std::string ControlDat() {
  return "Test BBS\r\nNowhere\r\n555-1212\r\nSysop\r\n00000,TESTBBS\r\n01-01-2026,00:00:00\r\n"
         "USER\r\n\r\n0\r\n0\r\n1\r\n0\r\nMain\r\n1\r\nNet\r\n";
}

// A small sound packet: CONTROL.DAT, MESSAGES.DAT with two messages, an index.
inline std::vector<Member> SoundPacket(uint16_t zip_method = method::kStore) {
  return {Packed("CONTROL.DAT", ControlDat(), zip_method),
          Packed("MESSAGES.DAT", MessagesDat({"2     ", "     3"}), zip_method),
          Packed("000.NDX", std::string("\x00\x00\x00\x82\x00", 5), zip_method)};
}

// The members as an archiver writes them: libarchive's ZIP writer, Deflate.
inline std::string DeflatedZip(const std::vector<Member>& members) {
  size_t capacity = 4096;
  for (const Member& m : members) capacity += m.data.size() + m.name.size() + 256;
  std::vector<char> buffer(capacity);
  size_t used = 0;
  struct archive* a = archive_write_new();
  bool ok = archive_write_set_format_zip(a) == ARCHIVE_OK &&
            archive_write_set_options(a, "zip:compression=deflate") == ARCHIVE_OK &&
            archive_write_set_bytes_in_last_block(a, 1) == ARCHIVE_OK &&
            archive_write_open_memory(a, buffer.data(), buffer.size(), &used) == ARCHIVE_OK;
  for (const Member& m : members) {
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

}  // namespace tester::testing
