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
// The archives come from the tests' ZIP writer (src/testkit/zip_writer.h).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "testkit/zip_writer.h"

namespace t = testkit;

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 4 GiB of zeros in a member that says it unpacks to one byte.
std::string Bomb() {
  t::Member big;
  big.name = "BIG.DAT";
  big.method = t::method::kDeflate;
  big.compressed = t::DeflatedZeros(uint64_t{4} << 30);
  big.data = "x";
  return t::BuildZip({t::SoundPacket()[0], t::SoundPacket()[1], big});
}

// Message text that compresses as mail does, not as zeros do.
std::string Text(size_t size) {
  static const char* const words[] = {"mail",  "packet", "reader",  "door", "conference", "message",
                                      "reply", "sysop",  "network", "node", "echo",       "netmail"};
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
  Write(dir + "/DICT256.QWK", t::LzmaPacketDeclaring(256u << 20));
  Write(dir + "/DICT3G.QWK", t::LzmaPacketDeclaring(3u << 30));
  Write(dir + "/MANY60K.QWK", t::ManyMembers(60'000));
  Write(dir + "/MANY300K.QWK", t::ManyMembers(300'000));
  Write(dir + "/BOMB.QWK", Bomb());
  Write(dir + "/OVERLAP.QWK", t::OverlappingMembers(40, 300'000));
  Write(dir + "/BODY40.TXT", Text(40u << 20));
  Write(dir + "/BODY80.TXT", Text(80u << 20));
  return 0;
}
