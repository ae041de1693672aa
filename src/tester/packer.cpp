#include "tester/packer.h"

#include <cstring>

namespace tester {

namespace {

bool At(const unsigned char* head, size_t length, size_t offset, std::string_view bytes) {
  return length >= offset + bytes.size() && std::memcmp(head + offset, bytes.data(), bytes.size()) == 0;
}

// An ARC entry header: the marker, a method, and a DOS name (up to 12
// characters, NUL-terminated in a 13-byte field). Two bytes alone would match
// too much, so the name must look like one.
bool ArcHeader(const unsigned char* head, size_t length) {
  if (length < 15 || head[0] != 0x1A || head[1] == 0 || head[1] > 0x14) return false;
  size_t name = 0;
  while (name < 13 && head[2 + name] > 0x20 && head[2 + name] < 0x7F) ++name;
  return name > 0 && name < 13 && head[2 + name] == 0;
}

}  // namespace

Packer RecognisePacker(const unsigned char* head, size_t length) {
  using namespace std::string_view_literals;
  if (At(head, length, 0, "PK\3\4"sv) || At(head, length, 0, "PK\5\6"sv) || At(head, length, 0, "PK\7\x08PK\3\4"sv)) {
    return Packer::kZip;
  }
  if (At(head, length, 0, "Rar!\x1A\x07\x01\x00"sv)) return Packer::kRar5;
  if (At(head, length, 0, "Rar!\x1A\x07\x00"sv) || At(head, length, 0, "RE~^"sv)) return Packer::kRar;
  if (At(head, length, 0, "7z\xBC\xAF\x27\x1C"sv)) return Packer::kSevenZip;
  if (At(head, length, 0, "MSCF\0\0\0\0"sv)) return Packer::kCab;
  if (At(head, length, 20, "\xDC\xA7\xC4\xFD"sv)) return Packer::kZoo;
  // ARJ: the marker, then a basic header of at most 2600 bytes.
  if (length >= 4 && head[0] == 0x60 && head[1] == 0xEA) {
    const unsigned size = head[2] | (head[3] << 8);
    if (size > 0 && size <= 2600) return Packer::kArj;
  }
  // LHA: "-lh5-", "-lzs-", ... at offset 2.
  if (length >= 7 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-') {
    return Packer::kLha;
  }
  if (ArcHeader(head, length)) return Packer::kArc;
  return Packer::kNone;
}

std::string_view PackerName(Packer packer) {
  switch (packer) {
    case Packer::kNone: return "";
    case Packer::kZip: return "ZIP";
    case Packer::kArj: return "ARJ";
    case Packer::kLha: return "LHA";
    case Packer::kRar:
    case Packer::kRar5: return "RAR";
    case Packer::kSevenZip: return "7z";
    case Packer::kArc: return "ARC";
    case Packer::kZoo: return "ZOO";
    case Packer::kCab: return "CAB";
  }
  return "";
}

}  // namespace tester
