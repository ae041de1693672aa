// Test support: archives of the other packers QWK doors use, made byte by byte
// where no free packer writes them (RAR, RAR5), and in their simplest forms
// for LHA and CAB: members stored, not compressed, with every check value
// right, so that a test can damage one byte and know what it hit. Used by the
// tests, never by the program.
#pragma once

#include <string>
#include <vector>

#include "testkit/qwk_packet.h"

namespace testkit {

// LHA, level-0 headers, method -lh0- (stored).
std::string BuildLha(const std::vector<File>& members);
// RAR 2.9 (the format of RAR 3 and 4), members stored.
std::string BuildRar(const std::vector<File>& members);
// RAR 5, members stored.
std::string BuildRar5(const std::vector<File>& members);
// A cabinet of one folder, stored, its data in blocks of at most 32 KiB.
std::string BuildCab(const std::vector<File>& members);

}  // namespace testkit
