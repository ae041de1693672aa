// A ZIP packet's archive found as readers find it, and its central directory
// looked over before anything is unpacked. The archive is the one that starts
// the file or follows a stub: bytes after its end record are junk whatever
// they hold (an empty end record, a copy of the archive's tail, a second whole
// archive). The look over the directory finds what must stop a test before it
// costs anything: members that overlap in the file, too many members, more
// declared unpacked bytes or a larger declared dictionary than the limits
// allow, and encrypted members. Each costs a read of the directory and of
// each member's local header.
#pragma once

#include <cstdint>

#include "tester/packet_tester.h"

namespace tester {

struct ZipArchive {
  uint64_t base = 0;       // where the offsets the archive records count from
  uint64_t end = 0;        // just past its end of central directory record
  uint64_t directory = 0;  // where its central directory starts in the file
  uint64_t directory_size = 0;
  uint64_t members = 0;  // as its end record says
  bool whole = false;    // its directory and first local header are where it says
};

enum class Located { kFound, kNone, kUnreadable, kCancelled };

// Finds the packet's archive; kNone when the file holds no end record that
// could describe one.
Located LocateZip(PacketBytes& bytes, const CancelCheck& cancel, ZipArchive& archive);

struct ZipSurvey {
  enum class Finding {
    kFine,
    kOverlapped,  // two members, or a member and the directory, share bytes
    kEncrypted,
    kTooLarge,  // a bound of Limits is passed
    kUnreadable,
    kCancelled,
  };
  Finding finding = Finding::kFine;
  uint64_t members = 0;
  // The largest dictionary, window or model a member declares: the memory its
  // unpacking will ask for.
  uint64_t largest_window = 0;
};

ZipSurvey SurveyZip(PacketBytes& bytes, const ZipArchive& archive, const Limits& limits, const CancelCheck& cancel);

// The name of a ZIP compression method ("Deflate64", "implode", ...), or
// "number N" for one without a name here.
std::string ZipMethodName(int method);

}  // namespace tester
