// qwkgen: writes the members of a realistic QWK mail packet into a folder, for
// the demo and the benchmarks (zip packs them). Not part of Mervanik itself.
//
//   qwkgen FOLDER BBSID MESSAGES [SEED]
//
// Members: CONTROL.DAT, MESSAGES.DAT (a header block, then per message one
// 128-byte header and its text blocks), one index per conference (000.NDX,
// 001.NDX) with 5-byte entries, and DOOR.ID.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr size_t kBlock = 128;
constexpr char kLineBreak = static_cast<char>(0xE3);

std::string Field(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Block numbers in the index are Microsoft binary format floats.
void AppendMsbin(std::string& out, uint32_t value) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (value != 0) {
    float f = static_cast<float>(value);
    uint32_t ieee;
    std::memcpy(&ieee, &f, sizeof ieee);
    const uint32_t exponent = ((ieee >> 23) & 0xFF) + 2;
    const uint32_t mantissa = ieee & 0x7FFFFF;
    bytes[0] = static_cast<uint8_t>(mantissa & 0xFF);
    bytes[1] = static_cast<uint8_t>((mantissa >> 8) & 0xFF);
    bytes[2] = static_cast<uint8_t>((mantissa >> 16) & 0x7F);
    bytes[3] = static_cast<uint8_t>(exponent);
  }
  out.append(reinterpret_cast<const char*>(bytes), 4);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

struct Rng {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

const char* const kWords[] = {"modem", "sysop", "echo", "node", "upload", "door", "baud", "ANSI",
                              "netmail", "fidonet", "packet", "reader", "board", "caller", "file"};

std::string Sentence(Rng& rng) {
  std::string s;
  const uint32_t words = 6 + rng.Next() % 10;
  for (uint32_t i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[rng.Next() % (sizeof kWords / sizeof kWords[0])];
  }
  s[0] = static_cast<char>(s[0] & ~0x20);
  return s + ".";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qwkgen FOLDER BBSID MESSAGES [SEED]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string bbs = argv[2];
  const int messages = std::atoi(argv[3]);
  Rng rng{argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 1u};

  std::string dat = Field("Produced by Qmail...Copyright (c) 1987 by Sparkware.  All Rights Reserved", kBlock);
  std::string ndx[2];
  for (int i = 0; i < messages; ++i) {
    const int conference = i % 2;
    std::string text;
    const uint32_t lines = 3 + rng.Next() % 12;
    for (uint32_t l = 0; l < lines; ++l) text += Sentence(rng) + kLineBreak;
    const size_t blocks = 1 + (text.size() + kBlock - 1) / kBlock;
    text.resize((blocks - 1) * kBlock, ' ');

    const uint32_t header_block = static_cast<uint32_t>(dat.size() / kBlock) + 1;
    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    std::string header = " ";
    header += Field(number, 7);
    header += "12-12-26";
    header += "14:05";
    header += Field(conference ? "ALL" : "SYSOP", 25);
    header += Field("MERVANIK DEMO", 25);
    header += Field(conference ? "Weekend net news" : "Welcome aboard", 25);
    header += Field("", 12);
    header += Field("0", 8);
    header += Field(std::to_string(blocks), 6);
    header += static_cast<char>(0xE1);
    header += static_cast<char>(conference);
    header += '\0';
    header += static_cast<char>((i + 1) & 0xFF);
    header += static_cast<char>(((i + 1) >> 8) & 0xFF);
    header += ' ';
    dat += header + text;

    AppendMsbin(ndx[conference], header_block);
    ndx[conference] += static_cast<char>(conference);
  }

  const std::string control = bbs + " BBS\r\nSpringfield, OR\r\n503-555-0199\r\nAnn Sysop\r\n00000," + bbs +
                              "\r\n12-12-2026,14:05:00\r\nMERVANIK DEMO\r\n\r\n0\r\n" + std::to_string(messages) +
                              "\r\n1\r\n0\r\nMain Board\r\n1\r\nNet News\r\nHELLO\r\nNEWS\r\nGOODBYE\r\n";
  const std::string door = "DOOR = MervDemo\r\nVERSION = 1.0\r\nSYSTEM = Demo BBS\r\nCONTROLNAME = QMAIL\r\n";
  const bool ok = WriteFile(folder + "/CONTROL.DAT", control) && WriteFile(folder + "/MESSAGES.DAT", dat) &&
                  WriteFile(folder + "/000.NDX", ndx[0]) && WriteFile(folder + "/001.NDX", ndx[1]) &&
                  WriteFile(folder + "/DOOR.ID", door);
  if (!ok) {
    std::cerr << "qwkgen: cannot write into " << folder << "\n";
    return 1;
  }
  return 0;
}
