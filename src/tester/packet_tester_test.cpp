/*
 * Exercises the packet tester from outside, through TestBytes, TestPacket and TestFile, and checks
 * the outcome, exit code, reason or unpacked count of each verdict. The QWK tests build ZIPs whose
 * MESSAGES.DAT or member names take one form after another, and feed QwkStructure directly in
 * reads of several sizes. The archive tests judge one table of packets of several packers, and its
 * ZIP rows are checked against Info-ZIP unzip when it is installed. Further tests set Limits to
 * reach each bound, count the bytes read through a PacketBytes so the work stays near linear, cut
 * a packet at every length and cancel mid-member. Packets made by 7z, arj, arc and qwkgen, and
 * real packets from the fixtures folder, are judged last; a test whose tool or fixtures are absent
 * is skipped.
 */
#include "tester/packet_tester.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tester/qwk_structure.h"
#include "testkit/other_packers.h"
#include "testkit/qwk_packet.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace tester {
namespace {

namespace fs = std::filesystem;
namespace t = testkit;
using t::Member;
namespace method = t::method;

constexpr Outcome kSound = Outcome::kSound;
constexpr Outcome kDamaged = Outcome::kDamaged;
constexpr Outcome kCannotJudge = Outcome::kCannotJudge;

// Changes every member of a copy of `members` and returns the copy; the tables use it to give a
// whole packet data descriptors or ZIP64 fields at once.
std::vector<Member> WithEach(std::vector<Member> members, void (*change)(Member&)) {
  for (Member& m : members) change(m);
  return members;
}

std::vector<Member> WithMessages(const std::string& messages) {
  // The sound packet with its second member replaced by a stored MESSAGES.DAT holding `messages`,
  // so only the mail's form differs from one QWK case to the next.
  std::vector<Member> members = t::SoundPacket();
  members[1] = t::Packed("MESSAGES.DAT", messages, method::kStore);
  return members;
}

// The byte at `fraction` of the way through the named member's stored data.
size_t InsideMember(const std::string& zip, const std::string& name, double fraction) {
  // The first match of the name is in the member's local header, which precedes the central
  // directory; the fields read below sit just before the name in the ZIP local header and are
  // little-endian.
  const size_t header = zip.find(name);
  const size_t name_length =
      static_cast<unsigned char>(zip[header - 4]) | (static_cast<unsigned char>(zip[header - 3]) << 8);
  const size_t extra_length =
      static_cast<unsigned char>(zip[header - 2]) | (static_cast<unsigned char>(zip[header - 1]) << 8);
  const size_t data = header + name_length + extra_length;
  // Only the compressed size's two low bytes are read, which covers the small members of these
  // fixtures: with 1,000 stored bytes and a fraction of 0.5 the result lands 500 bytes past the
  // start of the data.
  const size_t size =
      static_cast<unsigned char>(zip[header - 12]) | (static_cast<unsigned char>(zip[header - 11]) << 8);
  return data + static_cast<size_t>(static_cast<double>(size) * fraction);
}

std::string Flipped(std::string bytes, size_t at) {
  // XOR with 0x10 changes one bit, so the byte always differs afterwards: 'a' (0x61) becomes 'q'
  // (0x71), and flipping the same place again restores it.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

// ---------------------------------------------------------------------------
// The QWK rules: MESSAGES.DAT forms and member names, each following what
// mail readers do (see the man page). A packet of CONTROL.DAT and the form.

std::string Block(const std::string& text) {
  // Cut or padded with blanks to exactly one 128-byte block: "abc" becomes "abc" followed by 125
  // spaces.
  std::string block = text.substr(0, 128);
  block.resize(128, ' ');
  return block;
}

// A message header block whose count field is `field` (6 bytes).
std::string Header(const std::string& field) {
  // The second block of a one-message MESSAGES.DAT is that message's header; its six bytes at
  // offset 116 are then overwritten with `field`.
  std::string header = t::MessagesDat({field}).substr(128, 128);
  header.replace(116, 6, field.substr(0, 6));
  return header;
}

// One QWK row: what mail readers do with the form, the MESSAGES.DAT bytes, and the expected exit
// code, where 0 means sound.
struct QwkCase {
  const char* readers_do;
  std::string messages;
  int exit_code;
};

std::vector<QwkCase> QwkTable() {
  const std::string mail = t::MessagesDat({"2", "3"});
  std::string byte_122 = mail;
  // The first message's header starts after the 128-byte first block, so its byte 122 sits at 128
  // + 122.
  byte_122[128 + 122] = '\xFF';
  std::string binary_first = mail;
  // The first block becomes 0, 7, 14 and so on, each wrapped modulo 256 by the char cast, so it
  // holds neither text nor blanks.
  for (size_t i = 0; i < 128; ++i) binary_first[i] = static_cast<char>(i * 7);
  return {
      {"every reader skips the first block: a packet without new mail", t::MessagesDat({}), 0},
      {"the first block's text is never read (a bare BBS ID, binary)", binary_first, 0},
      {"byte 122 of a header is ignored (0xFF where QwkNet wants 0xE1)", byte_122, 0},
      {"a trailing Ctrl-Z is ignored", mail + "\x1A", 0},
      {"a trailing partial block is ignored", mail + std::string(60, 'x'), 0},
      {"trailing blank blocks are padding", mail + std::string(256, ' '), 0},
      {"trailing NUL blocks are padding", mail + std::string(256, '\0'), 0},
      {"a block count padded with NULs parses (atoi)", t::MessagesDat({std::string("2\0\0\0\0\0", 6), "1"}), 0},
      {"a block count led by blanks parses", t::MessagesDat({"     2", "  1   "}), 0},
      {"a count of 0 mid-file: readers skip a block and go on", t::MessagesDat({"2", "0     ", "2"}), 0},
      {"a blank count mid-file: skipped one block", t::MessagesDat({"2", "      ", "2"}), 0},
      {"a count of letters mid-file: skipped one block", t::MessagesDat({"2", "1x    ", "2"}), 0},
      {"the last message runs past the end: shown cut or dropped", t::MessagesDat({"2", "2"}).substr(0, 512), 0},
      {"a count far past the end: the message is shown cut", t::MessagesDat({"2"}) + Header("999999"), 0},
      {"only padding after the first block", t::MessagesDat({}) + std::string(128, ' ') + std::string(128, '\0'), 0},
      {"no block after the first holds a count: no reader finds a message",
       t::MessagesDat({}) + Block("garbage where messages should be") + Header("x     "), 67},
      {"MESSAGES.DAT under 128 bytes: no message can exist", std::string(100, ' '), 63},
      {"MESSAGES.DAT empty", "", 63},
  };
}

TEST(QwkRules, MessagesDatFormsAsReadersReadThem) {
  for (const QwkCase& c : QwkTable()) {
    SCOPED_TRACE(c.readers_do);
    const Verdict verdict = TestBytes(t::BuildZip(WithMessages(c.messages)));
    // The outcome must be sound exactly when the row expects exit code 0, and damaged for any
    // other code; the reason is printed on failure.
    EXPECT_EQ(verdict.outcome, c.exit_code == 0 ? kSound : kDamaged) << verdict.reason;
    EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
  }
}

TEST(QwkRules, MemberNamesAsReadersFindThem) {
  struct Case {
    const char* readers_do;
    std::vector<Member> members;
    int exit_code;
  };
  const std::string sound = t::BuildZip(t::SoundPacket());
  // Only the case of the names changes, so a match that cared about case would lose both files.
  std::vector<Member> lower = t::SoundPacket();
  lower[0].name = "control.dat";
  lower[1].name = "Messages.Dat";
  std::vector<Member> folder = t::SoundPacket();
  folder[0].name = "QWK/CONTROL.DAT";
  folder[1].name = "QWK/messages.dat";
  std::vector<Member> backslash = t::SoundPacket();
  backslash[1].name = "MAIL\\MESSAGES.DAT";
  std::vector<Member> attachment = t::SoundPacket();
  // A whole sound packet stored beside the mail, which must not be taken for the mail zipped
  // again.
  attachment.push_back(t::Packed("FILES.ZIP", sound, method::kStore));
  // A member whose bytes begin as the table's ARJ row does, stored inside the ZIP; with no
  // MESSAGES.DAT beside it the row expects 66, the same code as a packet zipped once more.
  const Member arj = t::Packed("MAIL.ARJ", std::string("\x60\xEA\x29\x00", 4) + std::string(60, 'a'), method::kStore);
  const Member lha = t::Packed("MAIL.LZH", t::BuildLha(t::SoundMembers()), method::kStore);
  // Fifty bytes, under one 128-byte block.
  const Member tiny = t::Packed("MESSAGES.DAT", std::string(50, ' '), method::kStore);
  const Case cases[] = {
      {"names are matched in any case", lower, 0},
      {"readers unpack with folders dropped", folder, 0},
      {"a backslash separates folders too", backslash, 0},
      {"an archive beside the mail is an attachment", attachment, 0},
      {"CONTROL.DAT absent: desktop readers fail, importers read the mail", {t::SoundPacket()[1]}, 61},
      {"MESSAGES.DAT absent in every folder and case: no mail", {t::SoundPacket()[0], t::SoundPacket()[2]}, 62},
      {"the packet zipped once more: the mail is inside", {t::Packed("MAIL.QWK", sound, method::kStore)}, 66},
      {"an ARJ archive and no MESSAGES.DAT", {t::SoundPacket()[0], arj}, 66},
      {"an LHA archive and no MESSAGES.DAT", {lha}, 66},
      {"MESSAGES.DAT under a block beside an archive", {t::SoundPacket()[0], tiny, lha}, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readers_do);
    const Verdict verdict = TestBytes(t::BuildZip(c.members));
    EXPECT_EQ(verdict.outcome, c.exit_code == 0 ? kSound : kDamaged) << verdict.reason;
    EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
  }
}

TEST(QwkRules, BlockCountFields) {
  struct Row {
    std::string field;
    uint64_t count;
  };
  // BlockCount reads exactly six bytes: these rows accept leading blanks, leading zeros and
  // trailing NULs, and give 0 for a blank inside the number, a sign, a letter, or no digit at all.
  const Row rows[] = {{"1     ", 1},
                      {"    12", 12},
                      {"  7   ", 7},
                      {"000003", 3},
                      {std::string("1\0\0\0\0\0", 6), 1},
                      {std::string("  3\0\0\0", 6), 3},
                      {"      ", 0},
                      {"0     ", 0},
                      {" 1 2  ", 0},
                      {"-1    ", 0},
                      {"1x    ", 0},
                      {std::string("\0\0\0\0\0\0", 6), 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(BlockCount(reinterpret_cast<const unsigned char*>(row.field.data())), row.count)
        << '"' << row.field << '"';
  }
}

// The count field of a header may arrive split across two reads.
TEST(QwkRules, HeadersSplitAcrossReads) {
  const std::string messages = t::MessagesDat({"2", "  3   ", "1"}) + std::string(128, 'x');
  // With steps of 5 the reads start at 240 and 245, so the first header's count at bytes 244 to
  // 249 arrives as one byte and then five; a step of 1 splits every field and 128 aligns each read
  // to a block.
  for (size_t step : {1, 5, 117, 128, 200}) {
    QwkStructure qwk;
    // CONTROL.DAT is begun and ended with no data, so only MESSAGES.DAT's form is under test; the
    // lower-case name must still be taken for the mail.
    qwk.BeginMember("CONTROL.DAT");
    qwk.EndMember();
    qwk.BeginMember("messages.dat");
    for (size_t at = 0; at < messages.size(); at += step) {
      const size_t n = std::min(step, messages.size() - at);
      qwk.Data(reinterpret_cast<const unsigned char*>(messages.data() + at), n);
    }
    qwk.EndMember();
    EXPECT_EQ(qwk.Finish(), 0) << "reads of " << step;
  }
}

// ---------------------------------------------------------------------------
// Archives: the table of cases, their verdicts, and Info-ZIP's.

struct Case {
  const char* name;
  std::string bytes;
  Outcome outcome;
  int exit_code;
  // Info-ZIP unzip judges otherwise, and on purpose: see the man page.
  bool unzip_differs = false;
  bool zip = true;  // unzip can say anything about it
};

std::vector<Case> Table() {
  // Fixtures shared by several rows, built anew on each call of Table.
  const std::string sound = t::BuildZip(t::SoundPacket());
  const std::string deflated = t::DeflatedZip(t::SoundPacket());
  std::vector<Member> local_crc = t::SoundPacket();
  // XOR 0x100 changes bit 8 of this member's CRC in its local header only, so its data and its
  // central directory entry stay whole.
  local_crc[1].local_crc_xor = 0x100;
  std::vector<Member> index_local_crc = t::SoundPacket();
  index_local_crc[2].local_crc_xor = 0x100;
  std::vector<Member> central_crc = t::SoundPacket();
  central_crc[1].central_crc_xor = 0x100;
  std::vector<Member> descriptor_crc = WithEach(t::SoundPacket(), [](Member& m) { m.descriptor = true; });
  descriptor_crc[1].descriptor_crc_xor = 0x100;
  std::vector<Member> encrypted = t::SoundPacket();
  encrypted[1].encrypted = true;
  // A broken Deflate block (type 3) in a member before the mail.
  std::vector<Member> broken_index = t::SoundPacket();
  // The index member goes first, so its failed Deflate block comes before CONTROL.DAT and
  // MESSAGES.DAT, which must still be read; the row expects 68, not the 2 of damaged mail.
  broken_index.insert(broken_index.begin(), t::Packed("001.NDX", std::string(300, 'n'), method::kDeflate));
  broken_index[0].compressed[0] = 0x07;
  std::vector<Member> broken_messages = t::SoundPacket(method::kDeflate);
  broken_messages[1].compressed[0] = 0x07;
  const std::string zip64 = t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.zip64 = true; }), {true});
  // A second archive's end record duplicated: two directory entries for the
  // one member.
  std::string twice = sound;
  {
    // The copy of the first directory entry is inserted just before the end record, so the
    // directory gains a second entry naming the same member.
    const size_t central = twice.find("PK\1\2");
    const size_t end = twice.find("PK\5\6");
    // The first entry's length: the distance from the directory's start to the next entry's
    // signature.
    const size_t first_entry = twice.find("PK\1\2", central + 4) - central;
    twice.insert(end, twice.substr(central, first_entry));
    const size_t moved_end = twice.find("PK\5\6");
    // Both entry counts in the end record, at offsets 8 and 10, go up by one, e.g. from 3 to 4;
    // the directory size at offset 12 is rewritten little-endian as the distance from the
    // directory's start to the moved end record.
    const uint16_t count = static_cast<uint16_t>(twice[moved_end + 10] + 1);
    twice[moved_end + 8] = twice[moved_end + 10] = static_cast<char>(count);
    const uint32_t size = static_cast<uint32_t>(moved_end - central);
    for (int i = 0; i < 4; ++i) twice[moved_end + 12 + static_cast<size_t>(i)] = static_cast<char>(size >> (8 * i));
  }
  std::string empty_end_in_comment = sound;
  {
    std::string empty;
    // A 22-byte end record, its signature and 18 zero bytes, so it declares no members and no
    // directory.
    t::Put32(empty, 0x06054b50);
    empty += std::string(18, '\0');
    // The last two bytes of `sound` are its end record's comment length; setting it to 22 makes
    // the appended record the archive's comment, so the real end record still spans the file to
    // its last byte.
    empty_end_in_comment[empty_end_in_comment.size() - 2] = static_cast<char>(empty.size());
    empty_end_in_comment += empty;
  }
  const std::string other_zip =
      t::BuildZip({t::Packed("README.TXT", "Downloaded with a terminal\r\n", method::kStore)});
  // Two bytes and 4,094 filler bytes make a stub of exactly 4,096 bytes before the archive.
  const std::string stub = "MZ" + std::string(4094, '\x90');

