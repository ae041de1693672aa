// Fuzzes the packet tester: the input is a packet's bytes, the output a
// verdict. Checks that the verdict is one the man page lists (sound with 0,
// damaged with a documented code, no code without a verdict), that a sound
// packet holds an end of central directory record, and that the same bytes get
// the same verdict again. Each test is cut off after a bounded number of reads
// and decompressed blocks, so a member that inflates to gigabytes ends quickly
// (as cancelled) instead of timing out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "tester/packet_tester.h"

namespace {

// Reads and decompressed blocks of up to 64 KiB each: about 16 MB per test.
constexpr int kCallBound = 256;

tester::Verdict Judge(std::string_view bytes) {
  int calls = 0;
  return tester::TestBytes(bytes, [&calls] { return ++calls > kCallBound; });
}

bool Documented(int code) {
  return code == 2 || code == 3 || code == 9 || code == 51 || (code >= 60 && code <= 65);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tester::Verdict verdict = Judge(bytes);
  switch (verdict.outcome) {
    case tester::Outcome::kSound:
      FUZZ_CHECK(verdict.exit_code == 0, verdict.reason);
      FUZZ_CHECK(bytes.find(std::string_view("PK\x05\x06", 4)) != std::string_view::npos, verdict.reason);
      break;
    case tester::Outcome::kDamaged:
      FUZZ_CHECK(Documented(verdict.exit_code), std::to_string(verdict.exit_code) + " " + verdict.reason);
      break;
    case tester::Outcome::kCannotJudge:
    case tester::Outcome::kCancelled:
      FUZZ_CHECK(verdict.exit_code == 0, verdict.reason);
      break;
  }
  const tester::Verdict again = Judge(bytes);
  FUZZ_CHECK(again.outcome == verdict.outcome && again.exit_code == verdict.exit_code,
             verdict.reason + " then " + again.reason);
  return 0;
}
