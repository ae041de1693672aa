#include "tester/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tester {

namespace {

constexpr size_t kEndRecordSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kWindow = 64 * 1024;

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

bool Cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

// Reads exactly `length` bytes at `offset`: 1 when read, 0 when the file ends
// first, -1 on an I/O error.
int ReadExactly(PacketBytes& bytes, uint64_t offset, unsigned char* into, size_t length) {
  size_t got = 0;
  while (got < length) {
    const int64_t n = bytes.ReadAt(offset + got, into + got, length - got);
    if (n < 0) return -1;
    if (n == 0) return 0;
    got += static_cast<size_t>(n);
  }
  return 1;
}

// The ZIP64 sizes and offset of a central directory entry, from its extra
// field: each is there only when its 32-bit field is all ones.
void ApplyZip64Extra(const unsigned char* extra, size_t length, uint64_t& unpacked, uint64_t& packed,
                     uint64_t& offset) {
  size_t at = 0;
  while (at + 4 <= length) {
    const uint16_t id = Le16(extra + at);
    const size_t size = Le16(extra + at + 2);
    const size_t end = std::min(length, at + 4 + size);
    if (id == 1) {
      size_t field = at + 4;
      for (uint64_t* value : {&unpacked, &packed, &offset}) {
        if (*value != 0xFFFFFFFFu) continue;
        if (field + 8 > end) break;
        *value = Le64(extra + field);
        field += 8;
      }
      return;
    }
    at = end;
  }
}

struct Candidate {
  ZipArchive archive;
  uint64_t start = 0;  // where its first member's local header is
  bool empty = false;
};

// One disk: the disk numbers agree and all entries are on this one. Only such
// a record is looked at further.
bool OneDisk(const unsigned char* record) {
  return Le16(record + 4) == Le16(record + 6) && Le16(record + 8) == Le16(record + 10);
}

// What the end record at `at` describes, if anything.
int Describe(PacketBytes& bytes, uint64_t at, const unsigned char* record, Candidate& candidate) {
  uint64_t count = Le16(record + 10);
  uint64_t directory_size = Le32(record + 12);
  uint64_t directory_offset = Le32(record + 16);
  uint64_t directory_end = at;
  if (at >= kLocatorSize) {
    unsigned char locator[kLocatorSize];
    const int got = ReadExactly(bytes, at - kLocatorSize, locator, kLocatorSize);
    if (got < 0) return -1;
    if (got > 0 && std::memcmp(locator, "PK\6\7", 4) == 0) {
      // The ZIP64 record is where the locator says, or, behind a stub the
      // offsets do not count, just before the locator.
      unsigned char record64[kZip64EndSize];
      bool found = false;
      for (const uint64_t where : {Le64(locator + 8), at - kLocatorSize - kZip64EndSize}) {
        if (where > at - kLocatorSize || at - kLocatorSize - where < kZip64EndSize) continue;
        const int read = ReadExactly(bytes, where, record64, kZip64EndSize);
        if (read < 0) return -1;
        if (read > 0 && std::memcmp(record64, "PK\6\6", 4) == 0) {
          found = true;
          directory_end = where;
          break;
        }
      }
      if (found) {
        count = Le64(record64 + 32);
        directory_size = Le64(record64 + 40);
        directory_offset = Le64(record64 + 48);
      } else if (count == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu) {
        return 0;
      }
    }
  }
  if (directory_size > directory_end || directory_end - directory_size < directory_offset) return 0;
  ZipArchive& archive = candidate.archive;
  archive.end = at + kEndRecordSize;
  archive.directory = directory_end - directory_size;
  archive.directory_size = directory_size;
  archive.base = archive.directory - directory_offset;
  archive.members = count;
  if (count == 0 && directory_size == 0) {
    candidate.empty = true;
    candidate.start = at;
    archive.whole = true;
    return 1;
  }
  unsigned char entry[kCentralSize];
  const int got = ReadExactly(bytes, archive.directory, entry, kCentralSize);
  if (got < 0) return -1;
  if (got == 0 || std::memcmp(entry, "PK\1\2", 4) != 0) return 1;
  uint64_t unpacked = Le32(entry + 24);
  uint64_t packed = Le32(entry + 20);
  uint64_t offset = Le32(entry + 42);
  const size_t name_length = Le16(entry + 28);
  const size_t extra_length = Le16(entry + 30);
  if (offset == 0xFFFFFFFFu && extra_length > 0) {
    std::vector<unsigned char> extra(extra_length);
    const int read = ReadExactly(bytes, archive.directory + kCentralSize + name_length, extra.data(), extra.size());
    if (read < 0) return -1;
    if (read > 0) ApplyZip64Extra(extra.data(), extra.size(), unpacked, packed, offset);
  }
  unsigned char local[4];
  if (archive.base + offset >= archive.directory) return 1;
  const int read = ReadExactly(bytes, archive.base + offset, local, 4);
  if (read < 0) return -1;
  if (read > 0 && std::memcmp(local, "PK\3\4", 4) == 0) {
    archive.whole = true;
    candidate.start = archive.base + offset;
  }
  return 1;
}

// The better of two archives the file may hold: a whole one with members
// over all others, then the one that starts first; an archive whose
// directory is damaged over an empty one.
bool Better(const Candidate& a, const Candidate& b) {
  auto rank = [](const Candidate& c) { return c.empty ? 0 : c.archive.whole ? 2 : 1; };
  if (rank(a) != rank(b)) return rank(a) > rank(b);
  return rank(a) == 2 && a.start < b.start;
}

}  // namespace

