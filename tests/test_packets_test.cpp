// The test packets (src/testkit) are what they claim to be: Info-ZIP's zipinfo
// reads each hand-built form as the packer it stands for would have written it,
// and unzip gives every member back byte for byte. Without this, a form could
// quietly fall back to plain archives and the tests over it would cover less.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/info_zip.h"
#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/qwk_packet.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using platform::testing::ZipWithInfoZip;
using testkit::BuildZip;
using testkit::File;
using testkit::MadeBy;
using testkit::QwkMembers;
using testkit::QwkPacket;
using testkit::ReplyMembers;
using testkit::TempDir;
using testkit::ZipForm;
using testkit::ZipMethod;

// What Info-ZIP's unzip with `options` writes about or from the archive.
std::string Unzip(const std::vector<std::string>& options, const std::string& archive) {
  std::vector<std::string> args{"unzip"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(archive);
  const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/env", args, {}, ""});
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << "; " << run.err;
  return run.out;
}

std::string SqueezeSpaces(const std::string& text) {
  std::string squeezed;
  for (const char c : text) {
    if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
  }
  return squeezed;
}

TEST(TestPacketsTest, ArchivesHaveTheirFormAndHoldTheMembers) {
  QwkPacket packet("RIVERBBS", 3, 9, 4);
  packet.personal_index = true;
  const std::vector<File> qwk = QwkMembers(packet);
  struct Case {
    const char* what;
    std::vector<File> members;
    std::string bytes;
    std::vector<std::string> form;  // lines of zipinfo -v, spaces squeezed
    size_t entries_with_form;       // how many entries at least show each of them
  };
  const Case cases[] = {
      {"stored, MS-DOS",
       qwk,
       BuildZip(qwk, ZipForm(ZipMethod::kStored, MadeBy::kMsDos)),
       {"origin: MS-DOS, OS/2 or NT FAT", "compression method: none (stored)", "extended local header: no",
        "(DOS date/time): 2026 Dec 12 14:05:00"},
       qwk.size()},
      {"deflated, Unix without file type",
       qwk,
       BuildZip(qwk, ZipForm(ZipMethod::kDeflated, MadeBy::kUnixWithoutFileType)),
       {"origin: Unix", "compression method: deflated", "Unix file attributes (000600 octal): ?rw-------"},
       qwk.size()},
      {"deflated, data descriptors, zero dates",
       ReplyMembers("RIVERBBS", 4, 2),
       BuildZip(ReplyMembers("RIVERBBS", 4, 2), ZipForm(ZipMethod::kDeflated, MadeBy::kMsDos, true, true)),
       {"compression method: deflated", "extended local header: yes", "(DOS date/time): 1980 000 0 00:00:00"},
       1},
      {"Info-ZIP -0", qwk, ZipWithInfoZip(qwk, {"-0"}), {"compression method: none (stored)"}, qwk.size()},
      // zip stores the members too small to gain from deflating.
      {"Info-ZIP -9", qwk, ZipWithInfoZip(qwk, {"-9"}), {"compression sub-type (deflation): maximum"}, 2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = dir.Write("PACKET.QWK", c.bytes);
    const std::string info = SqueezeSpaces(Unzip({"-Z", "-v"}, archive));
    for (const std::string& line : c.form) {
      size_t entries = 0;
      for (size_t at = info.find(line); at != std::string::npos; at = info.find(line, at + 1)) ++entries;
      EXPECT_GE(entries, c.entries_with_form) << line << "\n" << info;
    }
    std::string all;  // unzip -p writes the members one after another, in order
    for (const File& m : c.members) all += m.data;
    const std::string extracted = Unzip({"-p"}, archive);
    EXPECT_TRUE(extracted == all) << extracted.size() << " bytes out of " << all.size();
  }
}

}  // namespace
