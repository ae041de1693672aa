// What becomes of a packet that fails its test: deleted, moved into a
// quarantine folder, or (in a dry run) only said to be.
#pragma once

#include <string>

namespace packetcheck {

struct Disposal {
  enum class Kind {
    kDelete,  // deleted
    kMove,    // moved into `folder`, never over a file there
    kKeep,    // kept: a dry run, which only says what it would do
  };
  Kind kind = Kind::kDelete;
  std::string folder = {};        // kMove (and a dry run's kKeep with a quarantine): the DOS name of the folder
  std::string shown_folder = {};  // the same folder as the operator named it (a host path)
};

}  // namespace packetcheck