Located LocateZip(PacketBytes& bytes, const CancelCheck& cancel, ZipArchive& archive) {
  const uint64_t size = bytes.Size();
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min<uint64_t>(kWindow + kEndRecordSize, size)));
  std::optional<Candidate> best;
  // Read backwards from the end in windows that overlap by a record.
  uint64_t window_end = size;
  // Every end record is looked at, whatever junk holds them: each costs a few
  // small reads, so the search costs a few times the file's size at most.
  while (window_end >= kEndRecordSize) {
    if (Cancelled(cancel)) return Located::kCancelled;
    const uint64_t window_start = window_end > chunk.size() ? window_end - chunk.size() : 0;
    const size_t length = static_cast<size_t>(window_end - window_start);
    if (ReadExactly(bytes, window_start, chunk.data(), length) <= 0) return Located::kUnreadable;
    uint64_t next_end = window_start + kEndRecordSize - 1;
    bool jumped = false;
    for (size_t i = length - kEndRecordSize + 1; i-- > 0;) {
      if (std::memcmp(chunk.data() + i, "PK\5\6", 4) != 0 || !OneDisk(chunk.data() + i)) continue;
      Candidate candidate;
      const int found = Describe(bytes, window_start + i, chunk.data() + i, candidate);
      if (found < 0) return Located::kUnreadable;
      if (found == 0) continue;
      if (!best || Better(candidate, *best)) best = candidate;
      if (best->archive.whole && !best->empty) {
        // The archive starts the file: nothing can come before it. Behind a
        // stub, only the stub can still hold an archive that starts sooner;
        // the archive's own body is not searched.
        if (best->start == 0) break;
        if (best->start < window_start + i) {
          next_end = best->start + kEndRecordSize - 1;
          jumped = true;
          break;
        }
      }
    }
    if (best && best->archive.whole && !best->empty && best->start == 0) break;
    if (window_start == 0 && !jumped) break;
    window_end = next_end;
  }
  if (!best) return Located::kNone;
  archive = best->archive;
  return Located::kFound;
}

