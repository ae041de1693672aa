#include "packetcheck/quarantine.h"

#include <array>

#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "platform/dos_errors.h"

namespace packetcheck {
namespace {

constexpr int kMostAttempts = 1000;
constexpr uint16_t kBlock = 32768;

// Copies `from` to the new file `to` (which must not exist) and commits it.
// Returns 0, or the DOS code that stopped it; a half-made copy is removed.
uint16_t CopyToNewFile(const std::string& from, const std::string& to) {
  const int16_t source = filelib::FOPEN(from.c_str(), 0);
  if (source < 0) return filelib::FERRCODE();
  const int16_t target = filelib::FCREATENEW(to.c_str());
  if (target < 0) {
    const uint16_t code = filelib::FERRCODE();
    filelib::FCLOSE(source);
    return code;
  }
  static std::array<char, kBlock> buffer;
  uint16_t failure = 0;
  for (;;) {
    const uint16_t got = filelib::FREAD(source, buffer.data(), kBlock);
    if (got == 0) {
      failure = filelib::FERRCODE();
      break;
    }
    if (filelib::FWRITE(target, std::string_view(buffer.data(), got)) != got) {
      // A short count without an error is a full disk.
      failure = filelib::FERRCODE() != 0 ? filelib::FERRCODE() : platform::dos_error::kGeneralFailure;
      break;
    }
  }
  if (failure == 0 && !filelib::FCOMMIT(target)) failure = filelib::FERRCODE();
  if (!filelib::FCLOSE(target) && failure == 0) failure = filelib::FERRCODE();
  filelib::FCLOSE(source);
  if (failure != 0) filelib::FERASE(to.c_str());
  return failure;
}

}  // namespace

std::string QuarantineName(const std::string& name, int attempt) {
  if (attempt == 0) return name;
  const std::size_t dot = name.find_last_of('.');
  const std::string number = "." + std::to_string(attempt);
  if (dot == std::string::npos || dot == 0) return name + number;
  return name.substr(0, dot) + number + name.substr(dot);
}

bool MoveIntoFolder(const std::string& packet_path, const std::string& name, const std::string& folder) {
  const std::string prefix = folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + "\\";
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    const std::string target = prefix + QuarantineName(name, attempt);
    if (filelib::FRENAME(packet_path.c_str(), target.c_str())) return true;
    uint16_t code = filelib::FERRCODE();
    if (code == platform::dos_error::kNotSameDevice) {
      code = CopyToNewFile(packet_path, target);
      if (code == 0) {
        if (filelib::FERASE(packet_path.c_str())) return true;
        // Two copies would be worse than none moved: the packet stays.
        filelib::FERASE(target.c_str());
        return false;
      }
    }
    if (code != platform::dos_error::kFileExists) return false;
  }
  return false;
}

}  // namespace packetcheck
