// qwkgen: writes the members of a realistic QWK mail packet into a folder, for
// the demo and the benchmarks (zip packs them). Not part of Mervanik itself.
//
//   qwkgen FOLDER BBSID MESSAGES [SEED [CONFERENCES [NEWFILES_KB]]]
//
// Members: CONTROL.DAT, MESSAGES.DAT (a header block, then per message one
// 128-byte header and its text blocks), one index per conference (000.NDX,
// 001.NDX, ...) with 5-byte entries, and DOOR.ID: the tests' packet maker
// (src/testkit/qwk_packet.h), with two conferences unless told otherwise.
// With NEWFILES_KB, also NEWFILES.DAT, the board's list of new files in about
// that many KiB: names, sizes, dates and descriptions, which pack less tightly
// than the messages' text, as such lists do. The same arguments always write
// the same bytes.
#include <cstdint>
#include <cstdio>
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

// A list of new files, one a line: "NAME.EXT  SIZE  MM-DD-YY  Description".
std::string NewFiles(size_t size, uint32_t seed) {
  static const char* const kExtensions[] = {"ZIP", "ARJ", "LZH", "EXE", "TXT", "GIF", "QWK", "DOC"};
  static const char* const kWords[] = {
      "utility", "shareware",  "update",  "door",     "game",   "ANSI",    "editor",  "viewer", "terminal",
      "program", "registered", "patch",   "fixes",    "new",    "version", "for",     "the",    "with",
      "support", "graphics",   "sound",   "offline",  "mail",   "reader",  "QWK",     "BBS",    "modem",
      "driver",  "archive",    "menu",    "source",   "Pascal", "C",       "library", "fonts",  "demo",
      "players", "network",    "FidoNet", "nodelist", "weekly", "list",    "config",  "tools",  "backup",
      "disk",    "DOS",        "Windows", "OS/2",     "batch",  "files",   "and",     "more",   "free"};
  uint32_t state = seed * 2654435761u + 97u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::string list;
  list.reserve(size + 128);
  char field[64];
  while (list.size() < size) {
    std::string name;
    const uint32_t letters = 4 + next() % 5;
    for (uint32_t i = 0; i < letters; ++i) {
      const uint32_t pick = next() % 36;
      name += static_cast<char>(pick < 26 ? 'A' + pick : '0' + (pick - 26));
    }
    std::snprintf(field, sizeof field, "%-8s.%s %8u  %02u-%02u-%02u  ", name.c_str(),
                  kExtensions[next() % (sizeof kExtensions / sizeof kExtensions[0])], 1000 + next() % 2'000'000,
                  1 + next() % 12, 1 + next() % 28, 90 + next() % 8);
    list += field;
    const uint32_t words = 4 + next() % 9;
    for (uint32_t i = 0; i < words; ++i) {
      if (i > 0) list += ' ';
      list += kWords[next() % (sizeof kWords / sizeof kWords[0])];
    }
    list += "\r\n";
  }
  list.resize(size);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::cerr << "usage: qwkgen FOLDER BBSID MESSAGES [SEED [CONFERENCES [NEWFILES_KB]]]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const uint32_t seed = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1u;
  const int conferences = argc > 5 ? std::atoi(argv[5]) : 2;
  if (conferences < 1 || conferences > 999) {
    std::cerr << "qwkgen: CONFERENCES is 1 to 999\n";
    return 2;
  }
  testkit::QwkPacket packet(argv[2], conferences, std::atoi(argv[3]), seed);
  if (argc > 6) packet.extra.push_back({"NEWFILES.DAT", NewFiles(std::strtoul(argv[6], nullptr, 10) * 1024, seed)});
  for (const testkit::File& member : testkit::QwkMembers(packet)) {
    if (!WriteFile(folder + "/" + member.name, member.data)) {
      std::cerr << "qwkgen: cannot write into " << folder << "\n";
      return 1;
    }
  }
  return 0;
}
