/*
 * Recognises a pkunzip-style test line, meaning one /t or -t option and a file, and judges that
 * file by name, through the pool, or from an open descriptor, turning the verdict into an exit
 * status and message. ExpectPkunzip registers with the pool the pair of files named by two such
 * lines.
 */
#include "tester/pkunzip_command.h"

#include "tester/packet_tester.h"
#include "tester/tester_pool.h"

namespace tester {

namespace {

// The file a command line of this built-in tests; null for a line it does not take.
const std::string* TestedFile(const std::vector<std::string>& arguments) {
  // Exactly three words, such as "pkunzip -t a.zip"; either option case and either / or - prefix
  // is accepted.
  if (arguments.size() != 3) return nullptr;
  const std::string& option = arguments[1];
  if (option != "/t" && option != "/T" && option != "-t" && option != "-T") return nullptr;
  if (arguments[2].empty()) return nullptr;
  return &arguments[2];
}

}  // namespace

CommandResult PkunzipCommand(const std::vector<std::string>& arguments, int file_descriptor,
                             const std::function<bool()>& cancel, TesterPool* pool) {
  const std::string* file = TestedFile(arguments);
  if (file == nullptr) return {kUsageStatus, ""};
  Verdict verdict;
  // A negative descriptor means no file is open, so the file is tested by name.
  if (file_descriptor < 0) {
    verdict = TestFile(*file, cancel);
  } else if (pool != nullptr) {
    verdict = pool->Judge(*file, file_descriptor, cancel);
  } else {
    verdict = TestOpenFile(file_descriptor, cancel);
  }
  switch (verdict.outcome) {
    case Outcome::kSound: return {0, ""};
    case Outcome::kDamaged: return {verdict.exit_code, ""};
    case Outcome::kCannotJudge:
    case Outcome::kCancelled: break;
  }
  // Cannot-judge and cancelled verdicts both yield -1 with the verdict's reason as text.
  return {-1, verdict.reason};
}

void ExpectPkunzip(const std::vector<std::string>& words, const std::vector<std::string>& host_arguments,
                   TesterPool& pool) {
  const std::string* file = TestedFile(words);
  const std::string* host_file = TestedFile(host_arguments);
  if (file != nullptr && host_file != nullptr) pool.Expect(*file, *host_file);
}

}  // namespace tester
