// The packet folder as the check reaches it: its DOS name, which each
// packet's path on the tester's command line starts with, and the folder
// itself, opened once, in which every packet is opened, looked at and removed
// by the very name the listing gave it. Whatever becomes of the folder's name
// during the run, its packets are looked for in the folder that was listed.
#pragma once

#include <cstdint>
#include <string>

#include "filelib/owned_handle.h"
#include "platform/dos_services.h"

namespace packetcheck {

class PacketFolder {
 public:
  // Opens the folder that `packet_dir` names (a DOS directory name; a missing
  // final separator is supplied) with `dos`. ok() tells whether it could be opened.
  PacketFolder(platform::DosServices& dos, const std::string& packet_dir);

  bool ok() const { return handle_.get() >= 0; }
  // The DOS code of the failed open; 0 when the folder is open.
  uint16_t error() const { return error_; }
  // The folder's DOS name, ending in "\" (or "X:", or empty for the current directory).
  const std::string& name() const { return name_; }
  // The open folder, for the entry services of the DOS services.
  int16_t handle() const { return handle_.get(); }

 private:
  std::string name_;
  filelib::OwnedHandle handle_;
  uint16_t error_ = 0;
};

}  // namespace packetcheck
