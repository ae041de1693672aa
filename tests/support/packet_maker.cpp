/*
 * Builds test mail packets byte by byte. QwkMembers and ReplyMembers make the files of a QWK
 * packet or of a reply, filled from a seeded generator so that one seed always gives the same
 * bytes. BuildZip packs members into a ZIP archive in a chosen form: stored or deflated, with or
 * without data descriptors, with MS-DOS or Unix attributes. ZipWithInfoZip packs the same members
 * with the real zip instead, and DamageMemberData flips bits inside a finished archive's first
 * member.
 */
#include "support/packet_maker.h"

#include <array>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"
#include "support/launch.h"
#include "support/plain_run.h"

namespace platform::testing {

namespace {

// QWK message files are made of 128-byte blocks; the heading, each header and each text are all
// padded to it.
constexpr size_t kBlock = 128;
constexpr char kLineBreak = static_cast<char>(0xE3);  // QWK's end of a text line

// Cuts to the width or pads with spaces: Field("SYSOP", 3) is "SYS", and Field("0", 8) is "0"
// followed by seven spaces.
std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

struct Rng {
  uint32_t state;
  uint32_t Next() {
    // A linear congruential step; the low 8 bits are dropped because the low bits of such a
    // generator repeat with short periods, leaving a 24-bit value.
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

const char* const kWords[] = {"modem", "sysop", "echo",  "node",   "upload", "door",   "baud",  "ANSI",
                              "net",   "relay", "packet", "reader", "board",  "caller", "file", "zone"};

// A message text in whole 128-byte blocks, lines ended by QWK's line break.
std::string MessageText(Rng& rng) {
  std::string text;
  // Two to fifteen lines, each of four to thirteen words.
  const uint32_t lines = 2 + rng.Next() % 14;
  for (uint32_t l = 0; l < lines; ++l) {
    const uint32_t words = 4 + rng.Next() % 10;
    for (uint32_t w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
    }
    text += '.';
    text += kLineBreak;
  }
  // Pads with spaces up to a whole block: 200 bytes become 256, and 256 stays 256.
  text.resize((text.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return text;
}

// A message's 128-byte header block.
std::string MessageHeader(char status, int number, const std::string& to, const std::string& from,
                          const std::string& subject, size_t blocks, int conference) {
  // The fields add up to exactly 128 bytes; a number or name longer than its field is cut, and
  // only the low 16 bits of number and conference go into the binary fields.
  std::string header(1, status);
  header += Field(std::to_string(number), 7);
  header += "12-12-26";
  header += "14:05";
  header += Field(to, 25);
  header += Field(from, 25);
  header += Field(subject, 25);
  header += Field("", 12);                          // password
  header += Field("0", 8);                          // reference number
  header += Field(std::to_string(blocks), 6);       // blocks, this header included
  header += static_cast<char>(0xE1);                // active
  header += static_cast<char>(conference & 0xFF);   // conference, little-endian
  header += static_cast<char>((conference >> 8) & 0xFF);
  header += static_cast<char>(number & 0xFF);       // logical message number
  header += static_cast<char>((number >> 8) & 0xFF);
  header += ' ';
  return header;
}

// An index entry: the message's block number as a Microsoft binary format
// float, then the conference byte.
void AppendIndexEntry(std::string& ndx, uint32_t block, int conference) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // Zero stays four zero bytes, since an exponent byte of 0 means zero in this format.
  if (block != 0) {
    const float f = static_cast<float>(block);
    uint32_t ieee;
    // Rebuilt from the IEEE single. Its exponent, biased by 127, goes into the last byte raised by
    // 2 for this format's bias of 129, and the mantissa fills the first three bytes with the top
    // bit, the sign, cleared. Block 2 is 0x40000000 in IEEE and becomes 00 00 00 82.
    std::memcpy(&ieee, &f, sizeof ieee);
    bytes[0] = static_cast<uint8_t>(ieee & 0xFF);
    bytes[1] = static_cast<uint8_t>((ieee >> 8) & 0xFF);
    bytes[2] = static_cast<uint8_t>((ieee >> 16) & 0x7F);
    bytes[3] = static_cast<uint8_t>(((ieee >> 23) & 0xFF) + 2);
  }
  ndx.append(reinterpret_cast<const char*>(bytes), 4);
  ndx += static_cast<char>(conference & 0xFF);
}

std::string IndexName(int conference) {
  char name[16];
  // Conference 7 gives "007.NDX"; numbers of four or more digits are not cut, and 16 bytes hold
  // any int with the suffix.
  std::snprintf(name, sizeof name, "%03d.NDX", conference);
  return name;
}

// Little-endian, as every ZIP field is: 0x0102 is written as 02 01.
void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// Reads `width` bytes at `at` as a little-endian number; at() throws std::out_of_range when they
// run past the end.
uint32_t Get(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// Deflate bits go out least significant first; Huffman codes most significant first.
class BitWriter {
 public:
  // Bits fills each byte from its lowest bit up, while Code sends a Huffman code from its top bit
  // down, so both orders can share one stream.
  void Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  void Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  std::string Finish() {
    // A last partial byte is written with its unused high bits zero.
    if (used_) out_ += static_cast<char>(current_);
    return out_;
  }

 private:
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

std::string DeflateLiterals(const std::string& bytes) {
  BitWriter bits;
  // The block header is BFINAL 1, then BTYPE 1 written low bit first, which selects the fixed
  // codes.
  bits.Bits(1, 1);  // the final block
  bits.Bits(1, 2);  // fixed Huffman codes
  for (const char c : bytes) {
    const uint32_t literal = static_cast<uint8_t>(c);
    // In the fixed codes, literals 0 to 143 take 8 bits counted from 0x30, and 144 to 255 take 9
    // bits counted from 0x190: 'A' (65) is 0x71 and 0xE3 (227) is 0x1E3. Every byte becomes a
    // literal with no matches, so the output is always larger than the input.
    if (literal < 144) {
      bits.Code(0x30 + literal, 8);
    } else {
      bits.Code(0x190 + literal - 144, 9);
    }
  }
  // Symbol 256, the end of block, has the 7-bit code 0.
  bits.Code(0, 7);  // end of block
  return bits.Finish();
}

// The CRC-32 of ZIP.
uint32_t Crc32(const std::string& bytes) {
  // The 256-entry table is built once, on the first call, from the reflected polynomial.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // The CRC starts at all ones and is inverted at the end, so the CRC of no bytes is 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = table[(crc ^ static_cast<uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

std::vector<Member> QwkMembers(const QwkPacket& packet) {
  Rng rng{packet.seed};
  // Fewer than one conference counts as one.
  const int conferences = packet.conferences < 1 ? 1 : packet.conferences;
  // The first block of MESSAGES.DAT is its heading; messages begin after it.
  std::string dat = Field("Produced by Qmail...Copyright (c) 1987 by Sparkware.  All Rights Reserved", kBlock);
  std::vector<std::string> indexes(static_cast<size_t>(conferences));
  std::string personal;
  for (int i = 0; i < packet.messages; ++i) {
    // Messages go to the conferences in turn, and every third one from the first is addressed to
    // the reader and also listed in the personal index.
    const int conference = i % conferences;
    const bool to_reader = i % 3 == 0;
    const std::string text = MessageText(rng);
    // Blocks are numbered from 1, so the first message, after the heading, is at block 2; with a
    // 3-block text the next one is at block 6.
    const uint32_t block = static_cast<uint32_t>(dat.size() / kBlock) + 1;
    dat += MessageHeader(' ', i + 1, to_reader ? "ANN READER" : "ALL", "SYSOP", "Conference news",
                         1 + text.size() / kBlock, conference);
    dat += text;
    AppendIndexEntry(indexes[static_cast<size_t>(conference)], block, conference);
    if (to_reader) AppendIndexEntry(personal, block, conference);
  }

  // The message count and the highest conference number, one less than the count of conferences,
  // are written before the list of conference names.
  std::string control = packet.bbs_id + " BBS\r\nSpringfield, OR\r\n503-555-0199\r\nAnn Sysop\r\n00000," +
                        packet.bbs_id + "\r\n12-12-2026,14:05:00\r\nANN READER\r\n\r\n0\r\n" +
                        std::to_string(packet.messages) + "\r\n" + std::to_string(conferences - 1) + "\r\n";
  for (int c = 0; c < conferences; ++c) {
    control += std::to_string(c) + "\r\n" + (c == 0 ? std::string("Main Board") : "Echo " + std::to_string(c)) +
               "\r\n";
  }
  control += "HELLO\r\nNEWS\r\nGOODBYE\r\n";

  std::vector<Member> members{{"CONTROL.DAT", control}, {"MESSAGES.DAT", dat}};
  for (int c = 0; c < conferences; ++c) {
    // Only conferences that got messages get an index: 2 messages over 3 conferences give 000.NDX
    // and 001.NDX but no 002.NDX.
    if (!indexes[static_cast<size_t>(c)].empty()) members.push_back({IndexName(c), indexes[static_cast<size_t>(c)]});
  }
  // The personal index is left out when it is not asked for, or when no message went to the
  // reader, as with no messages at all.
  if (packet.personal_index && !personal.empty()) members.push_back({"PERSONAL.NDX", personal});
  if (packet.door_id) {
    members.push_back({"DOOR.ID", "DOOR = TestDoor\r\nVERSION = 2.1\r\nSYSTEM = " + packet.bbs_id +
                                      " BBS\r\nCONTROLNAME = QMAIL\r\nCONTROLTYPE = ADD\r\n"
                                      "CONTROLTYPE = DROP\r\nMIXEDCASE = YES\r\n"});
  }
  // Extra members go last, after all the generated ones.
  members.insert(members.end(), packet.extra.begin(), packet.extra.end());
  return members;
}

std::vector<Member> ReplyMembers(const std::string& bbs_id, int messages, uint32_t seed) {
  Rng rng{seed};
  // A reply starts with the BBS id in a block of its own, followed by each message with status
  // '+'.
  std::string msg = Field(bbs_id, kBlock);
  for (int i = 0; i < messages; ++i) {
    const std::string text = MessageText(rng);
    // i % 3 goes into both the number field and the conference bytes, cycling through 0, 1 and 2.
    msg += MessageHeader('+', i % 3, "SYSOP", "ANN READER", "Re: Conference news", 1 + text.size() / kBlock, i % 3);
    msg += text;
  }
  return {{bbs_id + ".MSG", msg}};
}

std::string BuildZip(const std::vector<Member>& members, const ZipForm& form) {
  // The date and time are the same moment as in the message headers; zero_dates writes zeros in
  // both.
  const uint32_t dos_time = form.zero_dates ? 0 : (14u << 11) | (5u << 5);
  const uint32_t dos_date = form.zero_dates ? 0 : ((2026u - 1980u) << 9) | (12u << 5) | 12u;
  // Deflated members need version 2.0 of the format, and stored ones 1.0.
  const uint32_t method = form.method == ZipMethod::kDeflated ? 8 : 0;
  const uint32_t needed = form.method == ZipMethod::kDeflated ? 20 : 10;
  // Flag bit 3 marks that the CRC and sizes follow the data, so the local header carries zeros for
  // them.
  const uint32_t flags = form.data_descriptors ? 0x0008 : 0;
  // The high byte names the system that made the entry, 0 for MS-DOS and 3 for Unix; a Unix mode
  // sits in the upper 16 bits of the external attributes.
  const uint32_t made_by = (form.made_by == MadeBy::kMsDos ? 0u : 3u) << 8 | 20u;
  // DOS: the archive attribute. Unix: rw------- with no file-type bits, as some libraries write.
  const uint32_t attributes = form.made_by == MadeBy::kMsDos ? 0x20u : 0600u << 16;

  std::string zip;
  std::string central;
  for (const Member& m : members) {
    const std::string data = method == 8 ? DeflateLiterals(m.bytes) : m.bytes;
    // The CRC is always taken over the unpacked bytes, while the compressed size is that of
    // `data`.
    const uint32_t crc = Crc32(m.bytes);
    // Each local header's offset is kept for its central entry, which points back to it.
    const uint32_t offset = static_cast<uint32_t>(zip.size());

    Put32(zip, 0x04034b50);
    Put16(zip, needed);
    Put16(zip, flags);
    Put16(zip, method);
    Put16(zip, dos_time);
    Put16(zip, dos_date);
    Put32(zip, form.data_descriptors ? 0 : crc);
    Put32(zip, form.data_descriptors ? 0 : static_cast<uint32_t>(data.size()));
    Put32(zip, form.data_descriptors ? 0 : static_cast<uint32_t>(m.bytes.size()));
    Put16(zip, static_cast<uint32_t>(m.name.size()));
    Put16(zip, 0);
    zip += m.name;
    zip += data;
    if (form.data_descriptors) {
      Put32(zip, 0x08074b50);
      Put32(zip, crc);
      Put32(zip, static_cast<uint32_t>(data.size()));
      Put32(zip, static_cast<uint32_t>(m.bytes.size()));
    }

    Put32(central, 0x02014b50);
    Put16(central, made_by);
    Put16(central, needed);
    Put16(central, flags);
    Put16(central, method);
    Put16(central, dos_time);
    Put16(central, dos_date);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(data.size()));
    Put32(central, static_cast<uint32_t>(m.bytes.size()));
    Put16(central, static_cast<uint32_t>(m.name.size()));
    Put16(central, 0);  // extra field
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, attributes);
    Put32(central, offset);
    central += m.name;
  }
  // The end record gives the entry count twice, for this disk and in all, then the central
  // directory's size and offset and an empty comment; it is 22 bytes long.
  const uint32_t central_offset = static_cast<uint32_t>(zip.size());
  zip += central;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<uint32_t>(members.size()));
  Put16(zip, static_cast<uint32_t>(members.size()));
  Put32(zip, static_cast<uint32_t>(central.size()));
  Put32(zip, central_offset);
  Put16(zip, 0);
  return zip;
}

std::string ZipWithInfoZip(const std::vector<Member>& members, const std::vector<std::string>& options) {
  TempDir folder;
  // -q silences zip and -X leaves out extra file attributes; env is used because Launch does not
  // search PATH.
  std::vector<std::string> args{"zip", "-q", "-X"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back("packet.zip");
  for (const Member& m : members) {
    folder.Write(m.name, m.bytes);
    args.push_back(m.name);
  }
  const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/env", args, {}, folder.path()});
  if (!run.status.ExitedWith(0)) {
    ADD_FAILURE() << "zip " << ::testing::PrintToString(options) << " failed: " << run.status.ToString() << "; "
                  << run.err;
    return "";
  }
  return ReadFile(folder.Join("packet.zip"));
}

std::string DamageMemberData(std::string zip) {
  // The last end-of-central-directory signature is taken, so an earlier match inside member data
  // is passed over; the record's fixed part is 22 bytes.
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos || end + 22 > zip.size()) {
    ADD_FAILURE() << "no end of central directory";
    return zip;
  }
  // The central directory's start is read at 16 in the end record, the first entry's compressed
  // size at 20 and its local header offset at 42. The local header's name and extra lengths sit at
  // 26 and 28, before its data past the fixed 30 bytes. Sizes come from the central entry because
  // with data descriptors the local header holds zeros.
  const size_t entry = Get(zip, end + 16, 4);
  const uint32_t compressed = Get(zip, entry + 20, 4);
  const size_t local = Get(zip, entry + 42, 4);
  const size_t data = local + 30 + Get(zip, local + 26, 2) + Get(zip, local + 28, 2);
  // A member with fewer than two bytes of data, such as an empty stored one, is reported instead
  // of damaged.
  if (compressed < 2 || data + compressed > zip.size()) {
    ADD_FAILURE() << "the first member has no data to damage";
    return zip;
  }
  // The middle byte of the first member's data is XORed with 0x5A, which changes four of its bits.
  zip[data + compressed / 2] = static_cast<char>(zip[data + compressed / 2] ^ 0x5A);
  return zip;
}

}  // namespace platform::testing
