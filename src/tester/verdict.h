// What the packet tester says about one packet: sound, damaged with an exit
// code, or no verdict at all (the packet could not be judged, or the test was
// cancelled). Exit codes follow Info-ZIP unzip where the meaning is the same;
// 60 to 65 are this tester's own, for packets that are sound ZIP archives but
// no mail reader can open.
#pragma once

#include <functional>
#include <string>

namespace tester {

enum class Outcome {
  kSound,        // every member intact and the QWK structure whole; exit code 0
  kDamaged,      // exit_code says why; the packet may be deleted
  kCannotJudge,  // not opened, encrypted, or a method nothing here can read
  kCancelled,    // the cancel check answered true while the packet was read
};

namespace exit_code {
constexpr int kSound = 0;
constexpr int kBadData = 2;           // a member does not decompress or fails its CRC-32 or size
constexpr int kBrokenStructure = 3;   // the central directory or a local header is damaged
constexpr int kNotZip = 9;            // no end of central directory anywhere, not a ZIP at all
constexpr int kCutShort = 51;         // a ZIP whose end is missing
constexpr int kNoMembers = 60;        // a ZIP with no members
constexpr int kNoControlDat = 61;     // no CONTROL.DAT at the top of the archive
constexpr int kNoMessagesDat = 62;    // no MESSAGES.DAT at the top of the archive
constexpr int kPartialBlock = 63;     // MESSAGES.DAT shorter than 128 bytes or not whole blocks
constexpr int kBadBlockCount = 64;    // a message header's block count is not a number of 1 or more
constexpr int kMessagePastEnd = 65;   // a message runs past the end of MESSAGES.DAT
constexpr int kArchiveInside = 66;       // the packet holds an archive, in which the mail may be
constexpr int kNoReadableMessages = 67;  // no block after MESSAGES.DAT's first is a message header or padding
constexpr int kOtherMemberDamaged = 68;  // only members other than MESSAGES.DAT and CONTROL.DAT are damaged

// The codes of a packet whose mail may be inside although no reader opens it
// as it is: such a packet is kept for a person, never deleted.
inline constexpr int kKeptForAPerson[] = {kNoControlDat, kArchiveInside, kNoReadableMessages, kOtherMemberDamaged};
}  // namespace exit_code

struct Verdict {
  Outcome outcome = Outcome::kCannotJudge;
  int exit_code = 0;   // meaningful for kSound (0) and kDamaged (non-zero)
  std::string reason;  // for tests and diagnostics; never shown by Mervanik
  // Set with kCannotJudge when a member uses a compression method that
  // libarchive cannot read (Deflate64, shrink, reduce, implode): another
  // tester may still judge the packet.
  bool unsupported_method = false;
};

// Asked between reads; true stops the test with kCancelled. May be empty.
using CancelCheck = std::function<bool()>;

}  // namespace tester