namespace {

// Reads a region front to back through a buffer.
class Sequential {
 public:
  Sequential(PacketBytes& bytes, uint64_t from, uint64_t to) : bytes_(bytes), at_(from), to_(to) {}
  // `length` bytes into `into`: 1, 0 when the region ends first, -1 on an I/O error.
  int Take(unsigned char* into, size_t length) {
    while (length > 0) {
      if (head_ == buffer_.size()) {
        if (at_ >= to_) return 0;
        buffer_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, to_ - at_)));
        const int got = ReadExactly(bytes_, at_, buffer_.data(), buffer_.size());
        if (got <= 0) return got;
        at_ += buffer_.size();
        head_ = 0;
      }
      const size_t n = std::min(length, buffer_.size() - head_);
      std::memcpy(into, buffer_.data() + head_, n);
      head_ += n;
      into += n;
      length -= n;
    }
    return 1;
  }

 private:
  PacketBytes& bytes_;
  uint64_t at_;
  uint64_t to_;
  std::vector<unsigned char> buffer_;
  size_t head_ = 0;
};

struct Span {
  uint64_t begin;
  uint64_t end;
};

// The memory the decoder of `method` asks for, from the first bytes of the
// member's data; 0 when the method declares none (or the bytes do not say).
uint64_t DeclaredWindow(int method, const unsigned char* data, size_t length) {
  switch (method) {
    case 14:  // LZMA: a 4-byte header of ZIP's, then the properties: lc/lp/pb, dictionary
      return length >= 9 ? Le32(data + 5) : 0;
    case 98:  // PPMd: order, then the model's size in MiB less one
      return length >= 2 ? ((static_cast<uint64_t>(Le16(data) >> 4) & 0xFF) + 1) << 20 : 0;
    case 93: {  // Zstandard: the frame's window descriptor, or its content size
      if (length < 6 || Le32(data) != 0xFD2FB528u) return 0;
      const unsigned descriptor = data[4];
      if ((descriptor & 0x20) == 0) {
        const unsigned exponent = data[5] >> 3;
        const uint64_t base = uint64_t{1} << (10 + exponent);
        return base + base / 8 * (data[5] & 7);
      }
      return uint64_t{1} << 27;  // a single segment: as large as the content, which libzstd caps here
    }
    case 95: {  // XZ: the first block's filter chain ends with LZMA2 and its dictionary
      if (length < 14 ||
          std::memcmp(data,
                      "\xFD"
                      "7zXZ\0",
                      6) != 0 ||
          data[12] == 0)
        return 0;
      const size_t header_end = std::min<size_t>(length, 12 + (static_cast<size_t>(data[12]) + 1) * 4);
      size_t at = 14;
      auto vli = [&](uint64_t& value) {
        value = 0;
        for (int shift = 0; at < header_end && shift < 63; shift += 7) {
          const unsigned char b = data[at++];
          value |= static_cast<uint64_t>(b & 0x7F) << shift;
          if ((b & 0x80) == 0) return true;
        }
        return false;
      };
      uint64_t ignored = 0;
      if ((data[13] & 0x40) && !vli(ignored)) return 0;
      if ((data[13] & 0x80) && !vli(ignored)) return 0;
      for (int filter = 0; filter <= (data[13] & 3); ++filter) {
        uint64_t id = 0;
        uint64_t size = 0;
        if (!vli(id) || !vli(size) || at + size > header_end) return 0;
        if (id == 0x21 && size == 1) {
          const unsigned bits = data[at] & 0x3F;
          if (bits > 40) return 0;
          return bits == 40 ? 0xFFFFFFFFu : static_cast<uint64_t>(2 | (bits & 1)) << (bits / 2 + 11);
        }
        at += static_cast<size_t>(size);
      }
      return 0;
    }
    default: return 0;
  }
}

// What the decoder of `method` asks for besides a declared window: Deflate's
// window and tables, bzip2's block of up to 900 kB with its tables, the
// state of the others.
uint64_t MethodMemory(int method) {
  switch (method) {
    case 0: return 0;
    case 8: return 256 << 10;
    case 12: return 4 << 20;
    default: return 1 << 20;
  }
}

}  // namespace

