// A test program that drives the process's console, one command per argument:
//   clear | move:ROW,COLUMN | hide | show | line:TEXT | text:TEXT (after the line)
//   lines:N ("Line 1".."Line N")
//   proc:NAME (the running procedure from here on) | sleep:MILLISECONDS
//   await:PATH (until that file exists) | touch:PATH (creates it: all before is done)
//   lend | unlend (the terminal's start modes for an outside program)
//   handback (the terminal as at the end, before the end)
//   check (the console's look at the keyboard and at a pending break, between lines)
// It exits with status 0 after the last command, 2 for a command it does not know.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/posix_console.h"
#include "platform/services.h"
#include "platform/terminal_console.h"

int main(int argc, char** argv) {
  platform::Console& console = platform::TheConsole();
  std::vector<std::unique_ptr<platform::RunningProcedure>> procedures;
  std::optional<platform::OriginalTerminalModes> lent;
  for (int i = 1; i < argc; ++i) {
    const std::string_view command(argv[i]);
    const size_t colon = command.find(':');
    const std::string_view verb = command.substr(0, colon);
    const std::string value(colon == std::string_view::npos ? std::string_view() : command.substr(colon + 1));
    if (verb == "clear") {
      console.Clear();
    } else if (verb == "move") {
      int row = 0;
      int column = 0;
      if (std::sscanf(value.c_str(), "%d,%d", &row, &column) != 2) return 2;
      console.MoveTo(row, column);
    } else if (verb == "hide") {
      console.HideCursor();
    } else if (verb == "show") {
      console.ShowCursor();
    } else if (verb == "line") {
      console.ShowLine(value);
    } else if (verb == "text") {
      console.ShowText(value);
    } else if (verb == "lines") {
      const int count = std::stoi(value);
      for (int n = 1; n <= count; ++n) console.ShowLine("Line " + std::to_string(n));
    } else if (verb == "proc") {
      // The name must outlive its scope; argv does.
      procedures.push_back(std::make_unique<platform::RunningProcedure>(argv[i] + 5));
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
    } else if (verb == "await") {
      while (!std::filesystem::exists(value)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (verb == "touch") {
      std::ofstream{value};
    } else if (verb == "lend") {
      lent.emplace();
    } else if (verb == "unlend") {
      lent.reset();
    } else if (verb == "handback") {
      platform::HandBackConsole();
    } else if (verb == "check") {
      console.CheckBreak();
    } else {
      return 2;
    }
  }
  return 0;
}
