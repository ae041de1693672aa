// Moving a failed packet into a quarantine folder instead of deleting it. A
// name that is already there is never overwritten: the packet gets a number
// before its extension ("MAIL.1.QWK"). Across devices the packet is copied,
// committed to the disk, and only then deleted where it was; a copy that fails
// halfway is removed and the packet stays where it was.
#pragma once

#include <string>

namespace packetcheck {

// Moves the file `packet_path` (a DOS name) whose name is `name` into the
// folder `folder` (a DOS folder name, with or without its final "\"). True
// when the packet is in the folder and gone from where it was.
bool MoveIntoFolder(const std::string& packet_path, const std::string& name, const std::string& folder);

// The name the packet takes in the folder at the given attempt: the name
// itself at 0, then with ".1", ".2", ... before the extension.
std::string QuarantineName(const std::string& name, int attempt);

}  // namespace packetcheck
