// Removing a packet that failed its test (deleting it, or moving it into the
// quarantine folder), but only while its name still leads to the very file
// that was judged, unchanged since its test began. The name is first renamed
// aside, inside its folder and without replacing anything, to a hidden name
// that nobody else uses; the file that was moved is checked, and then removed,
// or put back under its name (or as the first free NAME.n.EXT when a new file
// has taken the name meanwhile). Signals that would end or stop the process
// are held from the rename to the end, so no file is left aside by them.
#pragma once

#include <cstdint>
#include <string>

#include "packetcheck/disposal.h"
#include "platform/dos_services.h"

namespace packetcheck {

// The names that files renamed aside take: this prefix, then random letters.
inline constexpr const char* kAsidePrefix = ".mervanik-aside-";

struct Removal {
  enum class Outcome {
    kRemoved,     // deleted, or moved into the quarantine folder
    kNotTheFile,  // the name led to another file or to none; nothing was removed
    kRefused,     // it is the judged file, but it could not be removed
  };
  Outcome outcome = Outcome::kRefused;
  bool gone = false;  // kNotTheFile: nothing was at the name
  uint16_t code = 0;  // kRefused: the DOS code that stopped the removal
  // When the file taken aside did not go back under its own name: the name it
  // has now (NAME.n.EXT, or the aside name when it could not be put back).
  std::string now_named;
  bool left_aside = false;  // now_named is the aside name
};

// Removes the entry `name` of the open folder `folder` as `disposal` says
// (kDelete or kMove), if it is still `judged`, through `dos`. `handle` is the
// judged file, open for reading, for a move across devices.
Removal RemoveJudgedPacket(platform::DosServices& dos, int16_t folder, const std::string& name,
                           const platform::FileInfo& judged, int16_t handle, const Disposal& disposal);

}  // namespace packetcheck
