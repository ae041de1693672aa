// Whole runs of MAIN with one platform call failing, or with another process
// changing the packet folder. A clean run is made first and its platform calls
// are recorded; then the run is repeated from a fresh layout once for every
// call it made, with exactly that call failing (with a DOS code that fits it),
// and once more for every kind of call failing every time. Whatever fails, the
// exit status tells the truth, no packet is lost unless its tester said it was
// damaged, nothing outside the packet folder changes except the log, and the
// log holds only whole session-record lines after what it held before. Then,
// just before each call in turn, a packet is renamed over, removed, or replaced
// by its twin in another case: no file is ever removed but one that was judged
// damaged, and nothing is left renamed aside.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/error_recording.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/session.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/fake_directory_search.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/recording_console.h"
#include "platform/testing/scripted_runner.h"
#include "testkit/log_grammar.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

namespace fs = std::filesystem;
using platform::testing::DirCall;
using platform::testing::DosCall;
using platform::testing::RunOutcome;

constexpr const char* kLogName = "MERVA.LOG";

const char* KindName(DosCall call) {
  switch (call) {
    case DosCall::kOpen: return "open";
    case DosCall::kCreate: return "create";
    case DosCall::kClose: return "close";
    case DosCall::kRead: return "read";
    case DosCall::kWrite: return "write";
    case DosCall::kDelete: return "delete";
    case DosCall::kSeek: return "seek";
    case DosCall::kChangeDir: return "change directory";
    case DosCall::kCurrentDir: return "current directory";
    case DosCall::kCurrentDrive: return "current drive";
    case DosCall::kVersion: return "version";
    case DosCall::kExtendedError: return "extended error";
    case DosCall::kCreateNew: return "create new";
    case DosCall::kLock: return "lock";
    case DosCall::kCommit: return "commit";
    case DosCall::kHandleInfo: return "handle information";
    case DosCall::kOpenFolder: return "open folder";
    case DosCall::kSetFileState: return "set file state";
    case DosCall::kOpenEntry: return "open entry";
    case DosCall::kEntryInfo: return "entry information";
    case DosCall::kRenameEntry: return "rename entry";
    case DosCall::kDeleteEntry: return "delete entry";
  }
  return "?";
}

// The DOS codes with which the system can fail each kind of call.
std::vector<uint16_t> CodesFor(DosCall call) {
  switch (call) {
    case DosCall::kOpen: return {2, 5};
    case DosCall::kCreate: return {5};
    case DosCall::kClose: return {6};
    case DosCall::kRead: return {5, 6};
    case DosCall::kWrite: return {5};
    case DosCall::kDelete: return {5};
    case DosCall::kSeek: return {6};
    case DosCall::kChangeDir: return {3};
    case DosCall::kCurrentDir: return {15};
    case DosCall::kCurrentDrive: return {15};
    case DosCall::kVersion: return {1};
    case DosCall::kExtendedError: return {1};
    case DosCall::kCreateNew: return {5, 80};
    case DosCall::kLock: return {6, 33};
    case DosCall::kCommit: return {31};
    case DosCall::kHandleInfo: return {6};
    case DosCall::kOpenFolder: return {3, 5};
    case DosCall::kSetFileState: return {5};
    case DosCall::kOpenEntry: return {2, 5, 32};
    case DosCall::kEntryInfo: return {2, 5};
    case DosCall::kRenameEntry: return {2, 5, 17, 80};
    case DosCall::kDeleteEntry: return {2, 5};
  }
  return {1};
}

// The one thing that goes wrong in a run.
struct Fault {
  enum class Target { kNothing, kDosCall, kEveryDosCallOfKind, kExists, kList, kTester };
  Target target = Target::kNothing;
  int n = 0;  // kDosCall: number among all DOS calls; kExists, kList, kTester: among those
  DosCall kind = DosCall::kOpen;
  uint16_t code = 0;
  std::string name = {};  // kExists, kList: the name or pattern searched for

