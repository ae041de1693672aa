/*
 * Builds small uncompressed archives in the LHA level 0, RAR, RAR5 and CAB formats from named
 * files, for tests that need packets other than ZIP. Each builder writes its headers field by
 * field with Put16, Put32 and Crc32 from the ZIP writer. It puts each member's bytes verbatim
 * after its header, so the stored sizes and checksums describe the data as given.
 */
#include "testkit/other_packers.h"

#include <cstdint>

#include "testkit/zip_writer.h"

namespace testkit {

namespace {

// CRC-16 of LHA (polynomial 0x8005, reflected, starting at 0).
uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (const char ch : bytes) {
    crc ^= static_cast<unsigned char>(ch);
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// Writes `value` seven bits at a time, low bits first, and sets the high bit on every byte but the
// last: 300 gives 0xAC 0x02, and 0 gives a single zero byte.
void PutVint(std::string& out, uint64_t value) {
  do {
    const unsigned char low = value & 0x7F;
    value >>= 7;
    out.push_back(static_cast<char>(low | (value ? 0x80 : 0)));
  } while (value);
}

// The checksum of a CAB data block.
uint32_t CabChecksum(const unsigned char* p, size_t length, uint32_t seed) {
  uint32_t sum = seed;
  size_t i = 0;
  // Whole four-byte groups are XORed in as little-endian words. The one to three bytes left over
  // are packed with the first byte highest, so a tail of a, b gives a << 8 | b.
  for (; i + 4 <= length; i += 4)
    sum ^= p[i] | (p[i + 1] << 8) | (p[i + 2] << 16) | (static_cast<uint32_t>(p[i + 3]) << 24);
  uint32_t last = 0;
  switch (length - i) {
    case 3: last |= static_cast<uint32_t>(p[i++]) << 16; [[fallthrough]];
    case 2: last |= static_cast<uint32_t>(p[i++]) << 8; [[fallthrough]];
    case 1: last |= p[i]; break;
    default: break;
  }
  return sum ^ last;
}

}  // namespace

std::string BuildLha(const std::vector<File>& members) {
  std::string out;
  for (const File& m : members) {
    std::string header;  // from the method on
    header += "-lh0-";
    Put32(header, static_cast<uint32_t>(m.data.size()));
    Put32(header, static_cast<uint32_t>(m.data.size()));
    Put32(header, 0x5A210000);  // time and date
    header.push_back(0x20);     // attribute
    header.push_back(0);        // level
    // The name's length takes one byte. The size byte written below counts the header from the
    // method on: 22 bytes plus the name.
    header.push_back(static_cast<char>(m.name.size()));
    header += m.name;
    Put16(header, Crc16(m.data));
    // The header's checksum byte is the low eight bits of the plain sum of those same bytes.
    unsigned sum = 0;
    for (const char ch : header) sum += static_cast<unsigned char>(ch);
    out.push_back(static_cast<char>(header.size()));
    out.push_back(static_cast<char>(sum & 0xFF));
    out += header;
    out += m.data;
  }
  // A zero header size ends the archive.
  out.push_back(0);
  return out;
}

std::string BuildRar(const std::vector<File>& members) {
  auto block = [](const std::string& body) {  // body: from the type on
    std::string out;
    // Each block's CRC is the low 16 bits of the CRC32 of everything after it in the block.
    Put16(out, Crc32(body) & 0xFFFF);
    return out + body;
  };
  std::string out("Rar!\x1A\x07\x00", 7);
  std::string main;
  main.push_back(0x73);
  Put16(main, 0);   // flags
  Put16(main, 13);  // header size
  Put16(main, 0);
  Put32(main, 0);
  out += block(main);
  for (const File& m : members) {
    std::string file;
    file.push_back(0x74);
    Put16(file, 0x8000);  // a data area follows
    // 32 bytes of fixed fields, CRC and type included, then the name.
    Put16(file, static_cast<uint32_t>(32 + m.name.size()));
    Put32(file, static_cast<uint32_t>(m.data.size()));
    Put32(file, static_cast<uint32_t>(m.data.size()));
    file.push_back(0);  // MS-DOS
    Put32(file, Crc32(m.data));
    Put32(file, 0x5A210000);
    file.push_back(29);    // version to unpack
    file.push_back(0x30);  // stored
    Put16(file, static_cast<uint32_t>(m.name.size()));
    Put32(file, 0x20);
    file += m.name;
    out += block(file) + m.data;
  }
  std::string end;
  end.push_back(0x7B);
  Put16(end, 0x4000);
  Put16(end, 7);
  out += block(end);
  return out;
}

std::string BuildRar5(const std::vector<File>& members) {
  auto header = [](const std::string& body) {  // body: from the type on
    std::string sized;
    // RAR5's CRC32 covers the header-size vint as well as the body.
    PutVint(sized, body.size());
    sized += body;
    std::string out;
    Put32(out, Crc32(sized));
    return out + sized;
  };
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  std::string main;
  PutVint(main, 1);  // main archive header
  PutVint(main, 0);  // header flags
  PutVint(main, 0);  // archive flags
  out += header(main);
  for (const File& m : members) {
    std::string file;
    PutVint(file, 2);     // file header
    PutVint(file, 0x02);  // a data area follows
    PutVint(file, m.data.size());
    PutVint(file, 0x04);  // the data's CRC32 is given
    PutVint(file, m.data.size());
    PutVint(file, 0x20);  // attributes
    Put32(file, Crc32(m.data));
    PutVint(file, 0);  // stored, 128 KiB window
    PutVint(file, 0);  // Windows
    PutVint(file, m.name.size());
    file += m.name;
    out += header(file) + m.data;
  }
  std::string end;
  PutVint(end, 5);
  PutVint(end, 0);
  PutVint(end, 0);
  out += header(end);
  return out;
}

std::string BuildCab(const std::vector<File>& members) {
  std::string folder_data;
  // All members share one folder. Each file entry records its offset into the concatenated data,
  // which the offset counter below adds up.
  for (const File& m : members) folder_data += m.data;
  std::string files;
  uint32_t offset = 0;
  for (const File& m : members) {
    Put32(files, static_cast<uint32_t>(m.data.size()));
    Put32(files, offset);
    Put16(files, 0);
    Put16(files, 0x5A21);
    Put16(files, 0);
    Put16(files, 0x20);
    files += m.name;
    files.push_back(0);
    offset += static_cast<uint32_t>(m.data.size());
  }
  std::string blocks;
  uint16_t block_count = 0;
  // The folder is cut into data blocks of at most 32768 bytes; empty data gives no block at all.
  for (size_t at = 0; at < folder_data.size(); at += 32768) {
    const std::string data = folder_data.substr(at, 32768);
    std::string sizes;
    Put16(sizes, static_cast<uint32_t>(data.size()));
    Put16(sizes, static_cast<uint32_t>(data.size()));
    // The block's checksum runs over its data first, then over its two size fields, seeded with
    // that first result.
    const uint32_t sum = CabChecksum(reinterpret_cast<const unsigned char*>(sizes.data()), 4,
                                     CabChecksum(reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0));
    Put32(blocks, sum);
    blocks += sizes + data;
    ++block_count;
  }
  // 36 bytes of cabinet header and one 8-byte folder entry come before the file entries, which
  // come before the data blocks.
  const uint32_t header_size = 36;
  const uint32_t folder_size = 8;
  const uint32_t files_at = header_size + folder_size;
  const uint32_t data_at = files_at + static_cast<uint32_t>(files.size());
  std::string out = "MSCF";
  Put32(out, 0);
  Put32(out, data_at + static_cast<uint32_t>(blocks.size()));
  Put32(out, 0);
  Put32(out, files_at);
  Put32(out, 0);
  out.push_back(3);
  out.push_back(1);
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(members.size()));
  Put16(out, 0);
  Put16(out, 0x1234);
  Put16(out, 0);
  Put32(out, data_at);
  Put16(out, block_count);
  Put16(out, 0);  // no compression
  return out + files + blocks;
}

}  // namespace testkit
