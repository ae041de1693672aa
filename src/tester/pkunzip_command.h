// The built-in "pkunzip /t FILE": tests one packet and answers an exit status
// as the outside tester would, 0 for a sound packet, or -1 when the packet
// could not be judged (or the test was cancelled), so that it is kept untested,
// with the reason in a few words.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tester {

class TesterPool;

// Exit status for a command line this built-in does not take.
constexpr int kUsageStatus = 10;

// `arguments` is argv: the program word, "/t" (or "-t", any case), the file.
// `file_descriptor`, when not -1, is that file already open: it is read
// instead of the name, and not closed. `cancel` is asked while the packet is
// read; true ends the test at once.
struct CommandResult {
  int status = -1;     // 0-255, or -1 for no verdict
  std::string reason;  // with -1: why, as it reads after "not tested: "
};
// With `pool`, a file given open is judged through it, the file word its key.
CommandResult PkunzipCommand(const std::vector<std::string>& arguments, int file_descriptor,
                             const std::function<bool()>& cancel, TesterPool* pool = nullptr);

// The command line `words` (its file word the key PkunzipCommand will give)
// is to come, with the file at `host_arguments`' file word: `pool` may test
// it ahead. A line this built-in does not take is ignored.
void ExpectPkunzip(const std::vector<std::string>& words, const std::vector<std::string>& host_arguments,
                   TesterPool& pool);

}  // namespace tester