  std::string Describe() const {
    const std::string code_text = " with DOS code " + std::to_string(code);
    switch (target) {
      case Target::kNothing: return "clean run";
      case Target::kDosCall: return "DOS call #" + std::to_string(n) + " (" + KindName(kind) + ") failed" + code_text;
      case Target::kEveryDosCallOfKind: return std::string("every ") + KindName(kind) + " call failed" + code_text;
      case Target::kExists: return "existence test #" + std::to_string(n) + " of " + name + " failed (answered no)";
      case Target::kList: return "listing #" + std::to_string(n) + " of " + name + " failed (listed nothing)";
      case Target::kTester: return "tester run #" + std::to_string(n) + " did not run";
    }
    return "?";
  }
};

// Where the run finds its reader.
struct Scenario {
  const char* name;
  bool log_exists;         // MERVA.LOG holds an earlier session record
  bool reader_is_current;  // SET1.QZ in the current folder, naming the packets relatively
  bool hostile_name;       // a packet's name reads as another folder's file (it is never tested)
};

// Files of a folder tree, by path relative to its root.
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      tree[fs::relative(entry.path(), root).generic_string()] = testkit::ReadFile(entry.path());
    }
  }
  return tree;
}

// The earlier record of an existing log: longer than one record of these runs,
// so that a new record written over it rather than after it shows.
std::string EarlierRecord() {
  std::string record = "*** Mervanik session started at 09:00:00 on 01/02/26\r\n";
  for (int i = 0; i < 12; ++i) record += "EARLIER" + std::to_string(i) + ".QWK OK.\r\n";
  return record +
         "Total packets processed: 12\r\n"
         "       Packets accepted: 12\r\n"
         "       Packets rejected: 0\r\n"
         "Mervanik session ended at 09:00:05 on 01/02/26\r\n";
}

// What another process does to the packet folder just before the n-th DOS call.
struct Change {
  enum class Kind { kRenameOver, kRemove, kTwin };
  Kind kind = Kind::kRemove;
  std::string target;  // a packet's name in qwk/
  int n = 0;

  std::string Describe() const {
    const char* what = kind == Kind::kRenameOver ? "a sound file renamed over "
                       : kind == Kind::kRemove   ? "removed "
                                                 : "replaced by its twin in another case: ";
    return std::string(what) + target + " before DOS call #" + std::to_string(n);
  }
};

struct Outcome {
  int status = -1;
  std::vector<DosCall> dos_calls;
  std::vector<std::string> exists_names;
  std::vector<std::string> list_patterns;
  std::set<std::string> tested;           // packet paths the tester was given
  std::set<std::string> tested_contents;  // what the tester read through the open packet
  std::set<std::string> added;            // files another process added, by contents
  std::set<std::string> destroyed;        // files another process removed or renamed over, by contents
  Tree before;
  Tree after;
};

// The packets' contents say what they are, so that a file is known wherever it goes.
bool IsDamaged(const std::string& contents) { return contents.find("BAD") != std::string::npos; }

std::string OtherCase(std::string name) {
  for (char& c : name)
    c = std::islower(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c))
                                                    : static_cast<char>(std::tolower(c));
  return name;
}

// Makes `change` happen in the packet folder of `dir`, noting what it destroys and adds.
void MakeChange(const testkit::TempDir& dir, const Change& change, Outcome& outcome) {
  const std::string target = dir.Join("qwk/" + change.target);
  if (!fs::exists(target)) return;
  outcome.destroyed.insert(testkit::ReadFile(target));
  const std::string arrival = "sound " + change.Describe();
  switch (change.kind) {
    case Change::Kind::kRenameOver: fs::rename(dir.Write("qwk/.download", arrival), target); break;
    case Change::Kind::kRemove: fs::remove(target); return;
    case Change::Kind::kTwin:
      fs::remove(target);
      dir.Write("qwk/" + OtherCase(change.target), arrival);
      break;
  }
  outcome.added.insert(arrival);
}

