#include "packetcheck/process_qwk.h"

#include <string>

#include "filelib/file_handles.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/quarantine.h"
#include "platform/services.h"

namespace packetcheck {
namespace {

// The packet is kept untested: logged, and shown as needing a person.
Verdict NotTested(const std::string& name, SessionLog& log) {
  log.Write(NotTestedLine(name));
  platform::TheConsole().ShowVerdict("not tested, kept", true);
  return Verdict::kNotTested;
}

// What became of a failed packet: whether it is gone from the packet folder,
// and the third line of its log lines (none in a dry run).
struct Disposed {
  bool gone = false;
  std::string third_line;
};

// Deletes or moves a failed packet as `disposal` says, and shows its verdict.
Disposed Dispose(const platform::DirEntry& entry, const std::string& packet_path, const Disposal& disposal) {
  platform::Console& console = platform::TheConsole();
  switch (disposal.kind) {
    case Disposal::Kind::kKeep:
      console.ShowVerdict(disposal.folder.empty() ? "failed, would be deleted"
                                                  : "failed, would be moved to " + disposal.folder,
                          true);
      return {true, ""};
    case Disposal::Kind::kMove: {
      const bool moved = MoveIntoFolder(packet_path, entry.name, disposal.folder);
      console.ShowVerdict(moved ? "failed, moved to " + disposal.folder : "failed, could not be moved", true);
      return {moved, MoveLine(moved, disposal.folder)};
    }
    case Disposal::Kind::kDelete:
      break;
  }
  const bool deleted = filelib::FERASE(packet_path.c_str());
  console.ShowVerdict(deleted ? "failed, deleted" : "failed, could not be deleted", true);
  return {deleted, DeletionLine(deleted)};
}

}  // namespace

Verdict PROCESSQWK(const platform::DirEntry& entry, SessionLog& log, const std::string& packet_dir,
                   const Disposal& disposal) {
  platform::RunningProcedure running("PROCESSQWK");
  const std::string packet_path = packet_dir + entry.name;
  const platform::Command command{{"pkunzip", "/t", packet_path}, /*output_to_null=*/true};

  platform::TheConsole().ShowPacketLine("Processing " + entry.name + "...");
  // A name that no DOS name can express would reach another file through the
  // packet path: such a packet is never tested or deleted, only kept.
  if (!entry.nameable) return NotTested(entry.name, log);
  platform::OVERLAY(command);
  const int exit_code = platform::O_ERRLEVEL();

  // A tester that never ran to an exit status has said nothing about the
  // packet: it is neither good nor bad, and it is kept.
  if (!platform::O_RAN()) return NotTested(entry.name, log);
  if (exit_code != 0) {
    // The packet goes first and its lines follow, so that a failed line in
    // the log always tells of a packet that was dealt with.
    const Disposed disposed = Dispose(entry, packet_path, disposal);
    log.Write(FailedLine(entry.name));
    log.Write(ErrorCodeLine(exit_code));
    if (!disposed.third_line.empty()) log.Write(disposed.third_line);
    return disposed.gone ? Verdict::kFailed : Verdict::kFailedKept;
  }
  log.Write(PassedLine(entry.name));
  platform::TheConsole().ShowVerdict("OK", false);
  return Verdict::kPassed;
}

}  // namespace packetcheck
