// Test support: QWK mail packets made at test time, in the forms packets arrive
// in. The members are what a mail door writes (CONTROL.DAT, MESSAGES.DAT in
// 128-byte blocks, one NDX index per conference, DOOR.ID, a reply packet's
// BBSID.MSG); the archive around them comes either from Info-ZIP's zip at a
// chosen level or from a small ZIP writer here that makes what other packers
// make: stored or deflated entries, data descriptors, zero dates, entries made
// by MS-DOS or by Unix without file-type bits. Every archive made here is sound;
// DamageMemberData and a cut make unsound ones.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

// One file in an archive.
struct Member {
  std::string name;
  std::string bytes;
};

// What a downloaded packet holds.
struct QwkPacket {
  QwkPacket() = default;
  QwkPacket(std::string id, int conference_count, int message_count, uint32_t seed_value)
      : bbs_id(std::move(id)), conferences(conference_count), messages(message_count), seed(seed_value) {}

  std::string bbs_id = "TESTBBS";
  int conferences = 2;  // messages go round the conferences; each with messages gets NNN.NDX
  int messages = 12;
  uint32_t seed = 1;    // the same seed makes the same bytes
  bool door_id = true;
  bool personal_index = false;  // PERSONAL.NDX: the messages addressed to the reader
  std::vector<Member> extra;    // bulletins, screens, HEADERS.DAT, ... added as given
};

std::vector<Member> QwkMembers(const QwkPacket& packet);

// A reply packet: the one member BBSID.MSG, a header block and the messages.
std::vector<Member> ReplyMembers(const std::string& bbs_id, int messages, uint32_t seed);

enum class ZipMethod { kStored, kDeflated };
enum class MadeBy { kMsDos, kUnixWithoutFileType };

// The form of a hand-built archive.
struct ZipForm {
  ZipForm(ZipMethod how, MadeBy by, bool descriptors = false, bool no_dates = false)
      : method(how), made_by(by), data_descriptors(descriptors), zero_dates(no_dates) {}

  ZipMethod method = ZipMethod::kDeflated;
  MadeBy made_by = MadeBy::kMsDos;
  bool data_descriptors = false;  // sizes and CRC after the data (flag bit 3), zero in the local header
  bool zero_dates = false;        // DOS date and time fields all zero
};

// The archive's bytes. Deflated entries are one final block of fixed Huffman
// codes, literals only: valid deflate, as a simple packer writes it.
std::string BuildZip(const std::vector<Member>& members, const ZipForm& form);

// The archive Info-ZIP's zip makes of the members, in order, with `options`
// (a level such as "-0", "-1", "-9", or "-P", "secret"). Reports a test failure
// and returns "" when zip cannot be run or fails.
std::string ZipWithInfoZip(const std::vector<Member>& members, const std::vector<std::string>& options);

// The archive with one byte changed in the middle of the first member's data
// (found through the central directory, so data descriptors do not matter); the
// structure stays intact, only the CRC or the deflate stream shows the damage.
std::string DamageMemberData(std::string zip);

}  // namespace platform::testing
