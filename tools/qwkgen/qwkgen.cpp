// qwkgen: writes the members of a realistic QWK mail packet into a folder, for
// the demo and the benchmarks (zip packs them). Not part of Mervanik itself.
//
//   qwkgen FOLDER BBSID MESSAGES [SEED]
//
// Members: CONTROL.DAT, MESSAGES.DAT (a header block, then per message one
// 128-byte header and its text blocks), one index per conference (000.NDX,
// 001.NDX) with 5-byte entries, and DOOR.ID: the tests' packet maker
// (src/testkit/qwk_packet.h) with two conferences. The same arguments always
// write the same bytes.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "testkit/qwk_packet.h"

namespace {

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qwkgen FOLDER BBSID MESSAGES [SEED]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const testkit::QwkPacket packet(argv[2], 2, std::atoi(argv[3]),
                                  argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1u);
  for (const testkit::File& member : testkit::QwkMembers(packet)) {
    if (!WriteFile(folder + "/" + member.name, member.data)) {
      std::cerr << "qwkgen: cannot write into " << folder << "\n";
      return 1;
    }
  }
  return 0;
}
