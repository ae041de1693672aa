/*
 * Builds QWK packet members from a seed, so equal inputs give equal bytes. A linear congruential
 * Rng drives Sentence and MessageText. QwkMembers appends MESSAGES.DAT block by block and records
 * each header's block number in the per-conference and personal index strings, then assembles
 * CONTROL.DAT and the member list. ReplyMembers and MessagesDat reuse HeaderBlock for reply
 * packets and for hand-set block counts, and SoundMembers combines them into one small fixed
 * packet.
 */
#include "testkit/qwk_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testkit {

namespace {

constexpr const char* kProducedBy = "Produced by Qmail...Copyright (c) 1987 by Sparkware.  All Rights Reserved";
constexpr const char* kReader = "MERVANIK DEMO";

// The same seed, the same numbers, on every host.
struct Rng {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    // Drops the low 8 bits, whose periods are short in a power-of-two congruential generator.
    return state >> 8;
  }
};

const char* const kWords[] = {"modem",   "sysop",   "echo",   "node",   "upload", "door",   "baud", "ANSI",
                              "netmail", "fidonet", "packet", "reader", "board",  "caller", "file"};

std::string Sentence(Rng& rng) {
  std::string s;
  // 6 to 15 words.
  const uint32_t words = 6 + rng.Next() % 10;
  for (uint32_t i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
  }
  // Clearing bit 0x20 uppercases a lowercase ASCII first letter; "ANSI" stays as it is.
  s[0] = static_cast<char>(s[0] & ~0x20);
  return s + ".";
}

// A message's text in whole blocks: sentences, one a line.
std::string MessageText(Rng& rng) {
  std::string text;
  // 3 to 14 lines, so the text is never empty and fills at least one block.
  const uint32_t lines = 3 + rng.Next() % 12;
  for (uint32_t l = 0; l < lines; ++l) text += Sentence(rng) + kLineBreak;
  // Pads with blanks to the next multiple of 128: for example, 300 bytes become (300 + 127) / 128
  // * 128 = 384.
  text.resize((text.size() + kBlock - 1) / kBlock * kBlock, ' ');
  return text;
}

// The text is already whole blocks, so size / kBlock counts them and the 1 adds the header: 384
// bytes give "4".
std::string Blocks(const std::string& text) { return std::to_string(1 + text.size() / kBlock); }

std::string ConferenceName(int conference) {
  if (conference == 0) return "Main Board";
  if (conference == 1) return "Net News";
  return "Echo " + std::to_string(conference);
}

std::string IndexName(int conference) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.NDX", conference);
  return name;
}