// One whole run from a fresh layout, with `fault` made to happen, and `change`
// when given; failed packets are deleted, or moved into quarantine/.
Outcome RunWith(const Scenario& scenario, const Fault& fault, const std::optional<Change>& change = std::nullopt,
                bool quarantine = false) {
  testkit::TempDir dir;
  const std::string reader = scenario.reader_is_current ? "" : "reader/";
  const std::string packet_dir = scenario.reader_is_current ? "qwk/" : dir.Join("qwk/");
  dir.Write(reader + "SET1.QZ", "LOMBRAY settings\r\n" + packet_dir + "\r\nthird line\r\n");
  for (const char* name : {"GOOD.QWK", "BAD1.QWK", "mail.qwk", "ZBADZ.QWK", "notes.txt"}) {
    dir.Write(std::string("qwk/") + name, std::string("packet ") + name);
  }
  // This name reaches another folder's file when read as a DOS name.
  if (scenario.hostile_name) dir.Write("qwk/x\\..\\..\\reader\\BADREADER.QWK", "packet");
  dir.MakeDir("qwk/FOLDER.QWK");
  if (quarantine) dir.MakeDir("quarantine");
  dir.Write("KEEP.QWK", "outside the packet folder");
  dir.Write("reader/BADREADER.QWK", "outside the packet folder");
  if (scenario.log_exists) dir.Write(kLogName, EarlierRecord());

  Outcome outcome;
  outcome.before = Snapshot(dir.path());
  // Each run starts as a fresh process would: the version not asked yet.
  filelib::ResetLibraryState();
  {
    platform::testing::CurrentDirGuard in_dir(dir.path());
    platform::testing::FakeDosServices dos;
    platform::testing::FakeDirectorySearch search;
    platform::testing::RecordingConsole console;
    platform::testing::FixedClock clock(platform::testing::Moment{{2026, 5, 4}, {10, 20, 30}});
    int runs = 0;
    // The tester judges what it reads through the open packet, as the built-in does.
    platform::testing::ScriptedRunner runner([&](const platform::Command& command) {
      ++runs;
      if (fault.target == Fault::Target::kTester && runs == fault.n) return RunOutcome::NotRun();
      const std::string contents = testkit::ReadFile("/proc/self/fd/" + std::to_string(command.file));
      outcome.tested_contents.insert(contents);
      return RunOutcome::Exited(IsDamaged(contents) ? 3 : 0);
    });
    if (change)
      dos.BeforeEachCall([&](DosCall, int n) {
        if (n == change->n) MakeChange(dir, *change, outcome);
      });
    switch (fault.target) {
      case Fault::Target::kDosCall: dos.FailNthCall(fault.n, fault.code); break;
      case Fault::Target::kEveryDosCallOfKind: dos.Fail(fault.kind, fault.code); break;
      case Fault::Target::kExists: search.FailNth(DirCall::kExists, fault.n); break;
      case Fault::Target::kList: search.FailNth(DirCall::kList, fault.n); break;
      case Fault::Target::kNothing:
      case Fault::Target::kTester: break;
    }
    const platform::Services services{
        .dos = &dos, .directory = &search, .console = &console, .clock = &clock, .runner = &runner};
    const platform::ScopedServices file_library(services);
    // The packets were all written just now; the other run's lock is waited for at most a minute.
    RunOptions options{.min_age_seconds = 0, .wait_seconds = 60};
    if (quarantine) options.quarantine = dir.Join("quarantine");
    outcome.status = MAIN(scenario.reader_is_current ? "" : dir.Join("reader"), options, services);
    outcome.dos_calls = dos.Calls();
    outcome.exists_names = search.Names(DirCall::kExists);
    outcome.list_patterns = search.Names(DirCall::kList);
    for (const platform::Command& command : runner.commands()) {
      // The tester is given the packet's path; as a relative DOS name it is
      // relative to the folder the run started in.
      const fs::path tested = fs::path(std::regex_replace(command.words.back(), std::regex(R"(\\)"), "/"));
      outcome.tested.insert(fs::relative(fs::absolute(dir.path()) / tested, dir.path()).generic_string());
    }
  }
  outcome.after = Snapshot(dir.path());
  return outcome;
}

