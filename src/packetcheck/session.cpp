#include "packetcheck/session.h"

#include <vector>

#include "filelib/char_swap.h"
#include "filelib/isdir.h"
#include "filelib/file_handles.h"
#include "filelib/line_reader.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/process_qwk.h"
#include "platform/services.h"

namespace packetcheck {
namespace {

constexpr const char* kConfigName = "SET1.QZ";
constexpr const char* kLogName = "MERVA.LOG";

struct Counts {
  long accepted = 0;
  long rejected = 0;
  long untested = 0;
};

// Each line of the session record carries its own moment, time read first.
std::string StartedNow() {
  const platform::TimeOfDay time = platform::TheClock().Now();
  return SessionStartedLine(time, platform::TheClock().Today());
}

std::string EndedNow() {
  const platform::TimeOfDay time = platform::TheClock().Now();
  return SessionEndedLine(time, platform::TheClock().Today());
}

// The packet directory as the reader's configuration names it: line 2 with
// every "/" turned into "\"; empty when the file has no second line.
std::string ReadPacketDirectory(int16_t handle) {
  filelib::FREADLINE(handle);
  const std::string line = filelib::FREADLINE(handle);
  return filelib::CHRSWAP(line.c_str(), "/", "\\");
}

int16_t OpenLog() {
  if (!platform::Directory().Exists(kLogName)) return filelib::FCREATE(kLogName);
  const int16_t handle = filelib::FOPEN(kLogName, 2);
  // Writing from where the open left the position would overwrite the earlier
  // records and leave the tail of one of them as a broken line: without the
  // move to the end, the run goes on as if the log could not be opened.
  if (handle >= 0 && filelib::FSEEK(handle, 0, 2) < 0) {
    filelib::FCLOSE(handle);
    return -1;
  }
  return handle;
}

void WriteTotals(int16_t log, long processed, const Counts& counts) {
  filelib::FWRITE(log, TotalLine("Total packets processed", processed));
  filelib::FWRITE(log, TotalLine("       Packets accepted", counts.accepted));
  filelib::FWRITE(log, TotalLine("       Packets rejected", counts.rejected));
  if (counts.untested > 0) filelib::FWRITE(log, TotalLine("       Packets untested", counts.untested));
}

}  // namespace

int MAIN(const std::string& config_dir_argument) {
  platform::RunningProcedure running("MAIN");
  platform::Console& console = platform::TheConsole();

  console.Clear();
  console.MoveTo(0, 0);
  console.MoveTo(1, 0);
  console.ShowLine(kVersionLine);
  console.ShowLine(kPurposeLine);
  console.HideCursor();

  std::string config_dir = config_dir_argument;
  if (!config_dir.empty() && config_dir.back() != '\\') config_dir += '\\';
  const std::string config_path = config_dir + kConfigName;

  if (!platform::Directory().Exists(config_path)) {
    console.ShowLine("Unable to locate LOMBRAY configuration file");
    return 0;
  }
  int16_t handle = filelib::FOPEN(config_path.c_str());
  if (handle < 0) {
    console.ShowLine("Unable to read LOMBRAY configuration file");
    return 0;
  }
  const std::string packet_dir = ReadPacketDirectory(handle);
  filelib::FCLOSE(handle);

  const std::string tested_dir = packet_dir.size() <= 1 ? std::string() : packet_dir.substr(0, packet_dir.size() - 1);
  if (!filelib::ISDIR(tested_dir.c_str())) {
    console.ShowLine("Directory " + packet_dir + " does not exist");
    return 0;
  }

  handle = OpenLog();
  filelib::FWRITE(handle, StartedNow());

  const std::vector<platform::DirEntry> packets = platform::Directory().List(packet_dir + "*.qwk");
  console.MoveTo(4, 0);

  Counts counts;
  for (const platform::DirEntry& packet : packets) {
    switch (PROCESSQWK(packet, handle, packet_dir)) {
      case Verdict::kPassed: ++counts.accepted; break;
      case Verdict::kFailed: ++counts.rejected; break;
      case Verdict::kNotTested: ++counts.untested; break;
    }
  }
  if (packets.empty()) filelib::FWRITE(handle, NoPacketsLine());

  WriteTotals(handle, static_cast<long>(packets.size()), counts);
  filelib::FWRITE(handle, EndedNow());
  filelib::FCLOSE(handle);

  console.ShowLine("");
  console.ShowLine("Mervanik processing completed.");
  console.ShowCursor();
  return 0;
}

}  // namespace packetcheck
