// The test-support kit's own promises, where a fault would make other tests
// pass for the wrong reason: a log grammar that lets a wrong line through, a
// packet whose indexes point nowhere, an environment not put back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/log_grammar.h"
#include "testkit/qwk_packet.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace testkit {
namespace {

namespace fs = std::filesystem;

TEST(Crc32, KnownValues) {
  EXPECT_EQ(Crc32(""), 0u);
  // The standard CRC-32 check value for the digits 1 to 9.
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(std::string(3, '\0')), 0xFF41D912u);
}

TEST(LogGrammar, LinesItTakesAndRefuses) {
  const std::string start = "*** Mervanik session started at 23:59:58 on 12/31/26\r\n";
  const std::string end = "Mervanik session ended at 00:00:03 on 01/01/27\r\n";
  const std::string totals =
      "Total packets processed: 2\r\n       Packets accepted: 1\r\n       Packets rejected: 1\r\n";
  const std::string good = "GOOD.QWK OK.\r\n";
  const std::string bad =
      "BAD.QWK failed integrity check.\r\n  Error returned by PKZip: 3\r\n  File has been deleted.\r\n";
  const std::string moved =
      "BAD.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"
      "  File has been moved to /srv/held.\r\n";
  const std::string interrupted = "SLOW.QWK not tested: the run was interrupted.\r\n";
  // Default rules, the loosest of the three sets.
  const LogRules any;
  // Allows only this one untested reason, forbids moving packets, and requires every line to sit
  // inside a start-to-end record.
  const LogRules strict{.untested_reasons = "the run was interrupted",
                        .moved_or_put_back = false,
                        .lines_in_records = true,
                        .names_tell_verdicts = true};
  const LogRules names_say_nothing{.names_tell_verdicts = false};
  struct Case {
    const char* what;
    std::string log;
    LogRules rules;
    bool taken;
  };
  // Each case holds a log, the rules it is read under, and whether it must be taken; the first
  // record's times cross midnight and the year end on purpose.
  const Case cases[] = {
      {"a whole record", start + good + bad + totals + end, any, true},
      {"a whole record, strictly", start + good + bad + totals + end, strict, true},
      {"a record cut by a break, then another", start + interrupted + start + good + totals + end, strict, true},
      {"nothing at all", "", strict, true},
      {"the last line without its CR LF", start + "GOOD.QWK OK.", any, false},
      {"a bare LF inside a line", start + "GOOD\n.QWK OK.\r\n", any, false},
      {"a line of no known shape", start + "Processing GOOD.QWK...\r\n", any, false},
      {"a moment without its leading zero", "*** Mervanik session started at 9:00:00 on 12/31/26\r\n", any, false},
      {"a damaged packet logged as sound", start + "BAD.QWK OK.\r\n", any, false},
      {"a sound packet logged as failed", start + "GOOD.QWK failed integrity check.\r\n", any, false},
      {"either, when names say nothing", start + "BAD.QWK OK.\r\nGOOD.QWK failed integrity check.\r\n",
       names_say_nothing, true},
      {"a packet moved", start + moved, any, true},
      {"a packet moved, where only deletion may be", start + moved, strict, false},
      {"a reason of any words", start + "X.QWK not tested: still arriving.\r\n", any, true},
      {"a reason not among those allowed", start + "X.QWK not tested: still arriving.\r\n", strict, false},
      {"a line before any start line", good + start + good, strict, false},
      {"a line after the end line", start + good + totals + end + good, strict, false},
      {"a line after the end line, records not required", start + good + totals + end + good, any, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string problem = LogGrammar(c.rules).Problem(c.log);
    // An empty problem means the log was taken; otherwise the problem text is printed with the
    // failure.
    EXPECT_EQ(problem.empty(), c.taken) << problem;
  }
}

TEST(LogGrammar, RecordsAreWholeOnly) {
  const std::string first =
      "*** Mervanik session started at 09:00:00 on 01/02/26\r\nA.QWK OK.\r\n"
      "Mervanik session ended at 09:00:01 on 01/02/26\r\n";
  const std::string cut =
      "*** Mervanik session started at 09:05:00 on 01/02/26\r\nB.QWK not tested: the run was "
      "interrupted.\r\n";
  const std::string second =
      "*** Mervanik session started at 10:00:00 on 01/02/26\r\n"
      "No mail packets found - nothing for me to do!\r\n"
      "Mervanik session ended at 10:00:00 on 01/02/26\r\n";
  // A record closed by its end line stands alone; a cut record has no end, so it merges with the
  // next one, and alone it yields nothing.
  EXPECT_EQ(Records(first + second), (std::vector<std::string>{first, second}));
  // A cut record runs into the next start line: the two count as one.
  EXPECT_EQ(Records(first + cut + second), (std::vector<std::string>{first, cut + second}));
  EXPECT_TRUE(Records(cut).empty());
}

// The message numbers in an index are Microsoft binary format floats.
uint32_t MsbinValue(const std::string& entry) {
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(entry[i])); };
  // A zero exponent byte means the value zero, matching the all-zero entry IndexEntry writes.
  if (byte(3) == 0) return 0;
  // Reverses IndexEntry: subtract 2 from the exponent and drop the sign bit. For example, 00 00 00
  // 82 gives 0x40000000, which is 2.0, which is block 2.
  const uint32_t ieee = (byte(3) - 2) << 23 | (byte(2) & 0x7F) << 16 | byte(1) << 8 | byte(0);
  float value;
  std::memcpy(&value, &ieee, sizeof value);
  return static_cast<uint32_t>(value);
}

