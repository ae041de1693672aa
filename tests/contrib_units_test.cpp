// The examples in contrib/: the systemd units, system-wide and per-user, load
// without a complaint from systemd's own checker; the system service's sandbox,
// made for real in a private mount namespace, lets a run check the packets;
// and the logrotate file rotates a log that the next run then starts afresh.
// Each runs the built program where the example names the installed one.

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
namespace fs = std::filesystem;

const std::string kContrib = MERVANIK_SOURCE_DIR "/contrib/";
// Where the examples' units start the program: the package's place.
const std::string kInstalled = "ExecStart=/usr/bin/mervanik ";
// The home of the examples' user.
const std::string kHome = "/home/ann";

// The unit's text with its program replaced by the built one.
std::string WithBuiltProgram(const std::string& unit_file) {
  std::string unit = ReadFile(kContrib + unit_file);
  const size_t at = unit.find(kInstalled);
  EXPECT_NE(at, std::string::npos) << unit_file << ":\n" << unit;
  if (at != std::string::npos) unit.replace(at, kInstalled.size(), std::string("ExecStart=") + MERVANIK_BINARY + " ");
  return unit;
}

// The settings of a unit's file: each key's values, in order.
std::multimap<std::string, std::string> Settings(const std::string& unit) {
  std::multimap<std::string, std::string> settings;
  std::istringstream lines(unit);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) continue;
    settings.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return settings;
}

