// Fuzzes the line reader FREADLINE against a model of its rules, over a whole
// file held in memory by a DosServices of the harness's own. Every call must give
// the model's line, error state, read size, seek and position. Input layout:
//   [0-1] delimiter setting, [2-3] length setting (int16 LE; negative: left as is)
//   [4]   0, or the most bytes one read returns (short reads, as from a device)
//   [5]   0, or the call (from 1) whose read fails; [6] its DOS code (0: 5)
//   [7]   bits 0-1 the system version (5, 2, 3, 1); bits 2-7 the number of
//         per-call maxima that follow, 3 bytes each: flag (odd: given), int16 LE,
//         used by the calls in turn
//   then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "filelib/line_reader.h"
#include "fuzz_input.h"
#include "platform/dos_errors.h"
#include "platform/dos_services.h"
#include "platform/services.h"

namespace {

using fuzz::Shown;
using platform::DosResult;

// The fixed header: delimiter (2 bytes), length (2), read limit, failing call, failing code and
// version byte.
constexpr std::size_t kHeader = 8;
// One read never asks for more than this. Each call asks for min(maximum, 2048).
constexpr std::size_t kReadArea = 2048;
constexpr int16_t kHandle = 7;
constexpr uint16_t kEndOfFile = 14;

// One open file in memory. Reads move the position; the failing read, short
// reads and the reported version come from the input. FREADLINE may use reads,
// seeks, the version and the extended error; anything else is a fault.
class MemoryFile : public platform::DosServices {
 public:
  std::string bytes;
  std::size_t position = 0;
  // Caps each read's byte count to model short reads, as from a device.
  std::size_t read_limit = 0;  // 0: none
  // Counted against total_reads_, which never resets, so this names a read across the whole input
  // rather than within one call.
  int failing_read = 0;        // 1 for the first read; 0: none
  uint16_t failing_code = 0;
  uint8_t version = 5;

  // What the current FREADLINE call did.
  int reads = 0;
  int seeks = 0;
  uint16_t asked = 0;
  int32_t seek_offset = 0;
  uint8_t seek_origin = 0;

  // Resets only the per-call counters. The position, total_reads_ and last_error_ carry over from
  // call to call.
  void StartCall() { reads = seeks = 0; }

  DosResult Read(int16_t handle, void* buffer, uint16_t count) override {
    FUZZ_CHECK(handle == kHandle, "read from handle " + std::to_string(handle));
    ++reads;
    asked = count;
    // The failing read moves no bytes and leaves position alone. Its code is kept for
    // ExtendedError().
    if (++total_reads_ == failing_read) {
      last_error_ = failing_code;
      return DosResult::Fail(failing_code);
    }
    // The inner min gives 0 bytes left when a seek has put position past the end, instead of a
    // wrapped unsigned difference.
    std::size_t k = std::min<std::size_t>(count, bytes.size() - std::min(position, bytes.size()));
    if (read_limit != 0) k = std::min(k, read_limit);
    if (k > 0) std::memcpy(buffer, bytes.data() + position, k);
    position += k;
    return DosResult::Ok(static_cast<int32_t>(k));
  }

  DosResult Seek(int16_t handle, int32_t offset, uint8_t origin) override {
    FUZZ_CHECK(handle == kHandle, "seek on handle " + std::to_string(handle));
    ++seeks;
    seek_offset = offset;
    seek_origin = origin;
    // Origins 0, 1 and 2 measure from the start, the current position and the end. Any other
    // origin takes the end as its base but then fails the check below.
    const int64_t base = origin == 0   ? 0
                         : origin == 1 ? static_cast<int64_t>(position)
                                       : static_cast<int64_t>(bytes.size());
    const int64_t target = base + offset;
    FUZZ_CHECK(origin <= 2 && target >= 0,
               "seek to " + std::to_string(target) + " from origin " + std::to_string(origin));
    position = static_cast<std::size_t>(target);
    return DosResult::Ok(static_cast<int32_t>(target));
  }

  DosResult Version() override { return DosResult::Ok(version); }
  // Gives the record of the last failing code, or of code 0 when no read has failed.
  platform::DosErrorRecord ExtendedError() override { return platform::RecordForCode(last_error_); }

