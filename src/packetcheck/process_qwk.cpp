#include "packetcheck/process_qwk.h"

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

// Deletes or moves a failed packet as `disposal` says, logs its third line,
// and answers whether the packet is gone from the packet folder.
bool Dispose(const platform::DirEntry& entry, const std::string& packet_path, const Disposal& disposal,
             SessionLog& log) {
  platform::Console& console = platform::TheConsole();
  switch (disposal.kind) {
    case Disposal::Kind::kKeep:
      console.ShowVerdict(disposal.folder.empty() ? "failed, would be deleted"
                                                  : "failed, would be moved to " + disposal.folder,
                          true);
      return true;
    case Disposal::Kind::kMove: {
      const bool moved = MoveIntoFolder(packet_path, entry.name, disposal.folder);
      log.Write(MoveLine(moved, disposal.folder));
      console.ShowVerdict(moved ? "failed, moved to " + disposal.folder : "failed, could not be moved", true);
      return moved;
    }
    case Disposal::Kind::kDelete:
      break;
  }
  const bool deleted = filelib::FERASE(packet_path.c_str());
  log.Write(DeletionLine(deleted));
  console.ShowVerdict(deleted ? "failed, deleted" : "failed, could not be deleted", true);
  return deleted;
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
    log.Write(FailedLine(entry.name));
    log.Write(ErrorCodeLine(exit_code));
    return Dispose(entry, packet_path, disposal, log) ? Verdict::kFailed : Verdict::kFailedKept;
  }
  log.Write(PassedLine(entry.name));
  platform::TheConsole().ShowVerdict("OK", false);
  return Verdict::kPassed;
}

}  // namespace packetcheck