std::string Only(const std::multimap<std::string, std::string>& settings, const std::string& key) {
  EXPECT_EQ(settings.count(key), 1u) << key;
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Two packets that arrived long ago (a service's run judges only those): one
// sound, one damaged.
void ArrivedPackets(const std::string& folder) {
  const testkit::ZipForm form(testkit::ZipMethod::kDeflated, testkit::MadeBy::kMsDos);
  const std::string sound = testkit::BuildZip(testkit::QwkMembers({}), form);
  fs::create_directories(folder);
  for (const auto& [name, bytes] :
       {std::pair{"SOUND.QWK", sound}, std::pair{"DAMAGED.QWK", testkit::DamageMemberData(sound)}}) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
}

TEST(ContribUnitsTest, SystemdAcceptsTheSystemAndTheUserUnits) {
  if (!testkit::Installed("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is not installed; the units cannot be checked here";
  for (const std::string folder : {"", "user/"}) {
    SCOPED_TRACE(folder.empty() ? "system units" : "user units");
    const std::string timer = ReadFile(kContrib + folder + "mervanik.timer");
    ASSERT_FALSE(timer.empty());
    TempDir dir;
    std::vector<std::string> args = {"verify", "--man=no",
                                     dir.Write("mervanik.service", WithBuiltProgram(folder + "mervanik.service")),
                                     dir.Write("mervanik.timer", timer)};
    // The user manager's checker needs a runtime folder of its own.
    std::vector<std::string> env;
    if (!folder.empty()) {
      args.insert(args.begin(), "--user");
      env.push_back("XDG_RUNTIME_DIR=" + dir.MakeDir("runtime"));
    }
    args.insert(args.begin(), "systemd-analyze");
    const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/env", args, env, ""});
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
  }
}

// The system service's sandbox, made as systemd makes it but without systemd,
// in a private mount namespace: the whole file system read-only
// (ProtectSystem=strict), the home folders too (ProtectHome=read-only), but
// for the folders of ReadWritePaths=, bound writable again. The run starts in
// WorkingDirectory= with ExecStart='s words, the examples' /home/ann being a
// temporary folder here, and must check both packets with status 0: read the
// reader's SET1.QZ on its read-only mount, delete the damaged packet, write
// MERVA.LOG. Root, which the run is here, ignores permission bits but not a
// read-only mount. (PrivateTmp= is left out: only a packet handed to unzip
// needs /tmp.)
TEST(ContribUnitsTest, ServiceSandboxLetsTheRunCheckThePackets) {
  const std::multimap<std::string, std::string> unit = Settings(ReadFile(kContrib + "mervanik.service"));
  ASSERT_EQ(Only(unit, "ProtectSystem"), "strict");
  ASSERT_EQ(Only(unit, "ProtectHome"), "read-only");
  TempDir dir;
  const std::string home = dir.MakeDir("home/ann");
  const auto here = [&](const std::string& path) {
    EXPECT_TRUE(path.starts_with(kHome + "/")) << path;
    return home + path.substr(kHome.size());
  };
  const std::string log_folder = here(Only(unit, "WorkingDirectory"));
  const std::vector<std::string> exec = Words(Only(unit, "ExecStart"));
  ASSERT_EQ(exec.size(), 2u) << "the program and the reader's folder";
  const std::string reader = here(exec[1]);
  // The writable folders: the log's, and the packets', which SET1.QZ names.
  std::vector<std::string> writable;
  for (const std::string& path : Words(Only(unit, "ReadWritePaths"))) writable.push_back(here(path));
  ASSERT_EQ(writable.size(), 2u);
  ASSERT_NE(std::find(writable.begin(), writable.end(), log_folder), writable.end()) << log_folder;
  const std::string packets = writable[0] == log_folder ? writable[1] : writable[0];
  fs::create_directories(log_folder);
  fs::create_directories(reader);
  std::ofstream(reader + "/SET1.QZ", std::ios::binary) << "LOMBRAY reader settings\r\n" << packets << "/\r\n";
  ArrivedPackets(packets);

  // Status 98: the sandbox cannot be made here; 99: the reader's folder is
  // writable in it after all.
  std::string script =
      "set -e; fail() { exit 98; }; mount -o remount,bind,ro / || fail; "
      "mount --bind \"$1\" \"$1\" || fail; mount -o remount,bind,ro \"$1\" || fail; "
      "for w in \"$2\" \"$3\"; do mount --bind \"$w\" \"$w\" || fail; "
      "mount -o remount,bind,rw \"$w\" || fail; done; "
      "if ( : >>\"$4/SET1.QZ\" ) 2>/dev/null; then exit 99; fi; "
      "cd \"$5\"; shift 5; exec \"$@\"";
  const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/unshare",
                                                 {"-m", "/bin/sh", "-c", script, "sh", dir.Join("home"), writable[0],
                                                  writable[1], reader, log_folder, MERVANIK_BINARY, reader},
                                                 {"MERVANIK_TESTER"},
                                                 ""});
  if (run.status.ExitedWith(98) || (run.status.ExitedWith(1) && run.out.empty())) {
    GTEST_SKIP() << "no read-only mounts in a private mount namespace here (root needed): " << run.err;
  }
  ASSERT_FALSE(run.status.ExitedWith(99)) << "the reader's folder is writable in the sandbox";
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << "\n" << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Processing DAMAGED.QWK... failed, deleted\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Processing SOUND.QWK... OK\n"), std::string::npos) << run.out;
  EXPECT_TRUE(FileExists(packets + "/SOUND.QWK"));
  EXPECT_FALSE(FileExists(packets + "/DAMAGED.QWK"));
  const std::string log = ReadFile(log_folder + "/MERVA.LOG");
  EXPECT_NE(log.find("SOUND.QWK OK.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DAMAGED.QWK failed integrity check.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Total packets processed: 2\r\n"), std::string::npos) << log;
}

// Plain rotation, as the logrotate example does it: after each rotation the
// next run starts a new MERVA.LOG, and the rotated logs keep their records
// whole (the newest one uncompressed until the next rotation).
TEST(ContribUnitsTest, LogrotateExampleRotatesALogThatTheNextRunStartsAfresh) {
  if (!testkit::Installed("logrotate")) GTEST_SKIP() << "logrotate is not installed; the example cannot be tried here";
  TempDir dir;
  const std::string log_folder = dir.MakeDir("home/ann/qwk-log");
  dir.Write("home/ann/reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir.Join("home/ann/qwk/") + "\r\n");
  ArrivedPackets(dir.Join("home/ann/qwk"));
  // Acting as the folder's owner, as the example's "su" line has it.
  std::string config = ReadFile(kContrib + "mervanik.logrotate");
  for (size_t at = config.find(kHome + "/"); at != std::string::npos; at = config.find(kHome + "/", at + 1)) {
    config.replace(at, kHome.size(), dir.Join("home/ann"));
    at += dir.Join("home/ann").size();
  }
  const std::string owner = std::string("su ") + getpwuid(geteuid())->pw_name + " " + getgrgid(getegid())->gr_name;
  ASSERT_NE(config.find("su ann ann"), std::string::npos) << config;
  config.replace(config.find("su ann ann"), std::string("su ann ann").size(), owner);
  const std::string config_file = dir.Write("logrotate.conf", config);
  const auto run = [&] {
    const PlainRun mervanik = RunWithoutTerminal(
        Launch{MERVANIK_BINARY, {"-q", dir.Join("home/ann/reader")}, {"MERVANIK_TESTER"}, log_folder});
    EXPECT_TRUE(mervanik.status.ExitedWith(0)) << mervanik.status.ToString() << mervanik.err;
  };
  const auto rotate = [&] {
    const PlainRun logrotate = RunWithoutTerminal(
        Launch{"/usr/bin/env", {"logrotate", "--force", "--state", dir.Join("state"), config_file}, {}, ""});
    EXPECT_TRUE(logrotate.status.ExitedWith(0)) << logrotate.status.ToString() << logrotate.err;
  };
  const auto records = [](const std::string& log) {
    size_t count = 0;
    for (size_t at = log.find("*** Mervanik session started"); at != std::string::npos;
         at = log.find("*** Mervanik session started", at + 1)) {
      ++count;
    }
    return count;
  };

  run();
  rotate();
  EXPECT_FALSE(FileExists(log_folder + "/MERVA.LOG")) << "nocreate: the next run makes it";
  const std::string first = ReadFile(log_folder + "/MERVA.LOG.1");
  EXPECT_EQ(records(first), 1u) << first;
  run();
  EXPECT_EQ(records(ReadFile(log_folder + "/MERVA.LOG")), 1u);
  rotate();
  EXPECT_EQ(ReadFile(log_folder + "/MERVA.LOG.2.gz").substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(records(ReadFile(log_folder + "/MERVA.LOG.1")), 1u);
  run();
  EXPECT_EQ(records(ReadFile(log_folder + "/MERVA.LOG")), 1u);
}

}  // namespace