  // Each service below aborts as a crash, so any use of it by FREADLINE is reported with the
  // call's name.
  DosResult Open(std::string_view, uint8_t) override { Unexpected("open"); }
  DosResult Create(std::string_view, uint16_t) override { Unexpected("create"); }
  DosResult CreateNew(std::string_view, uint16_t) override { Unexpected("create new"); }
  DosResult Lock(int16_t) override { Unexpected("lock"); }
  DosResult Commit(int16_t) override { Unexpected("commit"); }
  DosResult Close(int16_t) override { Unexpected("close"); }
  DosResult Write(int16_t, const void*, uint16_t) override { Unexpected("write"); }
  DosResult Delete(std::string_view) override { Unexpected("delete"); }
  DosResult ChangeDir(std::string_view) override { Unexpected("change directory"); }
  DosResult CurrentDir(uint8_t, std::string&) override { Unexpected("current directory"); }
  DosResult CurrentDrive() override { Unexpected("current drive"); }
  DosResult HandleInfo(int16_t, platform::FileInfo&) override { Unexpected("handle information"); }
  DosResult SetFileState(int16_t, const platform::FileInfo&) override { Unexpected("set file state"); }
  DosResult OpenFolder(std::string_view) override { Unexpected("open folder"); }
  DosResult OpenEntry(int16_t, std::string_view, uint8_t, platform::FileInfo&) override { Unexpected("open entry"); }
  DosResult EntryInfo(int16_t, std::string_view, platform::FileInfo&) override { Unexpected("entry information"); }
  DosResult RenameEntry(int16_t, std::string_view, int16_t, std::string_view) override { Unexpected("rename entry"); }
  DosResult DeleteEntry(int16_t, std::string_view) override { Unexpected("delete entry"); }

 private:
  [[noreturn]] static void Unexpected(const char* call) {
    fuzz::Fail(__FILE__, __LINE__, "no other service call", std::string("FREADLINE made a call: ") + call);
  }

