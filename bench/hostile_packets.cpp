// Makes the packets of the benchmarks' memory run that are made to cost:
// "hostile_packets DIR" writes into DIR
//   DICT256.QWK, DICT3G.QWK   a sound packet whose LZMA member declares a dictionary of
//                             256 MiB or 3 GiB (not tested: too large)
//   MANY60K.QWK               60,000 members (judged: sound)
//   MANY300K.QWK              300,000 members, ZIP64 (not tested: too large)
//   BOMB.QWK                  a member of 4 GiB of zeros in 4 MB of Deflate that says it
//                             unpacks to one byte (stopped at the 2 GiB bound: too large)
//   OVERLAP.QWK               40 members each quoting the next, 300 KB each (damaged, 12)
//   BODY40.TXT, BODY80.TXT    40 and 80 MB of message text, for 7z packets of large dictionaries
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tester/testing/zip_builder.h"

namespace t = tester::testing;

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string DeclaringDictionary(uint32_t dictionary) {
  std::vector<t::Member> members = t::SoundPacket();
  members[1] = t::Packed("MESSAGES.DAT", t::MessagesDat({"2", "3"}), t::method::kLzma);
  for (int i = 0; i < 4; ++i) members[1].compressed[5 + static_cast<size_t>(i)] = static_cast<char>(dictionary >> (8 * i));
  return t::BuildZip(members);
}

std::string ManyMembers(size_t count) {
  std::vector<t::Member> members = t::SoundPacket();
  for (size_t i = 0; i < count; ++i) {
    members.push_back(t::Packed("F" + std::to_string(i) + ".NDX", "12345", t::method::kStore));
    members.back().zip64 = count > 65535;
  }
  return t::BuildZip(members, {count > 65535});
}

// One literal, then matches of 258 bytes at distance 1, in a fixed-Huffman block.
std::string Bomb() {
  std::string deflate;
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
      bits |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        deflate.push_back(static_cast<char>(bits));
        bits = 0;
        count = 0;
      }
    }
  };
  auto code = [&](uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  };
  put(1, 1);
  put(1, 2);
  code(0x30, 8);
  for (uint64_t i = 0; i < (uint64_t{4} << 30) / 258; ++i) {
    code(0xC5, 8);
    code(0, 5);
  }
  code(0, 7);
  if (count > 0) deflate.push_back(static_cast<char>(bits));
  t::Member big;
  big.name = "BIG.DAT";
  big.method = t::method::kDeflate;
  big.compressed = deflate;
  big.data = "x";
  return t::BuildZip({t::SoundPacket()[0], t::SoundPacket()[1], big});
}

std::string Overlapping(int count, size_t kernel) {
  std::vector<std::string> headers(static_cast<size_t>(count));
  std::vector<std::string> data(static_cast<size_t>(count));
  data.back() = std::string(kernel, 'q');
  for (int i = count - 1; i >= 0; --i) {
    const size_t at = static_cast<size_t>(i);
    const std::string name = "M" + std::to_string(i) + ".DAT";
    std::string header;
    t::Put32(header, 0x04034b50);
    t::Put16(header, 20);
    t::Put16(header, 0);
    t::Put16(header, 0);
    t::Put16(header, 0);
    t::Put16(header, 0x5A21);
    t::Put32(header, t::Crc32(data[at]));
    t::Put32(header, static_cast<uint32_t>(data[at].size()));
    t::Put32(header, static_cast<uint32_t>(data[at].size()));
    t::Put16(header, static_cast<uint32_t>(name.size()));
    t::Put16(header, 0);
    header += name;
    headers[at] = header;
    if (i > 0) data[at - 1] = header + data[at];
  }
  std::string out = headers[0] + data[0];
  std::string central;
  size_t offset = 0;
  for (const std::string& header : headers) {
    t::Put32(central, 0x02014b50);
    t::Put16(central, 20);
    central += header.substr(4, 26);
    t::Put16(central, 0);
    t::Put16(central, 0);
    t::Put16(central, 0);
    t::Put32(central, 0);
    t::Put32(central, static_cast<uint32_t>(offset));
    central += header.substr(30);
    offset += header.size();
  }
  const size_t central_at = out.size();
  out += central;
  t::Put32(out, 0x06054b50);
  t::Put16(out, 0);
  t::Put16(out, 0);
  t::Put16(out, static_cast<uint32_t>(count));
  t::Put16(out, static_cast<uint32_t>(count));
  t::Put32(out, static_cast<uint32_t>(central.size()));
  t::Put32(out, static_cast<uint32_t>(central_at));
  t::Put16(out, 0);
  return out;
}

// Message text that compresses as mail does, not as zeros do.
std::string Text(size_t size) {
  static const char* const words[] = {"mail", "packet", "reader", "door", "conference", "message",
                                      "reply", "sysop", "network", "node", "echo", "netmail"};
  std::string text;
  text.reserve(size + 128);
  uint32_t state = 12345;
  while (text.size() < size) {
    for (int w = 0; w < 12; ++w) {
      state = state * 1103515245u + 12345u;
      text += words[(state >> 16) % 12];
      text += std::to_string((state >> 8) % 100000);
      text += ' ';
    }
    text += "\r\n";
  }
  text.resize(size);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hostile_packets DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  Write(dir + "/DICT256.QWK", DeclaringDictionary(256u << 20));
  Write(dir + "/DICT3G.QWK", DeclaringDictionary(3u << 30));
  Write(dir + "/MANY60K.QWK", ManyMembers(60'000));
  Write(dir + "/MANY300K.QWK", ManyMembers(300'000));
  Write(dir + "/BOMB.QWK", Bomb());
  Write(dir + "/OVERLAP.QWK", Overlapping(40, 300'000));
  Write(dir + "/BODY40.TXT", Text(40u << 20));
  Write(dir + "/BODY80.TXT", Text(80u << 20));
  return 0;
}
