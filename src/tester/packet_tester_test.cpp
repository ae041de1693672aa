#include "tester/packet_tester.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tester/qwk_structure.h"
#include "tester/testing/zip_builder.h"

namespace tester {
namespace {

namespace fs = std::filesystem;
namespace t = tester::testing;
using t::Member;
namespace method = t::method;

constexpr Outcome kSound = Outcome::kSound;
constexpr Outcome kDamaged = Outcome::kDamaged;
constexpr Outcome kCannotJudge = Outcome::kCannotJudge;

std::vector<Member> WithEach(std::vector<Member> members, void (*change)(Member&)) {
  for (Member& m : members) change(m);
  return members;
}

std::vector<Member> WithMessages(const std::string& messages) {
  std::vector<Member> members = t::SoundPacket();
  members[1] = t::Packed("MESSAGES.DAT", messages, method::kStore);
  return members;
}

// The byte at `fraction` of the way through the named member's stored data.
size_t InsideMember(const std::string& zip, const std::string& name, double fraction) {
  const size_t header = zip.find(name);
  const size_t name_length = static_cast<unsigned char>(zip[header - 4]) | (static_cast<unsigned char>(zip[header - 3]) << 8);
  const size_t extra_length = static_cast<unsigned char>(zip[header - 2]) | (static_cast<unsigned char>(zip[header - 1]) << 8);
  const size_t data = header + name_length + extra_length;
  const size_t size = static_cast<unsigned char>(zip[header - 12]) | (static_cast<unsigned char>(zip[header - 11]) << 8);
  return data + static_cast<size_t>(static_cast<double>(size) * fraction);
}

std::string Flipped(std::string bytes, size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

struct Case {
  const char* name;
  std::string bytes;
  Outcome outcome;
  int exit_code;
  // Info-ZIP unzip judges otherwise, and on purpose: see the man page.
  bool unzip_differs = false;
};

std::vector<Case> Table() {
  const std::string sound = t::BuildZip(t::SoundPacket());
  const std::string deflated = t::DeflatedZip(t::SoundPacket());
  std::vector<Member> local_crc = t::SoundPacket();
  local_crc[1].local_crc_xor = 0x100;
  std::vector<Member> central_crc = t::SoundPacket();
  central_crc[1].central_crc_xor = 0x100;
  std::vector<Member> descriptor_crc = WithEach(t::SoundPacket(), [](Member& m) { m.descriptor = true; });
  descriptor_crc[1].descriptor_crc_xor = 0x100;
  std::vector<Member> encrypted = t::SoundPacket();
  encrypted[1].encrypted = true;
  std::vector<Member> in_folder = t::SoundPacket();
  in_folder[0].name = "QWK/CONTROL.DAT";
  std::vector<Member> lower_case = t::SoundPacket();
  lower_case[0].name = "control.dat";
  lower_case[1].name = "Messages.Dat";

  return {
      {"sound, stored", sound, kSound, 0},
      {"sound, deflated by an archiver", deflated, kSound, 0},
      {"sound, bzip2", t::BuildZip(t::SoundPacket(method::kBzip2)), kSound, 0},
      {"sound, LZMA", t::BuildZip(t::SoundPacket(method::kLzma)), kSound, 0, true},
      {"sound, data descriptors", t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.descriptor = true; })),
       kSound, 0},
      {"sound, ZIP64", t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.zip64 = true; }), {true}), kSound, 0},
      {"sound, ZIP64 with data descriptors",
       t::BuildZip(WithEach(t::SoundPacket(), [](Member& m) { m.zip64 = m.descriptor = true; }), {true}), kSound, 0},
      {"sound, names in lower case", t::BuildZip(lower_case), kSound, 0},
      {"junk before: a self-extractor stub", std::string(1500, 'M') + sound, kSound, 0, true},
      {"junk before, 200 KB", std::string(200'000, '\0') + deflated, kSound, 0, true},
      {"junk after: bytes appended by a transfer", sound + std::string(300, '\x1A'), kSound, 0},
      {"junk after, 200 KB", sound + std::string(200'000, 'x'), kSound, 0, true},
      {"flipped data byte, stored", Flipped(sound, InsideMember(sound, "MESSAGES.DAT", 0.5)), kDamaged, 2},
      {"flipped data byte, deflated", Flipped(deflated, InsideMember(deflated, "MESSAGES.DAT", 0.5)), kDamaged, 2},
      // Bookkeeping only: the data is whole. libarchive compares the two CRCs
      // it has at hand and ignores a descriptor behind a central directory.
      {"flipped CRC in the local header", t::BuildZip(local_crc), kDamaged, 3},
      {"flipped CRC in the central directory", t::BuildZip(central_crc), kDamaged, 3, true},
      {"flipped CRC in the data descriptor", t::BuildZip(descriptor_crc), kSound, 0},
      {"encrypted member", t::BuildZip(encrypted), kCannotJudge, 0, true},
      {"Deflate64 member", t::BuildZip(t::SoundPacket(method::kDeflate64)), kCannotJudge, 0, true},
      {"not a ZIP", "This is a text file, not an archive at all.\r\n", kDamaged, 9},
      {"zero bytes", "", kDamaged, 9},
      {"empty ZIP", t::BuildZip({}), kDamaged, 60},
      {"zipped twice", t::BuildZip({t::Packed("MAIL.QWK", sound, method::kStore)}), kDamaged, 61, true},
      {"no CONTROL.DAT", t::BuildZip({t::SoundPacket()[1]}), kDamaged, 61, true},
      {"CONTROL.DAT only in a folder", t::BuildZip(in_folder), kDamaged, 61, true},
      {"no MESSAGES.DAT", t::BuildZip({t::SoundPacket()[0]}), kDamaged, 62, true},
      {"MESSAGES.DAT shorter than a block", t::BuildZip(WithMessages(std::string(100, ' '))), kDamaged, 63, true},
      {"MESSAGES.DAT cut inside a block", t::BuildZip(WithMessages(t::MessagesDat({"2"}).substr(0, 300))), kDamaged,
       63, true},
      {"block count 0", t::BuildZip(WithMessages(t::MessagesDat({"2", "0     "}))), kDamaged, 64, true},
      {"block count blank", t::BuildZip(WithMessages(t::MessagesDat({"2", "      "}))), kDamaged, 64, true},
      {"block count not digits", t::BuildZip(WithMessages(t::MessagesDat({"2", "1x    "}))), kDamaged, 64, true},
      {"message past the end", t::BuildZip(WithMessages(t::MessagesDat({"2", "2"}) .substr(0, 512))), kDamaged, 65,
       true},
      {"MESSAGES.DAT of the header block alone", t::BuildZip(WithMessages(t::MessagesDat({}))), kSound, 0},
  };
}

// Info-ZIP unzip's verdict on the bytes, or nothing when unzip is not installed.
std::optional<Outcome> UnzipVerdict(const std::string& bytes) {
  static const bool installed = std::system("command -v unzip >/dev/null 2>&1") == 0;
  if (!installed) return std::nullopt;
  const fs::path file = fs::temp_directory_path() / ("tester-unzip-" + std::to_string(getpid()) + ".zip");
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string command = "unzip -tqq -P not-the-password '" + file.string() + "' </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  fs::remove(file);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return kSound;
  if (code == 81 || code == 82) return kCannotJudge;
  return kDamaged;
}

TEST(PacketTester, JudgesTheTableOfArchives) {
  for (const Case& c : Table()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty() && std::string(c.name) != "zero bytes") << "fixture not made";
    const Verdict verdict = TestBytes(c.bytes);
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
    EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
  }
}

TEST(PacketTester, AgreesWithUnzipWhereItDoesNotDifferOnPurpose) {
  if (!UnzipVerdict("").has_value()) GTEST_SKIP() << "Info-ZIP unzip is not installed";
  for (const Case& c : Table()) {
    SCOPED_TRACE(c.name);
    const std::optional<Outcome> by_unzip = UnzipVerdict(c.bytes);
    if (c.unzip_differs) {
      EXPECT_NE(by_unzip, c.outcome) << "unzip agrees now: the case no longer differs";
    } else {
      EXPECT_EQ(by_unzip, c.outcome);
    }
  }
}

// Every cut of a packet, from no byte to all but the last, is damaged: the
// local headers, the data, the descriptors, the central directory and the end
// record each lose their tail somewhere in this walk.
TEST(PacketTester, EveryTruncationIsDamaged) {
  const std::string whole = t::BuildZip(WithEach(t::SoundPacket(method::kDeflate), [](Member& m) { m.descriptor = true; }));
  for (size_t length = 0; length < whole.size(); ++length) {
    const Verdict verdict = TestBytes(std::string_view(whole).substr(0, length));
    EXPECT_EQ(verdict.outcome, kDamaged) << "cut at " << length;
    EXPECT_EQ(verdict.exit_code, length < 4 ? 9 : 51) << "cut at " << length;
  }
}

// A member that decompresses to much more than it stores: the cancel check is
// asked while it is decompressed, not only when the file is read.
TEST(PacketTester, CancelStopsTheTestWhileAMemberDecompresses) {
  std::vector<Member> members = t::SoundPacket(method::kBzip2);
  members.push_back(t::Packed("BIG.DAT", std::string(64 << 20, '\0'), method::kBzip2));
  const std::string bytes = t::BuildZip(members);
  ASSERT_LT(bytes.size(), 64u * 1024);

  int asked = 0;
  const Verdict cancelled = TestBytes(bytes, [&] { return ++asked > 20; });
  EXPECT_EQ(cancelled.outcome, Outcome::kCancelled) << cancelled.reason;
  EXPECT_EQ(asked, 21);

  EXPECT_EQ(TestBytes(bytes, [] { return false; }).outcome, kSound);
  EXPECT_EQ(TestBytes(bytes, [] { return true; }).outcome, Outcome::kCancelled);
}

TEST(QwkStructure, BlockCountFields) {
  struct Row {
    const char* field;
    uint64_t count;
  };
  for (const Row& row : std::vector<Row>{{"1     ", 1},
                                          {"    12", 12},
                                          {"  7   ", 7},
                                          {"000003", 3},
                                          {"      ", 0},
                                          {"0     ", 0},
                                          {" 1 2  ", 0},
                                          {"-1    ", 0},
                                          {"1\0    ", 0}}) {
    EXPECT_EQ(BlockCount(reinterpret_cast<const unsigned char*>(row.field)), row.count) << '"' << row.field << '"';
  }
}

// The count field of a header may arrive split across two reads.
TEST(QwkStructure, HeadersSplitAcrossReads) {
  const std::string messages = t::MessagesDat({"2", "  3   ", "1"});
  for (size_t step : {1, 5, 117, 128, 200}) {
    QwkStructure qwk;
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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PacketTester, PassesEveryRealPacket) {
  const fs::path folder = fs::path(MERVANIK_SOURCE_DIR "/../shared/fixtures/real-packets");
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no real packets: " << folder << " is absent";
  int tested = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".QWK") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Verdict verdict = TestFile(entry.path().string());
    EXPECT_EQ(verdict.outcome, kSound) << verdict.reason;
    EXPECT_EQ(TestBytes(ReadFile(entry.path())).outcome, kSound);
    ++tested;
  }
  EXPECT_GT(tested, 0);
}

