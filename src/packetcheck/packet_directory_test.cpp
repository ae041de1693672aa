#include "packetcheck/packet_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace packetcheck {
namespace {

// The directory that is tested is the one that is listed: blanks and tabs end
// the path, a missing final separator is added, and nothing turns into the root.
TEST(PacketDirectoryTest, LineTwoToPacketAndTestedDirectories) {
  const struct {
    std::string line;
    std::string packet_dir;
    std::string tested;
  } table[] = {
      {"C:\\QWK\\IN\\", "C:\\QWK\\IN\\", "C:\\QWK\\IN"},
      {"D:/QWK/", "D:\\QWK\\", "D:\\QWK"},
      {"/home/ann/qwk", "\\home\\ann\\qwk\\", "\\home\\ann\\qwk"},
      {"/home/ann/qwk/   ", "\\home\\ann\\qwk\\", "\\home\\ann\\qwk"},
      {"  C:\\QWK\\ old packets", "C:\\QWK\\", "C:\\QWK"},
      {"C:\\QWK\\\told packets", "C:\\QWK\\", "C:\\QWK"},
      {"\t/home/ann/qwk\t \t", "\\home\\ann\\qwk\\", "\\home\\ann\\qwk"},
      {"qwk", "qwk\\", "qwk"},
      {"C:\\", "C:\\", "C:\\"},
      {"C:", "C:\\", "C:\\"},
      {"/", "\\", "\\"},
      {"", "", ""},
      {"    ", "", ""},
      {" \t ", "", ""},
  };
  for (const auto& row : table) {
    EXPECT_EQ(PacketDirectory(row.line), row.packet_dir) << '"' << row.line << '"';
    EXPECT_EQ(TestedDirectory(row.packet_dir), row.tested) << '"' << row.line << '"';
  }
}

}  // namespace
}  // namespace packetcheck