// Every index entry names a message header of its conference, every message
// is in its conference's index, and PERSONAL.NDX holds exactly the messages
// to the reader that CONTROL.DAT names.
TEST(QwkMembers, IndexesPointAtTheirMessages) {
  // Three conferences, 20 messages and seed 9.
  QwkPacket packet("RIVERBBS", 3, 20, 9);
  packet.personal_index = true;
  const std::vector<File> members = QwkMembers(packet);
  ASSERT_GE(members.size(), 2u);
  ASSERT_EQ(members[0].name, "CONTROL.DAT");
  ASSERT_EQ(members[1].name, "MESSAGES.DAT");
  const std::string& dat = members[1].data;
  ASSERT_EQ(dat.size() % kBlock, 0u);
  // Padded to 25 bytes so it compares directly with the header's to field at bytes 21 to 45.
  const std::string reader = Field("MERVANIK DEMO", 25);
  ASSERT_NE(members[0].data.find("\r\nMERVANIK DEMO\r\n"), std::string::npos) << members[0].data;

  std::vector<std::string> headers;  // as "conference:block"
  std::vector<std::string> to_reader;
  // Starts at the second block (index 1) and jumps by each header's block count; block + 1 turns
  // the 0-based position into the 1-based number the indexes use.
  for (size_t block = 1; block < dat.size() / kBlock;) {
    const std::string header = dat.substr(block * kBlock, kBlock);
    // Bytes 123 and 124 hold the little-endian conference, after the 0xE1 flag at 122.
    const int conference = static_cast<uint8_t>(header[123]) | static_cast<uint8_t>(header[124]) << 8;
    const std::string at = std::to_string(conference) + ":" + std::to_string(block + 1);
    headers.push_back(at);
    if (header.substr(21, 25) == reader) to_reader.push_back(at);
    const int count = std::atoi(header.substr(116, 6).c_str());
    // A count below 2 would loop forever or mean a message with no text, so the walk stops there.
    ASSERT_GE(count, 2) << at;
    block += static_cast<size_t>(count);
  }
  EXPECT_EQ(headers.size(), 20u);

  std::vector<std::string> indexed;
  std::vector<std::string> personal;
  for (const File& m : members) {
    const bool is_personal = m.name == "PERSONAL.NDX";
    if (!is_personal && m.name.find(".NDX") == std::string::npos) continue;
    // Each entry is 5 bytes: a 4-byte MSBIN block number and a conference byte.
    ASSERT_EQ(m.data.size() % 5, 0u) << m.name;
    for (size_t at = 0; at < m.data.size(); at += 5) {
      const int conference = static_cast<uint8_t>(m.data[at + 4]);
      if (!is_personal) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.NDX", conference);
        // Every entry in an NNN.NDX must belong to that file's own conference.
        EXPECT_EQ(m.name, name);
      }
      (is_personal ? personal : indexed)
          .push_back(std::to_string(conference) + ":" + std::to_string(MsbinValue(m.data.substr(at, 4))));
    }
  }
  std::sort(headers.begin(), headers.end());
  std::sort(indexed.begin(), indexed.end());
  // Sorted comparison: every header is indexed exactly once, and no entry points anywhere else.
  EXPECT_EQ(indexed, headers);
  std::sort(to_reader.begin(), to_reader.end());
  std::sort(personal.begin(), personal.end());
  // Guards against an empty personal list matching an empty to_reader list and passing for
  // nothing.
  EXPECT_FALSE(personal.empty());
  EXPECT_EQ(personal, to_reader);
}

