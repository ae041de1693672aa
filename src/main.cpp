// mervanik: checks the QWK mail packets of an offline mail reader and deletes
// the damaged ones. The only argument is the folder of the reader's "SET1.QZ";
// "--help" or "--version" alone prints a text and ends before any console exists.
#include <cstdio>

#include "cli_options.h"
#include "packetcheck/session.h"
#include "platform/command_runner.h"
#include "platform/process_words.h"
#include "tester/pkunzip_command.h"

int main(int argc, char** argv) {
  const cli::Decision decision = cli::DecideFromCommandLine(argc, argv);
  if (decision.action == cli::Action::kPrintAndExit) {
    // A text that could not be written (a closed or full standard output) is a failure.
    const bool written = std::fputs(decision.text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
  }
  platform::RegisterBuiltin("pkunzip", "MERVANIK_TESTER", tester::PkunzipCommand);
  return packetcheck::MAIN(platform::FirstArgument(argc, argv));
}