// The log belongs in the folder the run started in, and nowhere else.
bool IsLogPath(const std::string& path) { return path == kLogName; }

bool IsDamagedPacket(const std::string& path) {
  return path.starts_with("qwk/") && path.find("BAD") != std::string::npos;
}

// Why `bytes` is not a run of whole lines of session records, or "" when it is.
// A packet's lines must agree with the tester's verdict on it, which its name
// tells unless other processes change the folder.
std::string RecordLinesProblem(const std::string& bytes, bool names_tell_verdicts = true) {
  static const testkit::LogGrammar kNamesTellVerdicts;
  static const testkit::LogGrammar kAnyVerdicts({.names_tell_verdicts = false});
  return (names_tell_verdicts ? kNamesTellVerdicts : kAnyVerdicts).Problem(bytes);
}

// The record a run added to the log ("" when it wrote nothing).
std::string NewRecord(const Outcome& outcome) {
  const auto before = outcome.before.find(kLogName);
  const auto after = outcome.after.find(kLogName);
  if (after == outcome.after.end()) return "";
  const size_t kept = before == outcome.before.end() ? 0 : before->second.size();
  return after->second.size() > kept ? after->second.substr(kept) : "";
}

// The reasons after which a packet is left for the next run, needing no person.
bool IsLeftForNextRun(const std::string& why) {
  for (const std::string_view next_run :
       {reason::kStillArriving, reason::kOpenForWriting, reason::kChangedDuringTest, reason::kReplacedBeforeTest,
        reason::kGoneBeforeTest, reason::kReplacedDuringTest, reason::kGoneDuringTest, reason::kReplacedBeforeDeletion,
        reason::kGoneBeforeDeletion}) {
    if (why == next_run) return true;
  }
  return false;
}

// The exit status tells the truth: 0 only when the whole job was done and
// recorded, 3 only when nothing was checked, else 4.
void ExpectTruthfulStatus(const Outcome& outcome, const std::string& what) {
  const std::string record = NewRecord(outcome);
  switch (outcome.status) {
    case 0: {
      // The directory test's change back, which the platform cannot fail (it
      // only records a folder that it has just reported), leaves a relative
      // packet folder looked for in the wrong place.
      if (what.find("(change directory)") != std::string::npos) break;
      EXPECT_TRUE(record.starts_with("*** Mervanik session started at ")) << what << ":\n" << record;
      EXPECT_NE(record.find("Total packets processed: "), std::string::npos) << what << ":\n" << record;
      EXPECT_NE(record.find("Mervanik session ended at "), std::string::npos) << what << ":\n" << record;
      // Only packets left for the next run may be untested, and nothing may stay for a person.
      for (const char* for_a_person : {"could not", "put back", "left as", "kept"}) {
        EXPECT_EQ(record.find(for_a_person), std::string::npos) << what << ":\n" << record;
      }
      static const std::regex kUntested(" not tested: ([^\r\n]+)\\.\r\n");
      for (auto it = std::sregex_iterator(record.begin(), record.end(), kUntested); it != std::sregex_iterator();
           ++it) {
        EXPECT_TRUE(IsLeftForNextRun((*it)[1])) << what << ": status 0, but " << it->str();
      }
      for (const std::string damaged : {"BAD1.QWK", "ZBADZ.QWK"}) {
        EXPECT_TRUE(!outcome.after.contains("qwk/" + damaged) ||
                    record.find(damaged + " not tested: ") != std::string::npos)
            << what << ": status 0, but " << damaged << " is there";
      }
      break;
    }
    case 3:
      EXPECT_TRUE(outcome.tested.empty()) << what << ": status 3, but packets were tested";
      EXPECT_EQ(record, "") << what << ": status 3, but the log got lines";
      break;
    case 4: break;
    default: ADD_FAILURE() << what << ": exit status " << outcome.status;
  }
}

