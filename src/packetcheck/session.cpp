#include "packetcheck/session.h"

#include <vector>

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "filelib/isdir.h"
#include "filelib/line_reader.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/packet_directory.h"
#include "packetcheck/packet_folder.h"
#include "packetcheck/packet_removal.h"
#include "packetcheck/process_qwk.h"
#include "packetcheck/session_log.h"
#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/standard_streams.h"

namespace packetcheck {
namespace {

constexpr const char* kConfigName = "SET1.QZ";

struct Counts {
  long accepted = 0;
  long rejected = 0;
  long untested = 0;
  long untested_for_a_person = 0;  // untested, and not to be left for the next run
  long not_removed = 0;            // rejected, but neither deleted nor moved
};

// Each line of the session record carries its own moment, time read first.
std::string StartedNow() {
  const platform::TimeOfDay time = platform::TheClock().Now();
  return SessionStartedLine(time, platform::TheClock().Today());
}

std::string EndedNow() {
  const platform::TimeOfDay time = platform::TheClock().Now();
  return SessionEndedLine(time, platform::TheClock().Today());
}

// The packet directory as the reader's configuration names it on line 2;
// empty when the file has no second line.
std::string ReadPacketDirectory(int16_t handle) {
  filelib::FREADLINE(handle);
  return PacketDirectory(filelib::FREADLINE(handle));
}

void WriteTotals(SessionLog& log, long processed, const Counts& counts) {
  log.Write(TotalLine("Total packets processed", processed));
  log.Write(TotalLine("       Packets accepted", counts.accepted));
  log.Write(TotalLine("       Packets rejected", counts.rejected));
  if (counts.untested > 0) log.Write(TotalLine("       Packets untested", counts.untested));
}

std::string Packets(long count) { return std::to_string(count) + (count == 1 ? " packet" : " packets"); }

// What the operator must look at after a finished run; empty when nothing.
// `attention` holds what became of files that did not stay or go as they should.
std::string Problems(const Counts& counts, const std::vector<std::string>& attention, const SessionLog& log,
                     const Disposal& disposal) {
  std::string text;
  auto add = [&text](const std::string& problem) { text += (text.empty() ? "" : "; ") + problem; };
  if (counts.untested_for_a_person > 0) add(Packets(counts.untested_for_a_person) + " left untested");
  if (counts.not_removed > 0) {
    add(Packets(counts.not_removed) + " failed but could not be " +
        (disposal.kind == Disposal::Kind::kMove ? "moved" : "deleted"));
  }
  for (const std::string& note : attention) add(note);
  if (!log.Problem().empty()) add(log.Problem());
  return text;
}

// Files that an earlier run renamed aside and, killed at that moment or
// unable to put them back, never deleted or put back: a person decides what
// becomes of them.
std::vector<std::string> LeftAsideEarlier(const std::string& packet_dir) {
  std::vector<std::string> notes;
  const platform::Listing aside =
      platform::Directory().List(packet_dir + kAsidePrefix + "*", platform::kWithHiddenFiles);
  for (const platform::DirEntry& entry : aside.entries) {
    notes.push_back(packet_dir + entry.name + " was left aside by an earlier run: rename it back, or remove it");
  }
  return notes;
}

LockWait LockWaitFor(const RunOptions& options) {
  if (options.wait_seconds) return {options.wait_seconds};
  if (platform::StandardOutputIsTerminal()) return {};
  return {kUnattendedWaitSeconds};
}

// An early end: the console's message, and the reason on standard error.
int NothingChecked(const std::string& message, const std::string& reason) {
  platform::TheConsole().ShowLine(message);
  platform::SayOnStandardError(reason + "; nothing was checked");
  return kStatusNothingChecked;
}

Disposal DisposalFor(const RunOptions& options) {
  Disposal disposal;
  if (options.quarantine) disposal.folder = *options.quarantine;
  if (options.dry_run) {
    disposal.kind = Disposal::Kind::kKeep;
  } else if (options.quarantine) {
    disposal.kind = Disposal::Kind::kMove;
  }
  return disposal;
}

}  // namespace

int MAIN(const std::string& config_dir_argument, const RunOptions& options) {
  platform::RunningProcedure running("MAIN");
  platform::Console& console = platform::TheConsole();
  console.SetQuiet(options.quiet);
  const Disposal disposal = DisposalFor(options);
  // A quarantine that is not there would turn every failed packet into one
  // that could not be moved: refused before anything is looked at.
  if (options.quarantine && !filelib::ISDIR(options.quarantine->c_str())) {
    platform::SayOnStandardError("--quarantine " + *options.quarantine + ": no such folder");
    return kStatusUsage;
  }

  console.Clear();
  console.MoveTo(0, 0);
  console.MoveTo(1, 0);
  console.ShowLine(kVersionLine);
  console.ShowLine(kPurposeLine);
  console.HideCursor();

  // Where the log goes is fixed now, before any change of directory.
  const std::string log_name = SessionLog::NameInCurrentDirectory();

  std::string config_dir = config_dir_argument;
  if (!config_dir.empty() && config_dir.back() != '\\') config_dir += '\\';
  const std::string config_path = config_dir + kConfigName;

  if (!platform::Directory().Exists(config_path)) {
    return NothingChecked("Unable to locate LOMBRAY configuration file", config_path + ": not found");
  }
  int16_t handle = filelib::FOPEN(config_path.c_str());
  // The reader's settings are only ever read: where writing is refused (a
  // read-only file or file system, another user's file), reading will do.
  if (handle < 0 && (filelib::FERRCODE() == platform::dos_error::kAccessDenied ||
                     filelib::FERRCODE() == platform::dos_error::kWriteProtected)) {
    handle = filelib::FOPEN(config_path.c_str(), 0);
  }
  if (handle < 0) {
    return NothingChecked("Unable to read LOMBRAY configuration file",
                          config_path + ": cannot be opened (" + platform::DescribeCode(filelib::FERRCODE()) + ")");
  }
  const std::string packet_dir = ReadPacketDirectory(handle);
  filelib::FCLOSE(handle);

  if (!filelib::ISDIR(TestedDirectory(packet_dir).c_str())) {
    return NothingChecked("Directory " + packet_dir + " does not exist",
                          packet_dir.empty() ? config_path + " names no packet directory"
                                             : "packet directory " + packet_dir + " does not exist");
  }

  const LockWait lock_wait = LockWaitFor(options);
  SessionLog log = options.dry_run ? SessionLog::None() : SessionLog::OpenForRun(log_name, lock_wait);
  if (log.GaveUpWaiting()) {
    return NothingChecked("Another run is still using MERVA.LOG",
                          std::string("MERVA.LOG: another run still held it after ") +
                              std::to_string(lock_wait.limit_seconds.value_or(0)) + " s");
  }

  // Listed while the log is held, so that the record tells of this listing.
  const PacketFolder folder(packet_dir);
  const platform::Listing listing = folder.ok() ? platform::Directory().List(packet_dir + "*.qwk")
                                                : platform::Listing{{}, folder.error()};
  if (!listing.ok()) {
    log.Close();
    return NothingChecked("Directory " + packet_dir + " cannot be read",
                          "packet directory " + packet_dir + " cannot be listed (" +
                              platform::DescribeCode(listing.error) + ")");
  }
  const std::vector<platform::DirEntry>& packets = listing.entries;
  std::vector<std::string> attention = LeftAsideEarlier(packet_dir);
  log.Write(StartedNow());
  console.MoveTo(4, 0);

  const CheckRules rules{disposal, options.min_age_seconds};
  Counts counts;
  std::vector<std::string> would_go;  // a dry run's failed packets
  for (const platform::DirEntry& packet : packets) {
    PacketResult result = PROCESSQWK(packet, log, folder, rules);
    switch (result.verdict) {
      case Verdict::kPassed: ++counts.accepted; break;
      case Verdict::kFailed:
        ++counts.rejected;
        would_go.push_back(packet.name);
        break;
      case Verdict::kFailedKept:
        ++counts.rejected;
        ++counts.not_removed;
        break;
      case Verdict::kNotTested:
        ++counts.untested;
        ++counts.untested_for_a_person;
        break;
      case Verdict::kLeftForNextRun: ++counts.untested; break;
    }
    if (!result.attention.empty()) attention.push_back(std::move(result.attention));
  }
  if (packets.empty()) log.Write(NoPacketsLine());

  WriteTotals(log, static_cast<long>(packets.size()), counts);
  log.Write(EndedNow());
  log.Close();

  console.ShowLine("");
  console.ShowLine("Mervanik processing completed.");
  console.ShowCursor();

  // A terminal shows no verdicts: a dry run then prints what it would have done.
  if (options.dry_run && !console.ShowsVerdicts()) {
    for (const std::string& name : would_go) {
      platform::SayOnStandardOutput(packet_dir + name + (disposal.folder.empty()
                                                             ? " would be deleted"
                                                             : " would be moved to " + disposal.folder));
    }
  }
  const std::string problems = Problems(counts, attention, log, disposal);
  if (problems.empty()) return kStatusDone;
  platform::SayOnStandardError(problems);
  return kStatusNeedsAPerson;
}

}  // namespace packetcheck