ZipSurvey SurveyZip(PacketBytes& bytes, const ZipArchive& archive, const Limits& limits, const CancelCheck& cancel) {
  ZipSurvey survey;
  Sequential directory(bytes, archive.directory, archive.directory + archive.directory_size);
  std::vector<Span> spans;
  // As many as the end record says, up to a bound: the record may lie.
  spans.reserve(static_cast<size_t>(std::min<uint64_t>(archive.members, 1024)));
  std::vector<unsigned char> variable;
  uint64_t declared = 0;
  bool encrypted = false;
  bool too_large = false;
  for (;;) {
    if ((survey.members & 0x3FF) == 0 && Cancelled(cancel)) return {ZipSurvey::Finding::kCancelled, 0, 0};
    unsigned char entry[kCentralSize];
    const int got = directory.Take(entry, kCentralSize);
    if (got < 0) return {ZipSurvey::Finding::kUnreadable, 0, 0};
    // A directory that ends early or holds something else is libarchive's to judge.
    if (got == 0 || std::memcmp(entry, "PK\1\2", 4) != 0) break;
    if (++survey.members > limits.most_members) return {ZipSurvey::Finding::kTooLarge, survey.members, 0};
    const uint16_t flags = Le16(entry + 8);
    const int method = Le16(entry + 10);
    uint64_t packed = Le32(entry + 20);
    uint64_t unpacked = Le32(entry + 24);
    uint64_t offset = Le32(entry + 42);
    variable.resize(size_t{Le16(entry + 28)} + Le16(entry + 30) + Le16(entry + 32));
    const int rest = directory.Take(variable.data(), variable.size());
    if (rest < 0) return {ZipSurvey::Finding::kUnreadable, 0, 0};
    if (rest == 0) break;
    ApplyZip64Extra(variable.data() + Le16(entry + 28), Le16(entry + 30), unpacked, packed, offset);
    // Bit 0: encrypted; bit 6: strong encryption; method 99: AES.
    if ((flags & 0x41) != 0 || method == 99) encrypted = true;
    declared += std::min<uint64_t>(unpacked, limits.most_unpacked + 1);
    if (declared > limits.most_unpacked) return {ZipSurvey::Finding::kTooLarge, survey.members, 0};

    const uint64_t local = archive.base + offset;
    unsigned char header[kLocalSize];
    const int read = ReadExactly(bytes, local, header, kLocalSize);
    if (read < 0) return {ZipSurvey::Finding::kUnreadable, 0, 0};
    uint64_t data = local + kLocalSize + Le16(entry + 28);
    if (read > 0 && std::memcmp(header, "PK\3\4", 4) == 0)
      data = local + kLocalSize + Le16(header + 26) + Le16(header + 28);
    spans.push_back({local, data + packed});
    survey.largest_window = std::max(survey.largest_window, MethodMemory(method));
    if (method == 14 || method == 93 || method == 95 || method == 98) {
      unsigned char head[64] = {};
      const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof head, packed));
      const int first = ReadExactly(bytes, data, head, length);
      if (first < 0) return {ZipSurvey::Finding::kUnreadable, 0, 0};
      const uint64_t window = first > 0 ? DeclaredWindow(method, head, length) : 0;
      survey.largest_window = std::max(survey.largest_window, window);
      if (window > limits.largest_window) too_large = true;
    }
  }
  // Members in the file's order: each must end before the next begins, and
  // the last before the directory.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (size_t i = 0; i < spans.size(); ++i) {
    const uint64_t limit = i + 1 < spans.size() ? spans[i + 1].begin : archive.directory;
    if (spans[i].end > limit || spans[i].end < spans[i].begin) {
      survey.finding = ZipSurvey::Finding::kOverlapped;
      return survey;
    }
  }
  if (too_large)
    survey.finding = ZipSurvey::Finding::kTooLarge;
  else if (encrypted)
    survey.finding = ZipSurvey::Finding::kEncrypted;
  return survey;
}

std::string ZipMethodName(int method) {
  switch (method) {
    case 1: return "shrink";
    case 2:
    case 3:
    case 4:
    case 5: return "reduce";
    case 6: return "implode";
    case 9: return "Deflate64";
    case 10: return "PKWARE implode";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 96: return "JPEG";
    case 97: return "WavPack";
    default: return "number " + std::to_string(method);
  }
}

}  // namespace tester