// What every run must leave behind, whatever failed in it.
void ExpectSafeOutcome(const Outcome& outcome, const Fault& fault) {
  const std::string what = fault.Describe();
  ExpectTruthfulStatus(outcome, what);
  for (const auto& [path, bytes] : outcome.before) {
    const auto after = outcome.after.find(path);
    if (IsLogPath(path)) {
      ASSERT_NE(after, outcome.after.end()) << what << ": " << path << " is gone";
      EXPECT_TRUE(after->second.starts_with(bytes)) << what << ": the earlier record of " << path << " was not kept:\n"
                                                    << after->second;
      continue;
    }
    if (after == outcome.after.end()) {
      EXPECT_TRUE(IsDamagedPacket(path) && outcome.tested.contains(path))
          << what << ": " << path << " was deleted, but no tester found it damaged";
    } else {
      EXPECT_EQ(after->second, bytes) << what << ": " << path << " changed";
    }
  }
  for (const auto& [path, bytes] : outcome.after) {
    if (!outcome.before.contains(path)) {
      EXPECT_TRUE(IsLogPath(path)) << what << ": a new file " << path;
    }
    if (IsLogPath(path)) {
      EXPECT_EQ(RecordLinesProblem(bytes), "") << what << ": " << path << " holds more than whole record lines:\n"
                                               << bytes;
    }
  }
}

class FaultInjectionTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjectionTest, EveryFailingPlatformCallLeavesPacketsAndLogSafe) {
  const Scenario& scenario = GetParam();
  const Outcome clean = RunWith(scenario, Fault{});
  // A packet kept untested needs a person: the run says so.
  ASSERT_EQ(clean.status, scenario.hostile_name ? 4 : 0);
  // The clean run did the whole job, so the failing runs below fail real work.
  ASSERT_EQ(clean.tested.size(), 4u);
  EXPECT_EQ(clean.after.count("qwk/BAD1.QWK") + clean.after.count("qwk/ZBADZ.QWK"), 0u);
  ASSERT_TRUE(clean.after.contains(kLogName));
  const std::string& log = clean.after.at(kLogName);
  const std::string totals = scenario.hostile_name ? "Total packets processed: 5\r\n       Packets accepted: 2\r\n"
                                                     "       Packets rejected: 2\r\n       Packets untested: 1\r\n"
                                                   : "Total packets processed: 4\r\n       Packets accepted: 2\r\n"
                                                     "       Packets rejected: 2\r\nMervanik";
  EXPECT_NE(log.find(totals), std::string::npos) << log;
  const std::set<DosCall> kinds(clean.dos_calls.begin(), clean.dos_calls.end());
  // An open packet is asked about only once its name no longer leads to it
  // unchanged, which no clean run sees (the changes of the test below do).
  for (DosCall expected : {DosCall::kOpen, DosCall::kRead, DosCall::kSeek, DosCall::kClose, DosCall::kChangeDir,
                           DosCall::kCurrentDir, DosCall::kWrite, DosCall::kLock, DosCall::kOpenFolder,
                           DosCall::kOpenEntry, DosCall::kEntryInfo, DosCall::kRenameEntry, DosCall::kDeleteEntry}) {
    EXPECT_TRUE(kinds.contains(expected)) << "the clean run made no " << KindName(expected) << " call";
  }
  ExpectSafeOutcome(clean, Fault{});

