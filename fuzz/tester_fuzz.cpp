// Fuzzes the packet tester: the input is a packet's bytes, the output a
// verdict. Checks that the verdict is one the man page lists (sound with 0,
// damaged with a documented code, no code and a reason without a verdict),
// that a sound packet is an archive of a packer known here (a ZIP holds an end
// of central directory record), that members that overlap never unpack, and
// that the same bytes get the same verdict again. Each test is cut off after a bounded number of reads
// and decompressed blocks, so a member that inflates to gigabytes ends quickly
// (as cancelled) instead of timing out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "tester/packer.h"
#include "tester/packet_tester.h"

namespace {

// Reads and decompressed blocks of up to 64 KiB each: about 16 MB per test.
constexpr int kCallBound = 256;

tester::Verdict Judge(std::string_view bytes) {
  int calls = 0;
  return tester::TestBytes(bytes, [&calls] { return ++calls > kCallBound; });
}

bool Documented(int code) {
  return code == 2 || code == 3 || code == 9 || code == 12 || code == 51 || (code >= 60 && code <= 63) ||
         (code >= 66 && code <= 68);
}

bool AnArchive(std::string_view bytes) {
  const tester::Packer packer =
      tester::RecognisePacker(reinterpret_cast<const unsigned char*>(bytes.data()), std::min<size_t>(bytes.size(), 32));
  if (packer != tester::Packer::kNone && packer != tester::Packer::kZip) return true;
  return bytes.find(std::string_view("PK\x05\x06", 4)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tester::Verdict verdict = Judge(bytes);
  switch (verdict.outcome) {
    case tester::Outcome::kSound:
      FUZZ_CHECK(verdict.exit_code == 0, verdict.reason);
      FUZZ_CHECK(AnArchive(bytes), verdict.reason);
      break;
    case tester::Outcome::kDamaged:
      FUZZ_CHECK(Documented(verdict.exit_code), std::to_string(verdict.exit_code) + " " + verdict.reason);
      FUZZ_CHECK(verdict.exit_code != 12 || verdict.unpacked == 0, "overlapping members were unpacked");
      break;
    case tester::Outcome::kCannotJudge:
    case tester::Outcome::kCancelled:
      FUZZ_CHECK(verdict.exit_code == 0 && !verdict.reason.empty(), verdict.reason);
      break;
  }
  const tester::Verdict again = Judge(bytes);
  FUZZ_CHECK(again.outcome == verdict.outcome && again.exit_code == verdict.exit_code,
             verdict.reason + " then " + again.reason);
  return 0;
}