void PutLittleEndian16(std::string& out, int value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string Field(const std::string& text, size_t width) {
  // Longer text is cut and shorter text is padded with blanks, so the result is always exactly
  // `width` bytes.
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string HeaderBlock(const MessageHeader& header) {
  // The fields lie at offsets status 0, number 1, date 8, time 16, to 21, from 46, subject 71,
  // password 96, reference 108 and blocks 116, which makes 122 bytes before the optional tail.
  std::string block(1, header.status);
  block += Field(header.number, 7);
  block += Field(header.date, 8);
  block += Field(header.time, 5);
  block += Field(header.to, 25);
  block += Field(header.from, 25);
  block += Field(header.subject, 25);
  block += Field(header.password, 12);
  block += Field(header.reference, 8);
  block += Field(header.blocks, 6);
  if (header.conference) {
    block += static_cast<char>(0xE1);
    PutLittleEndian16(block, *header.conference);
    PutLittleEndian16(block, header.logical);
    block += ' ';
  }
  // Without a conference this pads 122 bytes to 128; with one, the 6-byte tail already fills the
  // block.
  return Field(block, kBlock);
}

std::string IndexEntry(uint32_t block, int conference) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // Block 0 stays four zero bytes, the MSBIN form of zero.
  if (block != 0) {
    const float f = static_cast<float>(block);
    uint32_t ieee;
    std::memcpy(&ieee, &f, sizeof ieee);
    bytes[0] = static_cast<uint8_t>(ieee & 0xFF);
    bytes[1] = static_cast<uint8_t>((ieee >> 8) & 0xFF);
    bytes[2] = static_cast<uint8_t>((ieee >> 16) & 0x7F);
    // IEEE single has its sign at bit 31, while MSBIN puts the exponent in the top byte and the
    // sign in bit 7 of byte 2, with a bias 2 higher. Masking with 0x7F writes a zero sign.
    // Example: block 2 is 0x40000000, the exponent 128 becomes 130, and the bytes are 00 00 00 82.
    bytes[3] = static_cast<uint8_t>(((ieee >> 23) & 0xFF) + 2);
  }
  std::string entry(reinterpret_cast<const char*>(bytes), 4);
  entry += static_cast<char>(conference & 0xFF);
  return entry;
}

std::string ControlDat(const Control& control) {
  std::string out;
  // CONTROL.DAT's fixed lines come in this order; the last one is the highest conference number,
  // so one conference gives "0".
  for (const std::string& line :
       {control.bbs_name, control.city, control.phone, control.sysop, "00000," + control.bbs_id, control.moment,
        control.reader, std::string(), std::string("0"), std::to_string(control.messages),
        std::to_string(static_cast<int>(control.conferences.size()) - 1)}) {
    out += line + "\r\n";
  }
  for (size_t c = 0; c < control.conferences.size(); ++c) {
    // Each conference takes two lines: its number, then its name.
    out += std::to_string(c) + "\r\n" + control.conferences[c] + "\r\n";
  }
  for (const std::string& screen : control.screens) out += screen + "\r\n";
  return out;
}

std::vector<File> QwkMembers(const QwkPacket& packet) {
  Rng rng{packet.seed};
  // Fewer than one conference is treated as one, which also keeps the `%` below from dividing by
  // zero.
  const int conferences = packet.conferences < 1 ? 1 : packet.conferences;
  // Block 1 is the packet header, so the first message header lands in block 2.
  std::string dat = Field(kProducedBy, kBlock);
  std::vector<std::string> indexes(static_cast<size_t>(conferences));
  std::string personal;
  for (int i = 0; i < packet.messages; ++i) {
    const int conference = i % conferences;
    // Messages 0, 3, 6 and so on, only when a personal index is asked for.
    const bool to_reader = packet.personal_index && i % 3 == 0;
    const std::string text = MessageText(rng);
    // Computed before the header is appended, so this is the header's own 1-based block number:
    // 128 bytes so far give block 2.
    const uint32_t block = static_cast<uint32_t>(dat.size() / kBlock) + 1;
    // The reader comes first; otherwise conference 0 goes to SYSOP and the others go to ALL.
    const std::string to = to_reader ? kReader : conference ? "ALL" : "SYSOP";
    dat += HeaderBlock({.number = std::to_string(i + 1),
                        .date = "12-12-26",
                        .time = "14:05",
                        .to = to,
                        .from = to_reader ? "SYSOP" : kReader,
                        .subject = conference ? "Weekend net news" : "Welcome aboard",
                        .reference = "0",
                        .blocks = Blocks(text),
                        .conference = conference,
                        .logical = i + 1});
    dat += text;
    indexes[static_cast<size_t>(conference)] += IndexEntry(block, conference);
    // A personal message gets the same entry in its conference index as well.
    if (to_reader) personal += IndexEntry(block, conference);
  }

  Control control{.bbs_name = packet.bbs_id + " BBS",
                  .city = "Springfield, OR",
                  .phone = "503-555-0199",
                  .sysop = "Ann Sysop",
                  .bbs_id = packet.bbs_id,
                  .moment = "12-12-2026,14:05:00",
                  .reader = kReader,
                  .messages = packet.messages,
                  .conferences = {},
                  .screens = {"HELLO", "NEWS", "GOODBYE"}};
  for (int c = 0; c < conferences; ++c) control.conferences.push_back(ConferenceName(c));

  // CONTROL.DAT and MESSAGES.DAT come first, and the tests index them by position.
  std::vector<File> members{{"CONTROL.DAT", ControlDat(control)}, {"MESSAGES.DAT", dat}};
  for (int c = 0; c < conferences; ++c) members.push_back({IndexName(c), indexes[static_cast<size_t>(c)]});
  if (packet.personal_index) members.push_back({"PERSONAL.NDX", personal});
  if (packet.door_id) {
    members.push_back({"DOOR.ID", "DOOR = MervDemo\r\nVERSION = 1.0\r\nSYSTEM = Demo BBS\r\nCONTROLNAME = QMAIL\r\n"});
  }
  members.insert(members.end(), packet.extra.begin(), packet.extra.end());
  return members;
}

std::vector<File> ReplyMembers(const std::string& bbs_id, int messages, uint32_t seed) {
  Rng rng{seed};
  // A reply's first block is the BBS id padded with blanks.
  std::string msg = Field(bbs_id, kBlock);
  for (int i = 0; i < messages; ++i) {
    const std::string text = MessageText(rng);
    // In a reply, the number field and the conference both carry i % 3, cycling through 0, 1 and
    // 2.
    msg += HeaderBlock({.status = '+',
                        .number = std::to_string(i % 3),
                        .date = "12-12-26",
                        .time = "14:05",
                        .to = "SYSOP",
                        .from = kReader,
                        .subject = "Re: Welcome aboard",
                        .reference = "0",
                        .blocks = Blocks(text),
                        .conference = i % 3,
                        .logical = i % 3});
    msg += text;
  }
  return {{bbs_id + ".MSG", msg}};
}

std::string MessagesDat(const std::vector<std::string>& count_fields) {
  std::string out = Field("Produced by Qmail...", kBlock);
  for (const std::string& field : count_fields) {
    out += HeaderBlock({.number = "1", .subject = "Test topic", .blocks = field});
    // atoi skips leading blanks and stops at the first non-digit: "2     " gives 2 and "     3"
    // gives 3. A non-number gives 0, so no text is written.
    const int count = std::atoi(field.c_str());
    // Each text block is 127 'x' and a line break, exactly 128 bytes.
    for (int i = 1; i < count; ++i) out += std::string(kBlock - 1, 'x') + kLineBreak;
  }
  return out;
}

std::vector<File> SoundMembers() {
  const Control control{.bbs_name = "Test BBS",
                        .city = "Nowhere",
                        .phone = "555-1212",
                        .sysop = "Sysop",
                        .bbs_id = "TESTBBS",
                        .moment = "01-01-2026,00:00:00",
                        .reader = "USER",
                        .messages = 0,
                        .conferences = {"Main", "Net"},
                        .screens = {}};
  // The two count fields are padded on opposite sides; the index entry points at block 2, the
  // first message header.
  return {{"CONTROL.DAT", ControlDat(control)},
          {"MESSAGES.DAT", MessagesDat({"2     ", "     3"})},
          {"000.NDX", IndexEntry(2, 0)}};
}

}  // namespace testkit
