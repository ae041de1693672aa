#include "packetcheck/packet_folder.h"

namespace packetcheck {
namespace {

// The name with its final separator: the prefix each packet's name is put after.
std::string WithSeparator(const std::string& packet_dir) {
  if (packet_dir.empty()) return packet_dir;
  const char last = packet_dir.back();
  const bool drive_only = packet_dir.size() == 2 && last == ':';
  return last == '\\' || last == '/' || drive_only ? packet_dir : packet_dir + "\\";
}

}  // namespace

PacketFolder::PacketFolder(platform::DosServices& dos, const std::string& packet_dir)
    : name_(WithSeparator(packet_dir)) {
  const platform::DosResult opened = dos.OpenFolder(name_);
  if (opened.ok()) {
    handle_ = filelib::OwnedHandle(static_cast<int16_t>(opened.value));
  } else {
    error_ = opened.error;
  }
}

}  // namespace packetcheck
