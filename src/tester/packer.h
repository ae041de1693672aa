// The packers whose archives QWK doors write and readers unpack, recognised by
// their first bytes as readers recognise them, never by the file's name.
#pragma once

#include <cstddef>
#include <string_view>

namespace tester {

enum class Packer {
  kNone,  // no archive of any packer known here
  kZip,
  kArj,
  kLha,
  kRar,  // RAR 1.5 to 4
  kRar5,
  kSevenZip,
  kArc,  // ARC and PAK
  kZoo,
  kCab,
};

// The packer whose archive the bytes begin with; `head` holds the first
// `length` bytes (32 are enough for every signature).
Packer RecognisePacker(const unsigned char* head, size_t length);

// The packer's name as users know it ("ZIP", "ARJ", "LHA", "RAR", "7z",
// "ARC", "ZOO", "CAB"); empty for kNone.
std::string_view PackerName(Packer packer);

}  // namespace tester
