// Moving a failed packet into a quarantine folder instead of deleting it. A
// name that is already there is never overwritten: the packet gets a number
// before its extension ("MAIL.1.QWK"). Across devices the judged file is copied
// from its open handle, committed to the disk, and only then removed where it
// was; a copy that fails halfway is removed and the packet stays where it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_services.h"

namespace packetcheck {

// Moves the entry `entry` of the open folder `folder` into the folder
// `quarantine` (a DOS folder name, with or without its final "\"), there
// named after `name`, through `dos`. `handle` is the same file, open for
// reading, for a copy across devices. Returns 0 when the file is in the
// quarantine and gone from `folder`, else the DOS code that stopped it, with
// the entry still in place and no copy left in the quarantine.
uint16_t MoveIntoQuarantine(platform::DosServices& dos, int16_t folder, const std::string& entry,
                            const std::string& name, const std::string& quarantine, int16_t handle);

// The name a file takes at the given attempt, when its name is taken: the name
// itself at 0, then with ".1", ".2", ... before the extension.
std::string QuarantineName(const std::string& name, int attempt);

// How many numbered names are tried before giving up.
inline constexpr int kMostNameAttempts = 1000;

}  // namespace packetcheck
