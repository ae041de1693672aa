#include "tester/pkunzip_command.h"

#include "tester/packet_tester.h"

namespace tester {

CommandResult PkunzipCommand(const std::vector<std::string>& arguments, int file_descriptor,
                             const std::function<bool()>& cancel) {
  if (arguments.size() != 3) return {kUsageStatus, ""};
  const std::string& option = arguments[1];
  if (option != "/t" && option != "/T" && option != "-t" && option != "-T") return {kUsageStatus, ""};
  if (arguments[2].empty()) return {kUsageStatus, ""};
  const Verdict verdict = file_descriptor >= 0 ? TestOpenFile(file_descriptor, cancel) : TestFile(arguments[2], cancel);
  switch (verdict.outcome) {
    case Outcome::kSound: return {0, ""};
    case Outcome::kDamaged: return {verdict.exit_code, ""};
    case Outcome::kCannotJudge:
    case Outcome::kCancelled: break;
  }
  return {-1, verdict.reason};
}

}  // namespace tester
