// The floor of the benchmarks: "floor DIR" starts "pkunzip /t DIR/NAME" along
// PATH for every *.qwk file of DIR (any case), one at a time, waiting for each,
// and does nothing else: no output, no log, no deletion. No checker of these
// packets that uses the same tester can take less time.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "packet_paths.h"

extern char** environ;

namespace {}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: floor DIR\n", stderr);
    return 2;
  }
  const std::optional<std::vector<std::string>> listed = PacketPaths(argv[1]);
  if (!listed) return 2;
  std::vector<std::string> paths = *listed;

  char program[] = "pkunzip";
  char option[] = "/t";
  int not_started = 0;
  for (std::string& path : paths) {
    char* words[] = {program, option, path.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, words, environ) != 0) {
      ++not_started;
      continue;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {}
  }
  if (not_started > 0) {
    std::fprintf(stderr, "floor: pkunzip could not be started %d times\n", not_started);
    return 1;
  }
  return 0;
}