TEST(PacketTester, PassesWhatQwkgenMakes) {
  const fs::path work = fs::temp_directory_path() / ("tester-qwkgen-" + std::to_string(getpid()));
  for (const int messages : {0, 1, 7, 300}) {
    fs::remove_all(work);
    fs::create_directories(work);
    const std::string command = std::string(QWKGEN_BINARY) + " '" + work.string() + "' TESTBBS " +
                                std::to_string(messages) + " " + std::to_string(messages + 11) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<Member> members;
    for (const fs::directory_entry& entry : fs::directory_iterator(work)) {
      members.push_back(t::Packed(entry.path().filename().string(), ReadFile(entry.path()), method::kStore));
    }
    SCOPED_TRACE(std::to_string(messages) + " messages");
    const Verdict verdict = TestBytes(t::DeflatedZip(members));
    EXPECT_EQ(verdict.outcome, kSound) << verdict.reason;
  }
  fs::remove_all(work);
}

TEST(PacketTester, FilesThatCannotBeJudged) {
  const fs::path work = fs::temp_directory_path() / ("tester-files-" + std::to_string(getpid()));
  fs::create_directories(work);
  EXPECT_EQ(TestFile((work / "gone.qwk").string()).outcome, kCannotJudge);
  EXPECT_EQ(TestFile(work.string()).outcome, kCannotJudge);
  const std::string fifo = (work / "fifo.qwk").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TestFile(fifo).outcome, kCannotJudge);  // and it did not block
  fs::remove_all(work);
}

}  // namespace
}  // namespace tester
