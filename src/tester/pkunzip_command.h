// The built-in "pkunzip /t FILE": tests one packet and answers an exit status
// as the outside tester would, 0 for a sound packet, or -1 when the packet
// could not be judged (or the test was cancelled), so that it is kept untested,
// with the reason in a few words.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tester {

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
CommandResult PkunzipCommand(const std::vector<std::string>& arguments, int file_descriptor,
                             const std::function<bool()>& cancel);

}  // namespace tester