  std::vector<Member> deflate64 = t::SoundPacket(method::kDeflate64);
  const std::string rar = t::BuildRar(t::SoundMembers());
  const std::string rar5 = t::BuildRar5(t::SoundMembers());
  return {
      {"sound, stored", sound, kSound, 0},
      {"sound, deflated by an archiver", deflated, kSound, 0},
      {"sound, bzip2", t::BuildZip(t::SoundPacket(method::kBzip2)), kSound, 0},
      {"sound, LZMA", t::BuildZip(t::SoundPacket(method::kLzma)), kSound, 0, true},
      {"sound, XZ", t::BuildZip(t::SoundPacket(method::kXz)), kSound, 0, true},
      {"sound, data descriptors", t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.descriptor = true; })),
       kSound, 0},
      {"sound, ZIP64", zip64, kSound, 0},
      {"sound, ZIP64 with data descriptors",
       t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.zip64 = m.descriptor = true; }), {true}), kSound, 0},
      {"junk before: a self-extractor stub", std::string(1500, 'M') + sound, kSound, 0, true},
      {"junk before, 200 KB", std::string(200'000, '\0') + deflated, kSound, 0, true},
      {"junk before a ZIP64 archive: a 4 KiB stub", stub + zip64, kSound, 0, true},
      {"junk after: bytes appended by a transfer", sound + std::string(300, '\x1A'), kSound, 0},
      {"junk after, 200 KB", sound + std::string(200'000, 'x'), kSound, 0, true},
      {"junk after: an empty end record", sound + t::BuildZip({}), kSound, 0, true},
      {"junk after: the ZIP comment holds an empty end record", empty_end_in_comment, kSound, 0, true},
      {"junk after: a copy of the archive's tail", sound + sound.substr(sound.find("PK\1\2")), kSound, 0, true},
      {"junk after: a second whole archive", sound + other_zip, kSound, 0, true},
      {"junk after: 5,000 empty end records",
       sound +
           [] {
             // Built by a lambda called in place; every record lies after the real archive and has
             // the form of an end record, so the locator must pass over all 5,000.
             std::string records;
             for (int i = 0; i < 5000; ++i) records += t::BuildZip({});
             return records;
           }(),
       kSound, 0, true},
      {"junk after a ZIP64 archive behind a stub", stub + zip64 + t::BuildZip({}), kSound, 0, true},
      {"flipped data byte, stored", Flipped(sound, InsideMember(sound, "MESSAGES.DAT", 0.5)), kDamaged, 2},
      {"flipped data byte, deflated", Flipped(deflated, InsideMember(deflated, "MESSAGES.DAT", 0.5)), kDamaged, 2},
      {"flipped data byte in CONTROL.DAT", Flipped(sound, InsideMember(sound, "CONTROL.DAT", 0.5)), kDamaged, 2},
      {"MESSAGES.DAT does not inflate", t::BuildZip(broken_messages), kDamaged, 2},
      // Bookkeeping only: the data is whole. libarchive compares the two CRCs
      // it has at hand and ignores a descriptor behind a central directory.
      {"flipped CRC in the local header", t::BuildZip(local_crc), kDamaged, 3},
      {"flipped CRC in the central directory", t::BuildZip(central_crc), kDamaged, 3, true},
      {"flipped CRC in the data descriptor", t::BuildZip(descriptor_crc), kSound, 0},
      // Readers show the mail; the index is lost.
      {"flipped data byte in an index file only", Flipped(sound, InsideMember(sound, "000.NDX", 0.5)), kDamaged, 68},
      {"an index file does not inflate, before the mail", t::BuildZip(broken_index), kDamaged, 68},
      {"an index file's local header disagrees", t::BuildZip(index_local_crc), kDamaged, 68},
      {"members overlap: each quotes the next", t::OverlappingMembers(5, 1000), kDamaged, 12},
      {"two directory entries for one member", twice, kDamaged, 12},
      {"encrypted member", t::BuildZip(encrypted), kCannotJudge, 0, true},
      {"Deflate64 member", t::BuildZip(deflate64), kCannotJudge, 0, true},
      {"LZMA dictionary of 256 MiB declared", t::LzmaPacketDeclaring(256u << 20), kCannotJudge, 0},
      {"LZMA dictionary of 3 GiB declared", t::LzmaPacketDeclaring(3u << 30), kCannotJudge, 0},
      {"not an archive", "This is a text file, not an archive at all.\r\n", kDamaged, 9},
      {"zero bytes", "", kDamaged, 9},
      {"empty ZIP", t::BuildZip({}), kDamaged, 60},
      {"zipped twice", t::BuildZip({t::Packed("MAIL.QWK", sound, method::kStore)}), kDamaged, 66, true},
      {"no CONTROL.DAT", t::BuildZip({t::SoundPacket()[1]}), kDamaged, 61, true},
      {"no MESSAGES.DAT", t::BuildZip({t::SoundPacket()[0]}), kDamaged, 62, true},
      {"MESSAGES.DAT shorter than a block", t::BuildZip(WithMessages(std::string(100, ' '))), kDamaged, 63, true},
      // Other packers, made byte by byte.
      {"LHA, sound", t::BuildLha(t::SoundMembers()), kSound, 0, false, false},
      {"LHA, flipped data byte in MESSAGES.DAT",
       Flipped(t::BuildLha(t::SoundMembers()), t::BuildLha(t::SoundMembers()).find("Produced") + 40), kDamaged, 2,
       false, false},
      {"LHA, cut short", t::BuildLha(t::SoundMembers()).substr(0, 500), kDamaged, 2, false, false},
      {"LHA, no CONTROL.DAT", t::BuildLha({t::SoundMembers()[1]}), kDamaged, 61, false, false},
      {"RAR, sound", t::BuildRar(t::SoundMembers()), kSound, 0, false, false},
      {"RAR, flipped header byte", Flipped(t::BuildRar(t::SoundMembers()), 30), kDamaged, 3, false, false},
      // libarchive leaves the CRC of a stored RAR member to the tester.
      {"RAR, flipped data byte in MESSAGES.DAT", Flipped(rar, rar.find("Produced") + 40), kDamaged, 2, false, false},
      {"RAR, flipped data byte in an index only", Flipped(rar, rar.size() - 12), kDamaged, 68, false, false},
      {"RAR 1.4", "RE~^" + std::string(100, '\0'), kCannotJudge, 0, false, false},
      {"RAR5, sound", t::BuildRar5(t::SoundMembers()), kSound, 0, false, false},
      {"RAR5, flipped header byte", Flipped(t::BuildRar5(t::SoundMembers()), 30), kDamaged, 3, false, false},
      {"RAR5, flipped data byte in MESSAGES.DAT", Flipped(rar5, rar5.find("Produced") + 40), kDamaged, 2, false, false},
      {"CAB, sound", t::BuildCab(t::SoundMembers()), kSound, 0, false, false},
      {"CAB, no MESSAGES.DAT", t::BuildCab({t::SoundMembers()[0]}), kDamaged, 62, false, false},
      {"ZOO", std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24) + std::string(40, '\0'), kCannotJudge, 0,
       false, false},
      {"ARJ", std::string("\x60\xEA\x29\x00", 4) + std::string(60, 'a'), kCannotJudge, 0, false, false},
  };
}

// Info-ZIP unzip's verdict on the bytes, or nothing when unzip is not installed.
std::optional<Outcome> UnzipVerdict(const std::string& bytes) {
  // Set on the first call only, so the lookup is done once per run.
  static const bool installed = t::Installed("unzip");
  if (!installed) return std::nullopt;
  const t::TempDir dir;
  const std::string file = dir.Write("packet.zip", bytes);
  // The archive is tested without extracting and quietly; a password is given so an encrypted
  // member fails instead of prompting, and stdin is /dev/null so unzip never waits for input.
  const std::string command = "unzip -tqq -P not-the-password '" + file + "' </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A status that is not a normal exit, such as death by a signal, becomes -1 and so counts as
  // damaged.
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return kSound;
  // Exit codes 81 and 82 count as cannot judge; every other nonzero code counts as damaged.
  if (code == 81 || code == 82) return kCannotJudge;
  return kDamaged;
}

TEST(PacketTester, JudgesTheTableOfArchives) {
  for (const Case& c : Table()) {
    SCOPED_TRACE(c.name);
    // A fixture builder that returned nothing would otherwise be judged as zero bytes; only the
    // row named so may be empty.
    ASSERT_FALSE(c.bytes.empty() && std::string(c.name) != "zero bytes") << "fixture not made";
    const Verdict verdict = TestBytes(c.bytes);
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
    EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
  }
}

TEST(PacketTester, AgreesWithUnzipWhereItDoesNotDifferOnPurpose) {
  // The empty string is only a probe: its answer is empty exactly when unzip is not installed.
  if (!UnzipVerdict("").has_value()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  for (const Case& c : Table()) {
    if (!c.zip) continue;
    SCOPED_TRACE(c.name);
    const std::optional<Outcome> by_unzip = UnzipVerdict(c.bytes);
    // A row marked as differing must still differ, so the table's marks stay true if unzip's
    // judgement changes.
    if (c.unzip_differs) {
      EXPECT_NE(by_unzip, c.outcome) << "unzip agrees now: the case no longer differs";
    } else {
      EXPECT_EQ(by_unzip, c.outcome);
    }
  }
}

// The words a packet without a verdict is logged with.
TEST(PacketTester, ReasonsInTheUsersWords) {
  std::vector<Member> encrypted = t::SoundPacket();
  encrypted[1].encrypted = true;
  const struct {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"encrypted", t::BuildZip(encrypted), "encrypted"},
      {"a declared dictionary over the budget", t::LzmaPacketDeclaring(256u << 20), "too large"},
      {"Deflate64 with no outside tester", t::BuildZip(t::SoundPacket(method::kDeflate64)),
       "method Deflate64 cannot be tested here"},
      {"ARJ", std::string("\x60\xEA\x29\x00", 4) + std::string(60, 'a'), "packer ARJ cannot be tested here"},
      {"ZOO", std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD", 24) + std::string(40, '\0'),
       "packer ZOO cannot be tested here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict verdict = TestBytes(c.bytes);
    EXPECT_EQ(verdict.outcome, kCannotJudge);
    EXPECT_EQ(verdict.reason, c.reason);
  }
  // A cancel check that answers true at once ends the test with the interrupted wording, whatever
  // the bytes hold.
  EXPECT_EQ(TestBytes(t::BuildZip(t::SoundPacket()), [] { return true; }).reason, "the run was interrupted");
}

// Each helper returns the default Limits with one bound changed, so a case reaches only that
// bound.
Limits MostUnpacked(uint64_t bytes) {
  Limits limits;
  limits.most_unpacked = bytes;
  return limits;
}
Limits MostMembers(uint64_t count) {
  Limits limits;
  limits.most_members = count;
  return limits;
}
Limits LargestWindow(uint64_t bytes) {
  Limits limits;
  limits.largest_window = bytes;
  return limits;
}
Limits Resident(std::function<uint64_t()> resident) {
  Limits limits;
  limits.resident = std::move(resident);
  return limits;
}

// A packet past a bound is not judged, whether the bound is reached by what
// the packet declares or by what it does.
TEST(PacketTester, PacketsPastABoundAreTooLarge) {
  std::vector<Member> big = t::SoundPacket(method::kBzip2);
  // Eight MiB of zeros packs to little under bzip2 yet declares 8 MiB unpacked, past the 4 MiB
  // bound and within the 9 MiB one below.
  big.push_back(t::Packed("BIG.DAT", std::string(8 << 20, '\0'), method::kBzip2));
  std::string lying = t::BuildZip(big);
  // BIG.DAT says it unpacks to 1 byte, in the directory and its local header.
  for (size_t at = lying.find("BIG.DAT"); at != std::string::npos; at = lying.find("BIG.DAT", at + 1)) {
    // A central entry has 46 bytes of fixed fields before its name with the unpacked size at
    // offset 24; a local header has 30, with the size at 22. Both sizes are set to 1, so only
    // counting while unpacking can find the 8 MiB.
    const bool central = lying.compare(at - 46, 4, "PK\1\2") == 0;
    const size_t usize = central ? at - 46 + 24 : at - 30 + 22;
    lying.replace(usize, 4, std::string("\1\0\0\0", 4));
  }
  // Counts calls to the resident callback of the last case; the lambda captures it by reference,
  // so the count is read after the loop.
  int resident_asked = 0;
  const struct {
    const char* what;
    std::string bytes;
    Limits limits;
    Outcome outcome;
  } cases[] = {
      {"declared unpacked bytes over the bound", t::BuildZip(big), MostUnpacked(4 << 20), kCannotJudge},
      {"unpacked bytes counted over the bound", lying, MostUnpacked(4 << 20), kCannotJudge},
      {"within the bound", t::BuildZip(big), MostUnpacked(9 << 20), kSound},
      {"more members than the bound", t::BuildZip(t::SoundPacket()), MostMembers(2), kCannotJudge},
      {"LHA, more members than the bound", t::BuildLha(t::SoundMembers()), MostMembers(2), kCannotJudge},
      {"a declared window over the bound", t::LzmaPacketDeclaring(2 << 20), LargestWindow(1 << 20), kCannotJudge},
      {"resident memory over the budget while unpacking", t::BuildZip(big),
       Resident([&] { return uint64_t{++resident_asked > 3 ? 100u << 20 : 1u << 20}; }), kCannotJudge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict verdict = TestBytes(c.bytes, {}, c.limits);
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
    if (c.outcome == kCannotJudge) {
      EXPECT_EQ(verdict.reason, "too large");
    }
  }
  // More than three asks shows the callback got past its low answers, so the too-large verdict
  // came from the resident memory watch.
  EXPECT_GT(resident_asked, 3);
}

// The bytes read through the source, counted.
class CountingBytes : public PacketBytes {
 public:
  explicit CountingBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<size_t>(length, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(into, bytes_.data() + offset, n);
    // Only bytes actually copied are counted, so a read at or past the end adds nothing.
    read_ += n;
    return static_cast<int64_t>(n);
  }
  uint64_t read() const { return read_; }

 private:
  std::string bytes_;
  uint64_t read_ = 0;
};

// The work of a test is the packet's bytes read and its members unpacked,
// each about once: never the square of the member count. Counted through the
// byte source and the verdict, not timed.
TEST(PacketTester, WorkIsBoundedByThePacket) {
  // Members that overlap: found before anything is unpacked. Read one by one
  // they would unpack to 40 times the packet's size.
  CountingBytes overlapping(t::OverlappingMembers(40, 300'000));
  const Verdict bomb = TestPacket(overlapping);
  EXPECT_EQ(bomb.outcome, kDamaged);
  EXPECT_EQ(bomb.exit_code, 12);
  // Nothing was unpacked: the overlap is found from the directory before any member's data is
  // decompressed.
  EXPECT_EQ(bomb.unpacked, 0u);
  // Bytes read through the source stay under twice the packet's size, though reading the 40
  // overlapping members one by one would unpack 40 times as much.
  EXPECT_LE(overlapping.read(), 2 * overlapping.Size());

  // Junk after the archive full of end records: each is looked at, with a
  // few small reads.
  std::string records;
  // Twenty thousand empty end records after a sound archive; the verdict stays sound and the
  // source is read at most four times over.
  for (int i = 0; i < 20'000; ++i) records += t::BuildZip({});
  CountingBytes junk(t::BuildZip(t::SoundPacket()) + records);
  EXPECT_EQ(TestPacket(junk).outcome, kSound);
  EXPECT_LE(junk.read(), 4 * junk.Size());

  // Many members, packets small and large (held whole or read in pieces),
  // with junk around the archive.
  for (const size_t count : {2000u, 20000u}) {
    // With 2,000 five-byte members of about a hundred bytes each with their headers, plus 6,000
    // bytes of junk, the packet is near 200 KB, under the 256 KiB CachedBytes holds whole; 20,000
    // members come to about 2 MB, read through ReadAt in pieces of 64 KiB.
    std::vector<Member> members = t::SoundPacket();
    uint64_t expected = 0;
    for (size_t i = 0; i < count; ++i)
      members.push_back(t::Packed(std::to_string(i) + ".NDX", "12345", method::kStore));
    // Every member's data counted once, so an unpacked count equal to it shows no member was
    // unpacked twice, resumed or not.
    for (const Member& m : members) expected += m.data.size();
    CountingBytes many(std::string(3000, 'M') + t::BuildZip(members) + std::string(3000, 'j'));
    const Verdict verdict = TestPacket(many);
    SCOPED_TRACE(std::to_string(count) + " members");
    EXPECT_EQ(verdict.outcome, kSound) << verdict.reason;
    EXPECT_EQ(verdict.unpacked, expected);
    EXPECT_LE(many.read(), 3 * many.Size());
  }
}

// Every cut of a packet, from no byte to all but the last, is damaged: the
// local headers, the data, the descriptors, the central directory and the end
// record each lose their tail somewhere in this walk.
TEST(PacketTester, EveryTruncationIsDamaged) {
  // Deflated members with data descriptors, so the walk cuts through every kind of record the
  // archive holds.
  const std::string whole =
      t::BuildZip(WithEach(t::SoundPacket(method::kDeflate), [](Member& m) { m.descriptor = true; }));
  for (size_t length = 0; length < whole.size(); ++length) {
    const Verdict verdict = TestBytes(std::string_view(whole).substr(0, length));
    EXPECT_EQ(verdict.outcome, kDamaged) << "cut at " << length;
    // Under four bytes the expected code is 9, as for bytes that are not an archive; from four
    // bytes on every cut must give 51.
    EXPECT_EQ(verdict.exit_code, length < 4 ? 9 : 51) << "cut at " << length;
  }
}

// A member that decompresses to much more than it stores: the cancel check is
// asked while it is decompressed, not only when the file is read.
TEST(PacketTester, CancelStopsTheTestWhileAMemberDecompresses) {
  std::vector<Member> members = t::SoundPacket(method::kBzip2);
  // Sixty-four MiB of zeros packs small enough that the whole packet fits in one 64 KiB read, so
  // most cancel questions must come from the loop over the member's decompressed blocks.
  members.push_back(t::Packed("BIG.DAT", std::string(64 << 20, '\0'), method::kBzip2));
  const std::string bytes = t::BuildZip(members);
  ASSERT_LT(bytes.size(), 64u * 1024);

  int asked = 0;
  const Verdict cancelled = TestBytes(bytes, [&] { return ++asked > 20; });
  EXPECT_EQ(cancelled.outcome, Outcome::kCancelled) << cancelled.reason;
  // Exactly 21 asks: the 21st answer is the first true one, and the test asks nothing more after
  // it.
  EXPECT_EQ(asked, 21);

  EXPECT_EQ(TestBytes(bytes, [] { return false; }).outcome, kSound);
  EXPECT_EQ(TestBytes(bytes, [] { return true; }).outcome, Outcome::kCancelled);
}

class PackedByTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each sound member is written under in/, the folder where every command given to Pack runs.
    for (const t::File& m : t::SoundMembers()) dir_.Write("in/" + m.name, m.data);
  }

  // Runs `command` in the folder of the members; the archive it made.
  std::string Pack(const std::string& command, const std::string& archive) {
    // Output is silenced and stdin comes from /dev/null, so a tool that prompts fails instead of
    // waiting.
    const std::string full = "cd '" + dir_.Join("in") + "' && (" + command + ") >/dev/null 2>&1 </dev/null";
    EXPECT_EQ(std::system(full.c_str()), 0) << command;
    return t::ReadFile(dir_.Join("in/" + archive));
  }

  t::TempDir dir_;
};

// 7z packets, made by p7zip: sound, a flipped byte in the packed data, cut.
TEST_F(PackedByTools, SevenZipInProcess) {
  if (!t::Installed("7z")) GTEST_SKIP() << "p7zip (7z) is not installed";
  // The archive is written to the parent folder and then moved in, so a command that packs "."
  // never takes the archive being made into itself.
  const std::string sound = Pack("7z a -t7z -mx=5 ../p.7z CONTROL.DAT MESSAGES.DAT 000.NDX && mv ../p.7z p.7z", "p.7z");
  ASSERT_FALSE(sound.empty());
  EXPECT_EQ(TestBytes(sound).outcome, kSound) << TestBytes(sound).reason;
  // Byte 40 lies past the 32-byte start header, in the packed data.
  const Verdict flipped = TestBytes(Flipped(sound, 40));
  EXPECT_EQ(flipped.outcome, kDamaged) << flipped.reason;
  // Losing the last 20 bytes cuts into the header, which a 7z archive keeps at its end.
  EXPECT_EQ(TestBytes(sound.substr(0, sound.size() - 20)).outcome, kDamaged);
  const std::string no_control = Pack("7z a -t7z ../q.7z MESSAGES.DAT && mv ../q.7z q.7z", "q.7z");
  EXPECT_EQ(TestBytes(no_control).exit_code, 61);
  // libarchive holds every member of a 7z from the start: a header that lists
  // more than the memory budget holds is not read at all.
  for (int i = 0; i < 30'000; ++i) {
    // The names alone, 30,000 of about 37 characters at two bytes a character, come to over 2 MB
    // unpacked, past the 1 MiB header bound, while the packed archive stays under 1 MiB as
    // asserted below.
    dir_.Write("in/ATTACHMENT-WITH-A-LONG-NAME-" + std::to_string(i) + ".TXT", "x");
  }
  const std::string many = Pack("7z a -t7z ../m.7z . && mv ../m.7z m.7z", "m.7z");
  ASSERT_LT(many.size(), 1u << 20);
  EXPECT_EQ(TestBytes(many).reason, "too large");
}

// ARJ and ARC packets are handed to arj and to nomarch or arc when they are
// installed: sound, damaged in MESSAGES.DAT, damaged in an index only, cut.
TEST_F(PackedByTools, ArjAndArcHandedOff) {
  const struct {
    const char* packer;
    const char* tool;
    const char* command;
    const char* archive;
  } packers[] = {
      {"ARJ", "arj", "arj a -+ -y -i -e ../p.arj CONTROL.DAT MESSAGES.DAT 000.NDX && mv ../p.arj p.arj", "p.arj"},
      {"ARC", "nomarch", "arc a ../p.arc CONTROL.DAT MESSAGES.DAT 000.NDX && mv ../p.arc p.arc", "p.arc"}};
  int tested = 0;
  for (const auto& p : packers) {
    SCOPED_TRACE(p.packer);
    // ARC rows need both programs: arc to pack the archive and nomarch to test it.
    if (!t::Installed(p.tool) || (std::string(p.packer) == "ARC" && !t::Installed("arc"))) continue;
    ++tested;
    const std::string sound = Pack(p.command, p.archive);
    ASSERT_FALSE(sound.empty());
    // Two hundred bytes past the text "Produced by", a byte inside MESSAGES.DAT's packed data;
    // cutting the packet there also gives the cut-short case.
    const size_t messages = sound.find("Produced by") + 200;
    // The index case flips the byte at the last occurrence of this four-byte run.
    const size_t index = sound.rfind(std::string("\x00\x00\x00\x82", 4));
    ASSERT_NE(index, std::string::npos);
    const struct {
      const char* what;
      std::string bytes;
      Outcome outcome;
      int exit_code;
    } cases[] = {
        {"sound", sound, kSound, 0},
        {"flipped byte in MESSAGES.DAT", Flipped(sound, messages), kDamaged, 2},
        {"flipped byte in the index only", Flipped(sound, index), kDamaged, 68},
        {"cut short", sound.substr(0, messages), kDamaged, 51},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      // TestFile, not TestBytes, since only it hands a packet to an installed outside tester.
      const Verdict verdict = TestFile(dir_.Write("packet.qwk", c.bytes));
      EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
      EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
    }
  }
  // The loop runs to its end even when no tool is found, so the skip is decided after it.
  if (tested == 0) GTEST_SKIP() << "neither arj nor nomarch and arc is installed";
}

TEST(PacketTester, PassesEveryRealPacket) {
  const fs::path folder = fs::path(MERVANIK_SOURCE_DIR "/../shared/fixtures/real-packets");
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no real packets: " << folder << " is absent";
  int tested = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // The extension is compared exactly, so only files ending in upper-case .QWK are judged.
    if (entry.path().extension() != ".QWK") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Verdict verdict = TestFile(entry.path().string());
    EXPECT_EQ(verdict.outcome, kSound) << verdict.reason;
    // The file path and the in-memory path must both find the packet sound.
    EXPECT_EQ(TestBytes(t::ReadFile(entry.path())).outcome, kSound);
    ++tested;
  }
  // At least one packet must have been judged, so a folder with no .QWK file fails instead of
  // passing empty.
  EXPECT_GT(tested, 0);
}

TEST(PacketTester, PassesWhatQwkgenMakes) {
  for (const int messages : {0, 1, 7, 300}) {
    const t::TempDir work;
    // qwkgen is run with the work folder, a BBS ID and two numbers built from the message count;
    // every file it writes becomes a stored member of a deflated ZIP.
    const std::string command = std::string(QWKGEN_BINARY) + " '" + work.path() + "' TESTBBS " +
                                std::to_string(messages) + " " + std::to_string(messages + 11) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<Member> members;
    for (const fs::directory_entry& entry : fs::directory_iterator(work.path())) {
      members.push_back(t::Packed(entry.path().filename().string(), t::ReadFile(entry.path()), method::kStore));
    }
    SCOPED_TRACE(std::to_string(messages) + " messages");
    const Verdict verdict = TestBytes(t::DeflatedZip(members));
    EXPECT_EQ(verdict.outcome, kSound) << verdict.reason;
  }
}

TEST(PacketTester, FilesThatCannotBeJudged) {
  const t::TempDir work;
  // A missing file and a directory each give their own reason, before anything is read.
  EXPECT_EQ(TestFile(work.Join("gone.qwk")).reason, "cannot be opened");
  EXPECT_EQ(TestFile(work.path()).reason, "not a regular file");
  const std::string fifo = work.Join("fifo.qwk");
  // A FIFO made just now with no writer; opening it for reading the ordinary way would wait for
  // one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TestFile(fifo).outcome, kCannotJudge);  // and it did not block
}

}  // namespace
}  // namespace tester
