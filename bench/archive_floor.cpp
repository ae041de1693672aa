// The floor of in-process testing: "archive_floor DIR" reads every member of
// every *.qwk file of DIR (any case) to its end with libarchive, through the
// central directory, and does nothing else: no verdict kept, no output, no log,
// no deletion. No tester that reads the packets with libarchive can take less.
// With TZ unset, the C library would look at the zone file again at each of
// the two conversions of every member's time that libarchive makes; naming
// the zone file in TZ, as Mervanik does, leaves that out of the floor too.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "packet_paths.h"

namespace {

void ReadEveryMember(const std::string& path) {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  if (archive_read_open_filename(a, path.c_str(), 64 * 1024) == ARCHIVE_OK) {
    struct archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK) {}
    }
  }
  archive_read_free(a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: archive_floor DIR\n", stderr);
    return 2;
  }
  const std::optional<std::vector<std::string>> listed = PacketPaths(argv[1]);
  if (!listed) return 2;
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  std::vector<std::string> paths = *listed;
  for (const std::string& path : paths) ReadEveryMember(path);
  return 0;
}