  int total_reads_ = 0;
  uint16_t last_error_ = 0;
};

// Little-endian: p[0] is the low byte. For example, bytes FF FF give -1, and 00 01 give 256.
int16_t Int16At(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

// For example, 0 and negatives become 1, and 5000 becomes 2048.
std::size_t Clamped(int32_t n) { return static_cast<std::size_t>(std::clamp<int32_t>(n, 1, 2048)); }

// The model's state: the settings, the position and the error record.
struct Model {
  // The settings the model assumes after ResetLibraryState().
  int16_t delimiter_setting = 10;
  std::size_t length_setting = 255;
  std::size_t position = 0;
  platform::DosErrorRecord error;
};

// The line rules, byte by byte: one line from `area`, and how many bytes it used.
std::string ModelLine(std::string_view area, unsigned char delimiter, std::size_t& consumed) {
  std::string line;
  consumed = 0;
  while (consumed < area.size()) {
    // Example with delimiter 10 on "ab\r\ncd": a and b are kept, \r is skipped, and \n ends the
    // line, giving "ab" with 4 bytes consumed. The delimiter test comes first, so a delimiter of
    // 13 ends at CR instead of skipping it.
    const auto b = static_cast<unsigned char>(area[consumed++]);
    unsigned char t = b;
    // 0x8D and 0x8A act as CR and LF for ending and skipping lines, so they never reach the pushed
    // line.
    if (b == 0x8D) t = 0x0D;
    if (b == 0x8A) t = 0x0A;
    if (t == delimiter) break;
    if (t == 0x1A) break;
    if (t == 0x0D || t == 0x0A) continue;
    // A NUL becomes a space; any other kept byte is pushed unchanged.
    line.push_back(t == 0 ? ' ' : static_cast<char>(b));
  }
  return line;
}

std::string Describe(int call, const std::optional<int16_t>& maximum) {
  return "call " + std::to_string(call) + (maximum ? " (maximum " + std::to_string(*maximum) + ")" : "") + ": ";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const int16_t delimiter_in = Int16At(data);
  const int16_t length_in = Int16At(data + 2);
  MemoryFile file;
  file.read_limit = data[4];
  file.failing_read = data[5];
  // A zero code byte selects kAccessDenied.
  file.failing_code = data[6] == 0 ? platform::dos_error::kAccessDenied : data[6];
  static constexpr uint8_t kVersions[] = {5, 2, 3, 1};
  file.version = kVersions[data[7] & 3];
  std::vector<std::optional<int16_t>> maxima;
  std::size_t at = kHeader;
  // The top six bits give 0 to 63 triples. Reading stops at the first incomplete triple, and the
  // file's bytes begin where reading stopped.
  for (int i = 0; i < (data[7] >> 2) && at + 3 <= size; ++i, at += 3) {
    // An even flag leaves that call on the one-argument FREADLINE, which uses the length setting.
    maxima.push_back((data[at] & 1) ? std::optional<int16_t>(Int16At(data + at + 1)) : std::nullopt);
  }
  file.bytes.assign(reinterpret_cast<const char*>(data + at), size - at);

  // Clears the settings and error state left by earlier inputs, so the model's defaults hold.
  filelib::ResetLibraryState();
  platform::Services services;
  services.dos = &file;
  platform::ScopedServices installed(services);

  Model model;
  filelib::FLINEDELIM(delimiter_in);
  filelib::FLINELEN(length_in);
  if (delimiter_in >= 0) model.delimiter_setting = delimiter_in;
  if (length_in >= 0) model.length_setting = Clamped(length_in);

  int ends_seen = 0;
  // Stops at the second call that reads nothing, which shows that a reader already at the end
  // keeps returning nothing. The failing read does not count as an end.
  for (int call = 1; ends_seen < 2; ++call) {
    const std::optional<int16_t> maximum =
        maxima.empty() ? std::nullopt : maxima[static_cast<std::size_t>(call - 1) % maxima.size()];
    const std::string context = Describe(call, maximum);
    // m is the longest line allowed; n is what the single read must ask for.
    const std::size_t m = maximum ? Clamped(*maximum) : model.length_setting;
    const std::size_t n = std::min(m, kReadArea);
    // Only the setting's low byte is compared with file bytes.
    const auto delimiter = static_cast<unsigned char>(model.delimiter_setting & 0xFF);

    file.StartCall();
    const std::string line = maximum ? filelib::FREADLINE(kHandle, *maximum) : filelib::FREADLINE(kHandle);

    // Every call, failing or not, must make exactly one read.
    FUZZ_CHECK(file.reads == 1, context + std::to_string(file.reads) + " reads");
    FUZZ_CHECK(file.asked == n,
               context + "asked for " + std::to_string(file.asked) + " bytes, not " + std::to_string(n));

    std::string expected;
    int expected_seeks = 0;
    // Each call reads once, so the call number equals the read number that fails.
    if (call == file.failing_read) {
      // From version 3 the whole extended record is expected. Before that, only the code changes
      // and the class, action and locus keep their previous values.
      if (file.version >= 3) {
        model.error = platform::RecordForCode(file.failing_code);
      } else {
        model.error.code = file.failing_code;
      }
    } else {
      // Mirrors MemoryFile::Read, so the model sees the same short reads.
      std::size_t k = std::min(n, file.bytes.size() - std::min(model.position, file.bytes.size()));
      if (file.read_limit != 0) k = std::min(k, file.read_limit);
      // A call that reads nothing must return an empty line, make no seek and set the end-of-file
      // code.
      if (k == 0) {
        model.error.code = kEndOfFile;
        ++ends_seen;
      } else {
        std::size_t consumed = 0;
        expected = ModelLine(std::string_view(file.bytes).substr(model.position, k), delimiter, consumed);
        model.error.code = 0;
        model.position += consumed;
        expected_seeks = 1;
        FUZZ_CHECK(
            file.seeks != 1 || (file.seek_origin == 1 && file.seek_offset == -static_cast<int32_t>(k - consumed)),
            context + "seek by " + std::to_string(file.seek_offset) + " from origin " +
                std::to_string(file.seek_origin) + ", expected " + std::to_string(-static_cast<int32_t>(k - consumed)) +
                " from 1");
      }
    }

    FUZZ_CHECK(line == expected, context + "line " + Shown(line) + ", expected " + Shown(expected));
    // This also holds for the model, since the line is at most consumed <= k <= n <= m bytes.
    FUZZ_CHECK(line.size() <= m, context + "line longer than its maximum");
    // The length is given because the literal starts with NUL and would otherwise be read as
    // empty.
    FUZZ_CHECK(line.find_first_of(std::string_view("\0\r\n\x1A\x8D\x8A", 6)) == std::string::npos,
               context + "line holds a byte the rules remove: " + Shown(line));
    FUZZ_CHECK(file.seeks == expected_seeks, context + std::to_string(file.seeks) + " seeks");
    FUZZ_CHECK(file.position == model.position,
               context + "position " + std::to_string(file.position) + ", expected " + std::to_string(model.position));
    const platform::DosErrorRecord state{filelib::FERRCODE(), filelib::FERRCLASS(), filelib::FERRACTION(),
                                         filelib::FERRLOCUS()};
    FUZZ_CHECK(state == model.error,
               context + "error state " + std::to_string(state.code) + "/" + std::to_string(state.error_class) + "/" +
                   std::to_string(state.action) + "/" + std::to_string(state.locus) + ", expected " +
                   std::to_string(model.error.code) + "/" + std::to_string(model.error.error_class) + "/" +
                   std::to_string(model.error.action) + "/" + std::to_string(model.error.locus));
    // Querying with -1 must return the settings unchanged after every call, whether it failed or
    // not.
    FUZZ_CHECK(filelib::FLINELEN(-1) == static_cast<int16_t>(model.length_setting),
               context + "the length setting did not come back");
    FUZZ_CHECK(filelib::FLINEDELIM(-1) == model.delimiter_setting, context + "the delimiter setting changed");
  }
  // Leaves the defaults for the next input.
  filelib::ResetLibraryState();
  return 0;
}
