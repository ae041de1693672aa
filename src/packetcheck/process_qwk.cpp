#include "packetcheck/process_qwk.h"

#include "filelib/file_handles.h"
#include "packetcheck/log_lines.h"
#include "platform/services.h"

namespace packetcheck {

Verdict PROCESSQWK(const platform::DirEntry& entry, int16_t log_handle, const std::string& packet_dir) {
  platform::RunningProcedure running("PROCESSQWK");
  const std::string packet_path = packet_dir + entry.name;
  const platform::Command command{{"pkunzip", "/t", packet_path}, /*output_to_null=*/true};

  platform::TheConsole().ShowLine("Processing " + entry.name + "...");
  // A name that no DOS name can express would reach another file through the
  // packet path: such a packet is never tested or deleted, only kept.
  if (!entry.nameable) {
    filelib::FWRITE(log_handle, NotTestedLine(entry.name));
    return Verdict::kNotTested;
  }
  platform::OVERLAY(command);
  const int exit_code = platform::O_ERRLEVEL();

  // A tester that never ran to an exit status has said nothing about the
  // packet: it is neither good nor bad, and it is kept.
  if (!platform::O_RAN()) {
    filelib::FWRITE(log_handle, NotTestedLine(entry.name));
    return Verdict::kNotTested;
  }
  if (exit_code != 0) {
    const bool deleted = filelib::FERASE(packet_path.c_str());
    filelib::FWRITE(log_handle, FailedLine(entry.name));
    filelib::FWRITE(log_handle, ErrorCodeLine(exit_code));
    filelib::FWRITE(log_handle, DeletionLine(deleted));
    return Verdict::kFailed;
  }
  filelib::FWRITE(log_handle, PassedLine(entry.name));
  return Verdict::kPassed;
}

}  // namespace packetcheck
