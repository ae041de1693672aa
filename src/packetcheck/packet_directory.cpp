/*
 * Turns the reader's directory line into a packet directory ending in "\", and derives from it the
 * folder name that is tested.
 */
#include "packetcheck/packet_directory.h"

#include "filelib/char_swap.h"

namespace packetcheck {

std::string PacketDirectory(const std::string& line) {
  const std::string swapped = filelib::CHRSWAP(line.c_str(), "/", "\\");
  // A tab is a blank too: readers' editors put one before a comment.
  constexpr const char* kBlanks = " \t";
  const std::size_t start = swapped.find_first_not_of(kBlanks);
  if (start == std::string::npos) return {};
  std::string dir = swapped.substr(start, swapped.find_first_of(kBlanks, start) - start);
  if (dir.back() != '\\') dir += '\\';
  return dir;
}

std::string TestedDirectory(const std::string& packet_dir) {
  if (packet_dir.empty()) return {};
  std::string tested = packet_dir.substr(0, packet_dir.size() - 1);
  // Dropping the final "\" from "\" or "C:\" leaves "" or "C:", which name no folder, so those are
  // tested whole.
  const bool names_no_folder = tested.empty() || (tested.size() == 2 && tested[1] == ':');
  return names_no_folder ? packet_dir : tested;
}

}  // namespace packetcheck
