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
PacketResult NotTested(const std::string& name, SessionLog& log, Progress& progress, std::string_view reason,
                       bool needs_person) {
  log.Write(NotTestedLine(name, reason));
  progress.Verdict("not tested: " + std::string(reason), needs_person);
  return {needs_person ? PacketFate::kNotTested : PacketFate::kLeftForNextRun, std::string(reason), ""};
}

PacketResult LeftForNextRun(const std::string& name, SessionLog& log, Progress& progress, std::string_view reason) {
  return NotTested(name, log, progress, reason, false);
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
// A packet whose mail may be inside is never deleted: it stays, or goes into
// the quarantine, for a person.
PacketResult Dispose(platform::DosServices& dos, int16_t folder, const std::string& name,
                     const platform::FileInfo& judged, const filelib::OwnedHandle& packet, int exit_code,
                     bool for_a_person, SessionLog& log, Progress& progress, const Disposal& disposal) {
  const bool moving = disposal.kind == Disposal::Kind::kMove;
  const PacketFate fate = for_a_person ? PacketFate::kKeptForAPerson : PacketFate::kFailed;
  // The verdict on the console, and what became of the packet.
  const auto show = [&](const std::string& what) {
    const std::string failed = for_a_person ? "failed, kept for a person" : "failed";
    progress.Verdict(what.empty() ? failed : failed + ", " + what, true);
  };
  // The failed packet's lines: the third says what became of it (none in a dry run).
  const auto lines = [&](const std::string& third_line) {
    log.Write(FailedLine(name));
    log.Write(ErrorCodeLine(exit_code));
    if (!third_line.empty()) log.Write(third_line);
  };
  if (disposal.kind == Disposal::Kind::kKeep) {
    show(!disposal.folder.empty() ? "would be moved to " + disposal.shown_folder
         : for_a_person           ? ""
                                  : "would be deleted");
    lines("");
    return {fate, "", ""};
  }
  if (for_a_person && !moving) {
    show("");
    lines(KeptLine());
    return {fate, "", ""};
  }
  const Removal removal = RemoveJudgedPacket(dos, folder, name, judged, packet.get(), disposal);
  PacketResult result;
  switch (removal.outcome) {
    case Removal::Outcome::kNotTheFile: {
      const std::string_view why = removal.gone ? reason::kGoneBeforeDeletion : reason::kReplacedBeforeDeletion;
      result = {removal.now_named.empty() ? PacketFate::kLeftForNextRun : PacketFate::kNotTested, std::string(why), ""};
      progress.Verdict("not tested: " + std::string(why), result.fate == PacketFate::kNotTested);
      log.Write(NotTestedLine(name, why));
      break;
    }
    case Removal::Outcome::kRemoved:
      show(moving ? "moved to " + disposal.shown_folder : "deleted");
      lines(moving ? MoveLine(true, disposal.shown_folder) : DeletionLine(true));
      result.fate = fate;
      break;
    case Removal::Outcome::kRefused:
      show(moving ? "could not be moved" : "could not be deleted");
      lines(moving ? MoveLine(false, disposal.shown_folder) : DeletionLine(false));
      // Still where it was: kept for a person all the same.
      result.fate = for_a_person ? PacketFate::kKeptForAPerson : PacketFate::kFailedKept;
      break;
  }
  NoteWhereItIs(name, removal, log, result);
  return result;
}

// Why the name no longer leads to the file `judged` as it was (gone, or
// another file, or the same file changed), from what looking at the name
// found; nothing when it still does.
std::optional<std::string_view> NameMoved(const platform::DosResult& looked, const platform::FileInfo& named,
                                          const platform::FileInfo& judged) {
  if (looked.error == platform::dos_error::kFileNotFound || looked.error == platform::dos_error::kPathNotFound) {
    return reason::kGoneDuringTest;
  }
  if (!looked.ok() || !named.SameFile(judged)) return reason::kReplacedDuringTest;
  if (!named.Unchanged(judged)) return reason::kChangedDuringTest;
  return std::nullopt;
}

// Why the tester reached no exit status, as the runner tells it.
PacketResult NoVerdict(const platform::CommandRunner& runner, const std::string& name, SessionLog& log,
                       Progress& progress) {
  switch (platform::O_NOSTATUS(runner)) {
    case platform::NoStatus::kInterrupted: return NotTested(name, log, progress, reason::kInterrupted, true);
    case platform::NoStatus::kBuiltinGaveUp: {
      const std::string& why = runner.BuiltinReason();
      return NotTested(name, log, progress, why.empty() ? reason::kTesterDidNotRun : why, true);
    }
    case platform::NoStatus::kNone:
    case platform::NoStatus::kNotStarted:
    case platform::NoStatus::kEndedBySignal: break;
  }
  return NotTested(name, log, progress, reason::kTesterDidNotRun, true);
}

// The tester's command line for the packet `name` in `folder`.
platform::Command TestCommand(const PacketFolder& folder, const std::string& name) {
  return platform::Command{{"pkunzip", "/t", folder.name() + name}, /*output_to_null=*/true};
}

}  // namespace

