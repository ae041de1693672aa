#include "filelib/line_reader.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "filelib/error_recording.h"
#include "platform/services.h"

namespace filelib {
namespace {

constexpr std::size_t kReadArea = 2048;
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kSoftReturn = 0x8D;
constexpr unsigned char kSoftLineFeed = 0x8A;
constexpr unsigned char kCtrlZ = 0x1A;

}  // namespace

std::string FREADLINE(int16_t handle, std::optional<int16_t> maximum) {
  ClearErrorCode();
  const auto m = static_cast<std::size_t>(maximum ? ClampLineLength(*maximum) : LineLength());
  std::string line;
  line.reserve(m);

  // The largest single read lives here for the call, never on the heap.
  std::array<unsigned char, kReadArea> area;
  const std::size_t n = std::min(m, kReadArea);
  const platform::DosResult read = platform::TheDos().Read(handle, area.data(), static_cast<uint16_t>(n));
  if (!read.ok()) {
    RecordFailure(read.error);
    return line;
  }
  const std::size_t k = std::min(static_cast<std::size_t>(read.value), n);
  if (k == 0) {
    RecordEndOfFile();
    return line;
  }

  const unsigned char delimiter = LineDelimiter();
  std::size_t consumed = 0;
  while (consumed < k) {
    const unsigned char b = area[consumed++];
    const bool soft = b == kSoftReturn || b == kSoftLineFeed;
    const unsigned char t = soft ? static_cast<unsigned char>(b & 0x7F) : b;
    // The delimiter comes first: a delimiter of 13 or 0 ends the line there.
    if (t == delimiter || t == kCtrlZ) break;
    if (t == kCarriageReturn || t == kLineFeed) continue;
    line.push_back(t == 0 ? ' ' : static_cast<char>(b));
  }

  // Bytes read past the line end go back to the file; the outcome is not examined.
  platform::TheDos().Seek(handle, -static_cast<int32_t>(k - consumed), 1);
  return line;
}

}  // namespace filelib
