// The packet directory as the reader's "SET1.QZ" names it on line 2, and the
// folder the directory test asks about. The test and the listing always see
// the same directory: the path ends at the first blank or tab, and a separator
// is added when the reader's line has none at its end.
#pragma once

#include <string>

namespace packetcheck {

// Line 2 with every "/" turned into "\", cut at its first blank or tab (leading
// ones skipped), ending in "\". Empty when the line holds no path: an empty
// packet directory never stands for the root.
std::string PacketDirectory(const std::string& line);

// The folder to test for `packet_dir`: without its final "\", except where that
// would leave no folder ("\" or "X:\" are tested whole). Empty for empty.
std::string TestedDirectory(const std::string& packet_dir);

}  // namespace packetcheck