void ExpectTests(const std::vector<platform::DirEntry>& entries, const PacketFolder& folder,
                 platform::CommandRunner& runner) {
  // One command, its file word rewritten for each packet.
  platform::Command command = TestCommand(folder, "");
  const size_t folder_length = command.words[2].size();
  for (const platform::DirEntry& entry : entries) {
    if (!entry.nameable) continue;
    command.words[2].replace(folder_length, std::string::npos, entry.name);
    runner.Expect(command);
  }
}

PacketResult PROCESSQWK(const platform::DirEntry& entry, SessionLog& log, const PacketFolder& folder,
                        Progress& progress, const CheckRules& rules, const platform::Services& services) {
  platform::RunningProcedure running("PROCESSQWK");
  platform::DosServices& dos = *services.dos;
  platform::CommandRunner& runner = *services.runner;
  const std::string& name = entry.name;

  progress.Packet(name);
  // A name that no DOS name can express would reach another file through the
  // packet path: such a packet is never tested or deleted, only kept.
  if (!entry.nameable) return NotTested(name, log, progress, reason::kNameNotDos, true);

  // The very file listed, or nothing: the name may lead elsewhere by now.
  platform::FileInfo before;
  const platform::DosResult opened = dos.OpenEntry(folder.handle(), name, platform::kOpenDenyWrite, before);
  switch (opened.error) {
    case 0: break;
    case platform::dos_error::kFileNotFound:
    case platform::dos_error::kPathNotFound: return LeftForNextRun(name, log, progress, reason::kGoneBeforeTest);
    case platform::dos_error::kSharingViolation: return LeftForNextRun(name, log, progress, reason::kOpenForWriting);
    default: return NotTested(name, log, progress, reason::CannotBeRead(opened.error), true);
  }
  const filelib::OwnedHandle packet(static_cast<int16_t>(opened.value));
  if (before.device != entry.device || before.inode != entry.inode) {
    return LeftForNextRun(name, log, progress, reason::kReplacedBeforeTest);
  }
  // A time of last change in the future (a FAT drive's time zone, a network
  // clock) counts as now.
  const int64_t age = std::max<int64_t>(0, services.clock->HostTime() - before.modified_ns / kNanosecondsPerSecond);
  if (age < rules.min_age_seconds) return LeftForNextRun(name, log, progress, reason::kStillArriving);

  platform::Command command = TestCommand(folder, name);
  command.file = packet.get();
  platform::OVERLAY(runner, command);
  const int exit_code = platform::O_ERRLEVEL(runner);
  const bool ran = platform::O_RAN(runner);

  // A verdict counts only for the file as it was when its test began (just
  // opened by its name), and only while its name still leads to it: an
  // outside tester opens the name. A name that leads to the very file open
  // here (device and inode), unchanged, answers both at once: the open file
  // is that file. Otherwise the open file is asked first, for the reason.
  platform::FileInfo named;
  const platform::DosResult looked = dos.EntryInfo(folder.handle(), name, named);
  if (!looked.ok() || !named.Unchanged(before)) {
    platform::FileInfo after;
    if (!dos.HandleInfo(packet.get(), after).ok() || !after.Unchanged(before)) {
      return LeftForNextRun(name, log, progress, reason::kChangedDuringTest);
    }
    if (const std::optional<std::string_view> moved = NameMoved(looked, named, before)) {
      return LeftForNextRun(name, log, progress, *moved);
    }
  }

  // A tester that never ran to an exit status has said nothing about the
  // packet: it is neither good nor bad, and it is kept.
  if (!ran) return NoVerdict(runner, name, log, progress);
  if (exit_code != 0) {
    const bool for_a_person = std::find(rules.kept_for_a_person.begin(), rules.kept_for_a_person.end(), exit_code) !=
                              rules.kept_for_a_person.end();
    return Dispose(dos, folder.handle(), name, before, packet, exit_code, for_a_person, log, progress, rules.disposal);
  }
  log.Write(PassedLine(name));
  progress.Verdict("OK", false);
  return {PacketFate::kPassed, "", ""};
}

}  // namespace packetcheck
