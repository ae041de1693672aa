#include "packetcheck/session.h"

#include <vector>

#include "filelib/isdir.h"
#include "filelib/file_handles.h"
#include "filelib/line_reader.h"
#include "packetcheck/log_lines.h"
#include "packetcheck/packet_directory.h"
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

// The packet directory as the reader's configuration names it on line 2;
// empty when the file has no second line.
std::string ReadPacketDirectory(int16_t handle) {
  filelib::FREADLINE(handle);
  return PacketDirectory(filelib::FREADLINE(handle));
}

// The log is created only when it is new, so no step can empty an existing
// one, and it is opened for appending: every line goes to its end whatever its
// size and whatever another run wrote. The lock, held until the log is closed,
// keeps one run's record whole: a second run waits for the first.
int16_t OpenLog() {
  const int16_t created = filelib::FCREATENEW(kLogName);
  if (created >= 0) filelib::FCLOSE(created);
  const int16_t handle = filelib::FOPEN(kLogName, 2 | platform::kOpenAppend);
  if (handle >= 0) filelib::FLOCK(handle);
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

  if (!filelib::ISDIR(TestedDirectory(packet_dir).c_str())) {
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
