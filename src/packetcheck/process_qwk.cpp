#include "packetcheck/process_qwk.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "filelib/owned_handle.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/packet_removal.h"
#include "platform/dos_errors.h"
#include "platform/services.h"

namespace packetcheck {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

// Kept untested. `needs_person`: the run cannot take it on by itself; else
// the next run finds it as it is then.
PacketResult NotTested(const std::string& name, SessionLog& log, std::string_view reason, bool needs_person) {
  log.Write(NotTestedLine(name, reason));
  platform::TheConsole().ShowVerdict("not tested: " + std::string(reason), needs_person);
  return {needs_person ? Verdict::kNotTested : Verdict::kLeftForNextRun, ""};
}

// A file renamed aside that did not go back under its own name: logged, and
// told to the operator.
void NoteWhereItIs(const std::string& name, const Removal& removal, SessionLog& log, PacketResult& result) {
  if (removal.now_named.empty()) return;
  if (removal.left_aside) {
    log.Write(LeftAsideLine(removal.now_named));
    result.attention = name + " could not be put back: it is " + removal.now_named;
  } else {
    log.Write(PutBackLine(removal.now_named));
    result.attention = name + " was put back as " + removal.now_named + ", since a new file had taken its name";
  }
}

// After a failed test: deletes or moves the packet as the rules say, if it is
// still the file judged; then its lines. The packet goes first and its lines
// follow, so that a failed line in the log always tells of a packet dealt with.
PacketResult Dispose(int16_t folder, const std::string& name, const platform::FileInfo& judged,
                     const filelib::OwnedHandle& packet, int exit_code, SessionLog& log, const Disposal& disposal) {
  platform::Console& console = platform::TheConsole();
  const bool moving = disposal.kind == Disposal::Kind::kMove;
  // The failed packet's lines: the third says what became of it (none in a dry run).
  const auto failed = [&](const std::string& third_line) {
    log.Write(FailedLine(name));
    log.Write(ErrorCodeLine(exit_code));
    if (!third_line.empty()) log.Write(third_line);
  };
  if (disposal.kind == Disposal::Kind::kKeep) {
    console.ShowVerdict(disposal.folder.empty() ? "failed, would be deleted"
                                                : "failed, would be moved to " + disposal.folder,
                        true);
    failed("");
    return {Verdict::kFailed, ""};
  }
  const Removal removal = RemoveJudgedPacket(folder, name, judged, packet.get(), disposal);
  PacketResult result;
  switch (removal.outcome) {
    case Removal::Outcome::kNotTheFile: {
      const std::string_view reason = removal.gone ? kGone : kReplaced;
      result.verdict = removal.now_named.empty() ? Verdict::kLeftForNextRun : Verdict::kNotTested;
      console.ShowVerdict("not tested: " + std::string(reason), result.verdict == Verdict::kNotTested);
      log.Write(NotTestedLine(name, reason));
      break;
    }
    case Removal::Outcome::kRemoved:
      console.ShowVerdict(moving ? "failed, moved to " + disposal.folder : "failed, deleted", true);
      failed(moving ? MoveLine(true, disposal.folder) : DeletionLine(true));
      result.verdict = Verdict::kFailed;
      break;
    case Removal::Outcome::kRefused:
      console.ShowVerdict(moving ? "failed, could not be moved" : "failed, could not be deleted", true);
      failed(moving ? MoveLine(false, disposal.folder) : DeletionLine(false));
      result.verdict = Verdict::kFailedKept;
      break;
  }
  NoteWhereItIs(name, removal, log, result);
  return result;
}

// Why the name no longer leads to the file `judged` as it was (gone, or
// another file, or the same file changed); nothing when it still does.
std::optional<std::string_view> NameMoved(int16_t folder, const std::string& name,
                                          const platform::FileInfo& judged) {
  platform::FileInfo named;
  const platform::DosResult looked = platform::Dos().EntryInfo(folder, name, named);
  if (looked.error == platform::dos_error::kFileNotFound || looked.error == platform::dos_error::kPathNotFound) {
    return kGone;
  }
  if (!looked.ok() || !named.SameFile(judged)) return kReplaced;
  if (!named.Unchanged(judged)) return kStillArriving;
  return std::nullopt;
}

}  // namespace

PacketResult PROCESSQWK(const platform::DirEntry& entry, SessionLog& log, const PacketFolder& folder,
                        const CheckRules& rules) {
  platform::RunningProcedure running("PROCESSQWK");
  platform::DosServices& dos = platform::Dos();
  const std::string& name = entry.name;

  platform::TheConsole().ShowPacketLine("Processing " + name + "...");
  // A name that no DOS name can express would reach another file through the
  // packet path: such a packet is never tested or deleted, only kept.
  if (!entry.nameable) return NotTested(name, log, kTesterDidNotRun, true);

  // The very file listed, or nothing: the name may lead elsewhere by now.
  const platform::DosResult opened = dos.OpenEntry(folder.handle(), name, platform::kOpenDenyWrite);
  switch (opened.error) {
    case 0: break;
    case platform::dos_error::kFileNotFound:
    case platform::dos_error::kPathNotFound: return NotTested(name, log, kGone, false);
    case platform::dos_error::kSharingViolation: return NotTested(name, log, kStillArriving, false);
    default: return NotTested(name, log, kCannotBeOpened, true);
  }
  const filelib::OwnedHandle packet(static_cast<int16_t>(opened.value));
  platform::FileInfo before;
  if (!dos.HandleInfo(packet.get(), before).ok()) return NotTested(name, log, kCannotBeOpened, true);
  if (before.device != entry.device || before.inode != entry.inode) return NotTested(name, log, kReplaced, false);
  // A time of last change in the future (a FAT drive's time zone, a network
  // clock) counts as now.
  const int64_t age = std::max<int64_t>(0, platform::TheClock().HostTime() - before.modified_ns / kNanosecondsPerSecond);
  if (age < rules.min_age_seconds) return NotTested(name, log, kStillArriving, false);

  platform::Command command{{"pkunzip", "/t", folder.name() + name}, /*output_to_null=*/true};
  command.file = packet.get();
  platform::OVERLAY(command);
  const int exit_code = platform::O_ERRLEVEL();
  const bool ran = platform::O_RAN();

  // A verdict counts only for the file as it was when its test began (just
  // opened by its name), and only while its name still leads to it: an
  // outside tester opens the name.
  platform::FileInfo after;
  if (!dos.HandleInfo(packet.get(), after).ok() || !after.Unchanged(before)) {
    return NotTested(name, log, kStillArriving, false);
  }
  if (const std::optional<std::string_view> moved = NameMoved(folder.handle(), name, before)) {
    return NotTested(name, log, *moved, false);
  }

  // A tester that never ran to an exit status has said nothing about the
  // packet: it is neither good nor bad, and it is kept.
  if (!ran) return NotTested(name, log, kTesterDidNotRun, true);
  if (exit_code != 0) return Dispose(folder.handle(), name, before, packet, exit_code, log, rules.disposal);
  log.Write(PassedLine(name));
  platform::TheConsole().ShowVerdict("OK", false);
  return {Verdict::kPassed, ""};
}

}  // namespace packetcheck