TEST(DamageMemberData, RefusesWhatItCannotDamage) {
  EXPECT_THROW(DamageMemberData("not an archive"), std::invalid_argument);
  // A stored member with no data has no byte to damage.
  EXPECT_THROW(DamageMemberData(BuildZip({Packed("EMPTY.DAT", "", method::kStore)})), std::invalid_argument);
  const std::string sound = BuildZip(SoundPacket());
  const std::string damaged = DamageMemberData(sound);
  ASSERT_EQ(damaged.size(), sound.size());
  size_t differing = 0;
  for (size_t i = 0; i < sound.size(); ++i) differing += sound[i] != damaged[i];
  // Exactly one byte differs and the size is unchanged.
  EXPECT_EQ(differing, 1u);
}

std::optional<std::string> Get(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Global because AfterChange is a plain function pointer and cannot capture state.
ScopedEnv::Values changes_seen;
void Note(const ScopedEnv::Values& changed) { changes_seen.insert(changes_seen.end(), changed.begin(), changed.end()); }

TEST(ScopedEnv, PutsBackWhatWasThereAndTellsEachChange) {
  // Fixes a known starting state: one variable set and one unset.
  setenv("TESTKIT_SET", "before", 1);
  unsetenv("TESTKIT_UNSET");
  changes_seen.clear();
  {
    const ScopedEnv env(ScopedEnv::Values{{"TESTKIT_SET", std::nullopt}, {"TESTKIT_UNSET", "during"}}, Note);
    EXPECT_EQ(Get("TESTKIT_SET"), std::nullopt);
    EXPECT_EQ(Get("TESTKIT_UNSET"), "during");
  }
  EXPECT_EQ(Get("TESTKIT_SET"), "before");
  EXPECT_EQ(Get("TESTKIT_UNSET"), std::nullopt);
  // The constructor's two changes come first, then the destructor's two restorations, in that
  // order.
  EXPECT_EQ(changes_seen, (ScopedEnv::Values{{"TESTKIT_SET", std::nullopt},
                                             {"TESTKIT_UNSET", "during"},
                                             {"TESTKIT_SET", "before"},
                                             {"TESTKIT_UNSET", std::nullopt}}));
  // Removes the variable this test set at its start.
  unsetenv("TESTKIT_SET");
}

TEST(TempDir, GoesWithEverythingInItReadOnlyOrNot) {
  std::string path;
  {
    const TempDir dir;
    path = dir.path();
    dir.Write("sub/deeper/file", "x");
    SetReadOnly(dir.Join("sub/deeper/file"), true);
    // Leaves the folder only read and execute bits, so its file cannot be removed unless the
    // destructor adds write permission back first.
    fs::permissions(dir.Join("sub/deeper"), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ReadFile(dir.Join("sub/deeper/file")), "x");
  }
  // The whole tree is gone, even though a read-only file sat in a read-only folder.
  EXPECT_FALSE(FileExists(path));
}

}  // namespace
}  // namespace testkit