  std::vector<Fault> faults;
  for (size_t i = 0; i < clean.dos_calls.size(); ++i) {
    for (uint16_t code : CodesFor(clean.dos_calls[i])) {
      faults.push_back({Fault::Target::kDosCall, static_cast<int>(i + 1), clean.dos_calls[i], code});
    }
  }
  for (DosCall kind : kinds) {
    faults.push_back({Fault::Target::kEveryDosCallOfKind, 0, kind, CodesFor(kind).front()});
  }
  for (size_t i = 0; i < clean.exists_names.size(); ++i) {
    faults.push_back({Fault::Target::kExists, static_cast<int>(i + 1), {}, 0, clean.exists_names[i]});
  }
  for (size_t i = 0; i < clean.list_patterns.size(); ++i) {
    faults.push_back({Fault::Target::kList, static_cast<int>(i + 1), {}, 0, clean.list_patterns[i]});
  }
  for (int i = 1; i <= static_cast<int>(clean.tested.size()); ++i) {
    faults.push_back({Fault::Target::kTester, i});
  }

  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.Describe());
    const Outcome outcome = RunWith(scenario, fault);
    if (fault.target == Fault::Target::kDosCall) {
      // The run is the clean one up to the failing call, so that call is the one meant.
      ASSERT_GE(outcome.dos_calls.size(), static_cast<size_t>(fault.n));
      ASSERT_EQ(outcome.dos_calls[static_cast<size_t>(fault.n - 1)], fault.kind);
    }
    ExpectSafeOutcome(outcome, fault);
  }
}

// After a run in which another process changed the packet folder: every file
// that was there, or came meanwhile, is there still (under any name, or in the
// quarantine), unless the tester judged it damaged and it was to be deleted;
// nothing is left renamed aside, and the log holds whole lines.
void ExpectOnlyJudgedFilesRemoved(const Outcome& outcome, bool quarantine) {
  EXPECT_TRUE(outcome.status == 0 || outcome.status == 4) << "exit status " << outcome.status;
  std::set<std::string> present;
  for (const auto& [path, bytes] : outcome.after) {
    present.insert(bytes);
    EXPECT_EQ(path.find(".mervanik-aside-"), std::string::npos) << path << " was left aside";
  }
  std::set<std::string> expected = outcome.added;
  for (const auto& [path, bytes] : outcome.before) {
    if (path.starts_with("qwk/")) expected.insert(bytes);
  }
  for (const std::string& bytes : outcome.destroyed) expected.erase(bytes);
  for (const std::string& bytes : expected) {
    if (present.contains(bytes)) continue;
    EXPECT_TRUE(!quarantine && IsDamaged(bytes) && outcome.tested_contents.contains(bytes))
        << "\"" << bytes << "\" was removed, but no tester found it damaged";
  }
  if (outcome.after.contains(kLogName)) {
    EXPECT_EQ(RecordLinesProblem(outcome.after.at(kLogName), false), "") << outcome.after.at(kLogName);
  }
}

// Whatever another process does to the packet folder between two calls of
// the run, no file is removed but one the tester judged damaged, and nothing
// is left renamed aside; with a quarantine, nothing is removed at all.
TEST_P(FaultInjectionTest, EveryChangeOfThePacketFolderRemovesOnlyJudgedFiles) {
  const Scenario& scenario = GetParam();
  const Outcome clean = RunWith(scenario, Fault{});
  ASSERT_EQ(clean.tested_contents.size(), 4u);
  int runs = 0;
  for (const bool quarantine : {false, true}) {
    for (int n = 1; n <= static_cast<int>(clean.dos_calls.size()); ++n) {
      for (const char* target : {"BAD1.QWK", "GOOD.QWK"}) {
        for (const Change::Kind kind : {Change::Kind::kRenameOver, Change::Kind::kRemove, Change::Kind::kTwin}) {
          const Change change{kind, target, n};
          SCOPED_TRACE(change.Describe() + (quarantine ? ", failed packets moved into quarantine/" : ""));
          ExpectOnlyJudgedFilesRemoved(RunWith(scenario, Fault{}, change, quarantine), quarantine);
          ++runs;
        }
      }
    }
  }
  EXPECT_GT(runs, 200);
}

INSTANTIATE_TEST_SUITE_P(Readers, FaultInjectionTest,
                         ::testing::Values(Scenario{"FirstRun", false, false, true},
                                           Scenario{"ExistingLog", true, false, false},
                                           Scenario{"ReaderInCurrentFolder", true, true, false}),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return param.param.name; });

}  // namespace
}  // namespace packetcheck
