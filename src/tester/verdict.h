// What the packet tester says about one packet: sound, damaged with an exit
// code, or no verdict at all (the packet could not be judged, or the test was
// cancelled). Exit codes follow Info-ZIP unzip where the meaning is the same;
// 60 and up are this tester's own, for packets whose archive is whole but
// whose mail no reader shows as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tester {

enum class Outcome {
  kSound,        // a reader shows the mail; exit code 0
  kDamaged,      // exit_code says why; kKeptForAPerson says whether it may be deleted
  kCannotJudge,  // reason says why: encrypted, too large, a packer not testable here, ...
  kCancelled,    // the cancel check answered true while the packet was read
};

namespace exit_code {
constexpr int kSound = 0;
constexpr int kBadData = 2;            // MESSAGES.DAT or CONTROL.DAT does not unpack or fails its CRC or size
constexpr int kBrokenStructure = 3;    // the archive's directory or headers are damaged
constexpr int kNotAnArchive = 9;       // no archive of any packer known here
constexpr int kOverlapped = 12;        // members overlap in the file (Info-ZIP: "overlapped components")
constexpr int kCutShort = 51;          // a ZIP whose end is missing
constexpr int kNoMembers = 60;         // an archive with no members
constexpr int kNoControlDat = 61;      // no CONTROL.DAT in any folder or case
constexpr int kNoMessagesDat = 62;     // no MESSAGES.DAT in any folder or case, and no member is an archive
constexpr int kMessagesTooShort = 63;  // MESSAGES.DAT shorter than one 128-byte block
// 64 and 65 are retired: a bad block count and a message past the end are
// read past by readers.
constexpr int kArchiveInside = 66;       // no mail beside a member that is itself an archive
constexpr int kNoReadableMessages = 67;  // no block after MESSAGES.DAT's first is a message header or padding
constexpr int kOtherMemberDamaged = 68;  // only members other than MESSAGES.DAT and CONTROL.DAT are damaged

// The codes of a packet whose mail may be inside although no reader opens it
// as it is: such a packet is kept for a person, never deleted.
inline constexpr int kKeptForAPerson[] = {kNoControlDat, kArchiveInside, kNoReadableMessages, kOtherMemberDamaged};
}  // namespace exit_code

// Why a packet has no verdict, in words that read after "NAME not tested: ".
// A packer or method that cannot be tested here is named:
// "packer ARJ cannot be tested here", "method Deflate64 cannot be tested here".
namespace reason {
inline constexpr char kEncrypted[] = "encrypted";
inline constexpr char kTooLarge[] = "too large";  // over the memory budget or the unpacked-size bound
inline constexpr char kOutOfMemory[] = "out of memory";
inline constexpr char kUnreadable[] = "cannot be read (I/O error)";
inline constexpr char kNotOpened[] = "cannot be opened";
inline constexpr char kNotRegular[] = "not a regular file";
inline constexpr char kInterrupted[] = "the run was interrupted";
}  // namespace reason

// An outside tester that may judge a packet the built-in one cannot.
enum class Handoff {
  kNone,
  kUnzip,  // a ZIP method libarchive cannot read (Deflate64, shrink, reduce, implode)
  kArj,    // ARJ
  kArc,    // ARC and PAK
};

struct Verdict {
  Outcome outcome = Outcome::kCannotJudge;
  int exit_code = 0;  // meaningful for kSound (0) and kDamaged (non-zero)
  // With kCannotJudge and kCancelled: the user's words above. Otherwise a
  // note for tests and diagnostics, never shown.
  std::string reason;
  // Set with kCannotJudge when an outside tester may judge the packet.
  Handoff handoff = Handoff::kNone;
  // The bytes the members unpacked to, counted as they were checked: the
  // work the test did besides reading the packet.
  uint64_t unpacked = 0;
  // Set with kCannotJudge when the memory that the whole process held or
  // could get decided it (its resident size, or a packet too large to be
  // tested beside others): alone, the packet may yet be judged.
  bool by_memory = false;
};

// No verdict: the packet could not be judged, for `why` (kCannotJudge).
inline Verdict CannotJudge(std::string why, Handoff handoff = Handoff::kNone) {
  return {Outcome::kCannotJudge, 0, std::move(why), handoff, 0};
}
// No verdict: the test was cancelled (kCancelled), in a break's words.
inline Verdict Interrupted() { return {Outcome::kCancelled, 0, reason::kInterrupted, Handoff::kNone, 0}; }

// Asked between reads; true stops the test with kCancelled. May be empty.
using CancelCheck = std::function<bool()>;

}  // namespace tester
