// Test support: the members of QWK mail packets as mail doors write them:
// CONTROL.DAT, MESSAGES.DAT in 128-byte blocks (a header block, then per
// message a header block and its text blocks), one NDX index per conference,
// DOOR.ID, and a reply packet's BBSID.MSG. The same description always makes
// the same bytes. tools/qwkgen writes QwkMembers of a two-conference packet
// into a folder for the demo and the benchmarks, which rely on its bytes:
// what that packet holds must not change. Also the small hand-shaped packet
// that unit tests damage byte by byte. Never used by the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

constexpr size_t kBlock = 128;
constexpr char kLineBreak = static_cast<char>(0xE3);  // QWK's end of a text line

// One file of a packet: its name in the archive and its bytes.
struct File {
  std::string name;
  std::string data;
};

// `text` cut or padded with blanks to `width` bytes.
std::string Field(const std::string& text, size_t width);

// A message's 128-byte header block; each text field is cut or padded to its width.
struct MessageHeader {
  char status = ' ';
  std::string number{};  // the message number (in a reply, the conference)
  std::string date{};    // MM-DD-YY
  std::string time{};    // HH:MM
  std::string to{};
  std::string from{};
  std::string subject{};
  std::string password{};
  std::string reference{};
  std::string blocks{};  // the block count field (this header included), any 6 bytes
  // With a conference, bytes 122-127 are the active flag 0xE1, the conference
  // and `logical` (the logical message number), both little-endian, and a
  // blank; without one they are blanks.
  std::optional<int> conference{};
  int logical = 0;
};
std::string HeaderBlock(const MessageHeader& header);

// An NDX entry: the message's block number (its header's, counted from 1) as a
// Microsoft binary format float, then the conference byte.
std::string IndexEntry(uint32_t block, int conference);

// What CONTROL.DAT says, line by line.
struct Control {
  std::string bbs_name{};
  std::string city{};
  std::string phone{};
  std::string sysop{};
  std::string bbs_id{};
  std::string moment{};  // MM-DD-YYYY,HH:MM:SS
  std::string reader{};
  int messages = 0;
  std::vector<std::string> conferences{};  // numbered from 0
  std::vector<std::string> screens{};      // the welcome, news and goodbye files, when there are any
};
std::string ControlDat(const Control& control);

// What a downloaded packet holds.
struct QwkPacket {
  QwkPacket() = default;
  QwkPacket(std::string id, int conference_count, int message_count, uint32_t seed_value)
      : bbs_id(std::move(id)), conferences(conference_count), messages(message_count), seed(seed_value) {}

  std::string bbs_id = "TESTBBS";
  int conferences = 2;  // messages go round the conferences; each has its NNN.NDX
  int messages = 12;
  uint32_t seed = 1;  // the same seed makes the same text
  bool door_id = true;
  // Every third message addressed to the reader, and PERSONAL.NDX listing them.
  bool personal_index = false;
  std::vector<File> extra;  // bulletins, screens, HEADERS.DAT, ... added as given
};

// CONTROL.DAT, MESSAGES.DAT, the indexes (000.NDX, 001.NDX, ...), PERSONAL.NDX
// when asked for, DOOR.ID unless left out, then the extra files.
std::vector<File> QwkMembers(const QwkPacket& packet);

// A reply packet: the one member BBSID.MSG, a header block and the messages.
std::vector<File> ReplyMembers(const std::string& bbs_id, int messages, uint32_t seed);

// A MESSAGES.DAT of hand-set block counts: the packet header block, then per
// message a header whose block count field is `count_fields[i]` (cut or
// padded to 6 bytes) and, when the field reads as a number, that many blocks
// less one of text.
std::string MessagesDat(const std::vector<std::string>& count_fields);

// A small sound packet: a short CONTROL.DAT, a MESSAGES.DAT of two messages
// (block counts "2     " and "     3"), and 000.NDX.
std::vector<File> SoundMembers();

}  // namespace testkit
