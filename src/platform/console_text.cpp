// The console's text rules, shared by every console: which bytes are shown as
// they are, and the name of the running procedure for the break message.
#include "platform/console.h"

namespace platform {

namespace {

const char* current_procedure = "MAIN";

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

RunningProcedure::RunningProcedure(const char* name) : previous_(current_procedure) {
  current_procedure = name;
}

RunningProcedure::~RunningProcedure() { current_procedure = previous_; }

const char* RunningProcedure::Current() { return current_procedure; }

}  // namespace platform
