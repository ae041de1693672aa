#include "packetcheck/session.h"

#include <utility>
#include <vector>

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "filelib/isdir.h"
#include "filelib/line_reader.h"
#include "filelib/owned_handle.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/packet_directory.h"
#include "packetcheck/packet_folder.h"
#include "packetcheck/packet_removal.h"
#include "packetcheck/process_qwk.h"
#include "packetcheck/progress.h"
#include "packetcheck/run_counts.h"
#include "packetcheck/session_log.h"
#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/services.h"
#include "platform/standard_streams.h"

namespace packetcheck {
namespace {

constexpr const char* kConfigName = "SET1.QZ";

// Each line of the session record carries its own moment, time read first.
std::string StartedNow(platform::Clock& clock) {
  const platform::TimeOfDay time = clock.Now();
  return SessionStartedLine(time, clock.Today());
}

std::string EndedNow(platform::Clock& clock) {
  const platform::TimeOfDay time = clock.Now();
  return SessionEndedLine(time, clock.Today());
}

// The packet directory as the reader's configuration names it on line 2;
// empty when the file has no second line.
std::string ReadPacketDirectory(int16_t handle) {
  filelib::FREADLINE(handle);
  return PacketDirectory(filelib::FREADLINE(handle));
}

void WriteTotals(SessionLog& log, const RunCounts& counts) {
  log.Write(TotalLine("Total packets processed", counts.processed()));
  log.Write(TotalLine("       Packets accepted", counts.accepted()));
  log.Write(TotalLine("       Packets rejected", counts.rejected()));
  if (counts.untested() > 0) log.Write(TotalLine("       Packets untested", counts.untested()));
}

// What the operator must look at after a finished run; empty when nothing.
// `attention` holds what became of files that did not stay or go as they should.
std::string Problems(const RunCounts& counts, const std::vector<std::string>& attention, const SessionLog& log,
                     const Disposal& disposal) {
  std::string text = counts.Problems(disposal);
  auto add = [&text](const std::string& problem) { text += (text.empty() ? "" : "; ") + problem; };
  for (const std::string& note : attention) add(note);
  if (!log.Problem().empty()) add(log.Problem());
  return text;
}

// Files that an earlier run renamed aside and, killed at that moment or
// unable to put them back, never deleted or put back: a person decides what
// becomes of them.
std::vector<std::string> LeftAsideEarlier(platform::DirectorySearch& search, const std::string& packet_dir) {
  std::vector<std::string> notes;
  const platform::Listing aside = search.List(packet_dir + kAsidePrefix + "*", platform::kWithHiddenFiles);
  for (const platform::DirEntry& entry : aside.entries) {
    notes.push_back(platform::HostPathOf(packet_dir + entry.name) +
                    " was left aside by an earlier run: rename it back, or remove it");
  }
  return notes;
}

LockWait LockWaitFor(const RunOptions& options) {
  if (options.wait_seconds) return {options.wait_seconds};
  if (platform::StandardOutputIsTerminal()) return {};
  return {kUnattendedWaitSeconds};
}

// An early end: the console's message, and the reason on standard error.
int NothingChecked(Progress& progress, const std::string& message, const std::string& reason) {
  progress.Line(message);
  platform::SayOnStandardError(reason + "; nothing was checked");
  return kStatusNothingChecked;
}

// `quarantine`: the DOS name of the quarantine folder, when there is one.
Disposal DisposalFor(const RunOptions& options, const std::optional<std::string>& quarantine) {
  Disposal disposal;
  if (quarantine) {
    disposal.folder = *quarantine;
    disposal.shown_folder = *options.quarantine;
  }
  if (options.dry_run) {
    disposal.kind = Disposal::Kind::kKeep;
  } else if (quarantine) {
    disposal.kind = Disposal::Kind::kMove;
  }
  return disposal;
}

// A usage error found once the command line has been read.
int UsageError(const std::string& reason) {
  platform::SayOnStandardError(reason);
  return kStatusUsage;
}

// Whether the DOS name leads to a folder, blanks and all (the directory test
// of line 2 reads a path only up to its first blank).
bool FolderExists(platform::DosServices& dos, const std::string& dos_name) {
  const platform::DosResult opened = dos.OpenFolder(dos_name);
  const filelib::OwnedHandle folder(opened.ok() ? static_cast<int16_t>(opened.value) : int16_t{-1});
  return opened.ok();
}

// Whether the two DOS folder names lead to one folder, however spelled.
bool SameFolder(platform::DosServices& dos, const std::string& one, const std::string& other) {
  const platform::DosResult a = dos.OpenFolder(one);
  const platform::DosResult b = dos.OpenFolder(other);
  const filelib::OwnedHandle a_handle(a.ok() ? static_cast<int16_t>(a.value) : int16_t{-1});
  const filelib::OwnedHandle b_handle(b.ok() ? static_cast<int16_t>(b.value) : int16_t{-1});
  platform::FileInfo a_info;
  platform::FileInfo b_info;
  return a.ok() && b.ok() && dos.HandleInfo(a_handle.get(), a_info).ok() &&
         dos.HandleInfo(b_handle.get(), b_info).ok() && a_info.SameFile(b_info);
}

}  // namespace

int MAIN(const std::string& config_dir_argument, const RunOptions& options, const platform::Services& services) {
  platform::RunningProcedure running("MAIN");
  platform::Console& console = *services.console;
  platform::DosServices& dos = *services.dos;
  platform::DirectorySearch& search = *services.directory;
  platform::Clock& clock = *services.clock;
  // Quiet is for runs without a terminal: only those write plain lines.
  Progress progress(console, options.quiet && !platform::StandardOutputIsTerminal());
  // A quarantine that is not there would turn every failed packet into one
  // that could not be moved: refused before anything is looked at.
  std::optional<std::string> quarantine;
  if (options.quarantine) {
    quarantine = platform::DosNameOfHostPath(*options.quarantine, true);
    if (!quarantine || !FolderExists(dos, *quarantine)) {
      return UsageError("--quarantine " + *options.quarantine + ": no such folder");
    }
  }
  const Disposal disposal = DisposalFor(options, quarantine);

  console.Clear();
  console.MoveTo(0, 0);
  console.MoveTo(1, 0);
  progress.Line(kVersionLine);
  progress.Line(kPurposeLine);
  console.HideCursor();

  // Where the log goes is fixed now, before any change of directory.
  const std::string log_name = SessionLog::NameInCurrentDirectory(dos);

  std::string config_dir = config_dir_argument;
  if (!config_dir.empty() && config_dir.back() != '\\') config_dir += '\\';
  const std::string config_path = config_dir + kConfigName;

  std::string packet_dir;
  if (options.packets) {
    // A host path, blanks and all: its DOS name leads back to exactly that folder.
    const std::optional<std::string> named = platform::DosNameOfHostPath(*options.packets, true);
    if (!named) {
      return NothingChecked(progress, "Directory " + *options.packets + " does not exist",
                            "packet folder " + *options.packets +
                                " cannot be named as a DOS path (it lies on no mapped drive, or a name in it holds "
                                "a backslash)");
    }
    packet_dir = *named;
  } else {
    if (!search.Exists(config_path)) {
      return NothingChecked(progress, "Unable to locate LOMBRAY configuration file",
                            platform::HostPathOf(config_path) + ": not found");
    }
    int16_t handle = filelib::FOPEN(config_path.c_str());
    // The reader's settings are only ever read: where writing is refused (a
    // read-only file or file system, another user's file), reading will do.
    if (handle < 0 && (filelib::FERRCODE() == platform::dos_error::kAccessDenied ||
                       filelib::FERRCODE() == platform::dos_error::kWriteProtected)) {
      handle = filelib::FOPEN(config_path.c_str(), 0);
    }
    if (handle < 0) {
      return NothingChecked(progress, "Unable to read LOMBRAY configuration file",
                            platform::HostPathOf(config_path) + ": cannot be opened (" +
                                platform::DescribeCode(filelib::FERRCODE()) + ")");
    }
    packet_dir = ReadPacketDirectory(handle);
    filelib::FCLOSE(handle);
  }

  const bool exists =
      options.packets ? FolderExists(dos, packet_dir) : filelib::ISDIR(TestedDirectory(packet_dir).c_str());
  if (!exists) {
    return NothingChecked(progress, "Directory " + packet_dir + " does not exist",
                          packet_dir.empty()
                              ? platform::HostPathOf(config_path) + " names no packet directory"
                              : "packet directory " + platform::HostPathOf(packet_dir) + " does not exist");
  }
  // Failed packets "moved" within their own folder would stay among the packets.
  if (quarantine && SameFolder(dos, *quarantine, packet_dir)) {
    return UsageError("--quarantine " + *options.quarantine + ": is the packet folder itself");
  }

  const LockWait lock_wait = LockWaitFor(options);
  SessionLog log = options.dry_run ? SessionLog::None() : SessionLog::OpenForRun(log_name, lock_wait, progress, clock);
  if (log.GaveUpWaiting()) {
    return NothingChecked(progress, "Another run is still using MERVA.LOG",
                          std::string("MERVA.LOG: another run still held it after ") +
                              std::to_string(lock_wait.limit_seconds.value_or(0)) + " s");
  }

  // Listed while the log is held, so that the record tells of this listing.
  const PacketFolder folder(dos, packet_dir);
  const platform::Listing listing =
      folder.ok() ? search.List(packet_dir + "*.qwk") : platform::Listing{{}, folder.error()};
  if (!listing.ok()) {
    log.Close();
    return NothingChecked(progress, "Directory " + packet_dir + " cannot be read",
                          "packet directory " + platform::HostPathOf(packet_dir) + " cannot be listed (" +
                              platform::DescribeCode(listing.error) + ")");
  }
  const std::vector<platform::DirEntry>& packets = listing.entries;
  std::vector<std::string> attention = LeftAsideEarlier(search, packet_dir);
  log.Write(StartedNow(clock));
  console.MoveTo(4, 0);

  const CheckRules rules{disposal, options.min_age_seconds, options.kept_for_a_person};
  ExpectTests(packets, folder, *services.runner);
  RunCounts counts;
  for (const platform::DirEntry& packet : packets) {
    PacketResult result = PROCESSQWK(packet, log, folder, progress, rules, services);
    counts.Add(result);
    if (!result.attention.empty()) attention.push_back(std::move(result.attention));
  }
  if (packets.empty()) log.Write(NoPacketsLine());

  WriteTotals(log, counts);
  log.Write(EndedNow(clock));
  log.Close();

  const std::string problems = Problems(counts, attention, log, disposal);
  progress.Line("");
  progress.Line("Mervanik processing completed.");
  progress.Summary(counts.Summary(disposal), !problems.empty());
  console.ShowCursor();

  if (problems.empty()) return kStatusDone;
  platform::SayOnStandardError(problems);
  return kStatusNeedsAPerson;
}

}  // namespace packetcheck
