#include "tester/packet_tester.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tester/qwk_structure.h"

namespace tester {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kEndRecordSize = 22;
constexpr unsigned char kEndSignature[4] = {'P', 'K', 5, 6};
constexpr unsigned char kLocalSignature[4] = {'P', 'K', 3, 4};

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

Verdict Sound() { return {Outcome::kSound, exit_code::kSound, "sound", false}; }
Verdict Damaged(int code, std::string reason) { return {Outcome::kDamaged, code, std::move(reason), false}; }
Verdict CannotJudge(std::string reason) { return {Outcome::kCannotJudge, 0, std::move(reason), false}; }
Verdict Cancelled() { return {Outcome::kCancelled, 0, "cancelled", false}; }

// The bytes as libarchive sees them: the packet cut just after its end of
// central directory record, so that junk appended after the archive, however
// long, is never searched; junk before it libarchive allows for itself.
struct View {
  PacketBytes* bytes;
  const CancelCheck* cancel;
  uint64_t size = 0;
  uint64_t position = 0;
  std::vector<unsigned char> buffer;
  bool cancelled = false;
  bool unreadable = false;
};

bool AskCancel(View& view) {
  if (!view.cancelled && *view.cancel && (*view.cancel)()) view.cancelled = true;
  return view.cancelled;
}

la_ssize_t ReadCallback(struct archive*, void* data, const void** block) {
  View& view = *static_cast<View*>(data);
  if (AskCancel(view)) return -1;
  if (view.position >= view.size) return 0;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(kChunk, view.size - view.position));
  const int64_t n = view.bytes->ReadAt(view.position, view.buffer.data(), wanted);
  if (n < 0) {
    view.unreadable = true;
    return -1;
  }
  view.position += static_cast<uint64_t>(n);
  *block = view.buffer.data();
  return static_cast<la_ssize_t>(n);
}

la_int64_t SeekCallback(struct archive*, void* data, la_int64_t offset, int whence) {
  View& view = *static_cast<View*>(data);
  int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<int64_t>(view.position);
  if (whence == SEEK_END) base = static_cast<int64_t>(view.size);
  int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  view.position = std::min(static_cast<uint64_t>(target), view.size);
  return static_cast<la_int64_t>(view.position);
}

la_int64_t SkipCallback(struct archive*, void* data, la_int64_t request) {
  View& view = *static_cast<View*>(data);
  if (request <= 0) return 0;
  const uint64_t skipped = std::min(static_cast<uint64_t>(request), view.size - view.position);
  view.position += skipped;
  return static_cast<la_int64_t>(skipped);
}

struct ArchiveFree {
  void operator()(struct archive* a) const { archive_read_free(a); }
};

// An end of central directory record that describes a whole archive on one
// disk, as the readers that matter accept it. ZIP64 archives put markers in
// the fields their own record holds.
bool PlausibleEnd(const unsigned char* record, uint64_t at) {
  if (Le16(record + 4) != Le16(record + 6) || Le16(record + 8) != Le16(record + 10)) return false;
  const uint32_t cd_size = Le32(record + 12);
  const uint32_t cd_offset = Le32(record + 16);
  if (cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) return true;
  return Le16(record + 4) == 0 && uint64_t{cd_offset} + cd_size <= at;
}

enum class Search { kFound, kNone, kCancelled, kUnreadable };

// Finds the last plausible end record, reading the packet backwards from its
// end in chunks that overlap by a record.
Search FindEndRecord(View& view, uint64_t& at, unsigned char record[kEndRecordSize]) {
  // Most packets are a few KB: the buffer is no larger than the packet.
  std::vector<unsigned char> chunk(static_cast<size_t>(std::min<uint64_t>(kChunk + kEndRecordSize, view.size)));
  uint64_t window_end = view.size;
  while (window_end >= kEndRecordSize) {
    if (AskCancel(view)) return Search::kCancelled;
    const uint64_t window_start = window_end > chunk.size() ? window_end - chunk.size() : 0;
    const size_t length = static_cast<size_t>(window_end - window_start);
    size_t got = 0;
    while (got < length) {
      const int64_t n = view.bytes->ReadAt(window_start + got, chunk.data() + got, length - got);
      if (n < 0) return Search::kUnreadable;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    for (size_t i = got >= kEndRecordSize ? got - kEndRecordSize + 1 : 0; i-- > 0;) {
      if (std::memcmp(chunk.data() + i, kEndSignature, 4) == 0 && PlausibleEnd(chunk.data() + i, window_start + i)) {
        at = window_start + i;
        std::memcpy(record, chunk.data() + i, kEndRecordSize);
        return Search::kFound;
      }
    }
    if (window_start == 0) break;
    window_end = window_start + kEndRecordSize - 1;
  }
  return Search::kNone;
}

bool StartsWithLocalHeader(View& view) {
  unsigned char head[4];
  return view.size >= 4 && view.bytes->ReadAt(0, head, 4) == 4 && std::memcmp(head, kLocalSignature, 4) == 0;
}

// libarchive names the methods it cannot read in its message only.
bool IsUnsupportedMethod(struct archive* a) {
  const char* message = archive_error_string(a);
  return message != nullptr && std::strstr(message, "Unsupported ZIP compression method") != nullptr;
}

std::string Message(struct archive* a) {
  const char* message = archive_error_string(a);
  return message ? message : "unknown error";
}

}  // namespace

Verdict TestPacket(PacketBytes& bytes, const CancelCheck& cancel) {
  const uint64_t packet_size = bytes.Size();
  View view{&bytes, &cancel, packet_size, 0,
            std::vector<unsigned char>(static_cast<size_t>(std::min<uint64_t>(kChunk, packet_size))),
            false, false};

  uint64_t end_at = 0;
  unsigned char record[kEndRecordSize] = {};
  switch (FindEndRecord(view, end_at, record)) {
    case Search::kCancelled:
      return Cancelled();
    case Search::kUnreadable:
      return CannotJudge("cannot be read");
    case Search::kNone:
      if (StartsWithLocalHeader(view)) return Damaged(exit_code::kCutShort, "no end of central directory");
      return Damaged(exit_code::kNotZip, "not a ZIP archive");
    case Search::kFound:
      break;
  }
  if (Le16(record + 10) == 0 && Le32(record + 12) == 0) return Damaged(exit_code::kNoMembers, "no members");
  view.size = end_at + kEndRecordSize;

  std::unique_ptr<struct archive, ArchiveFree> reader(archive_read_new());
  if (!reader) return CannotJudge("out of memory");
  struct archive* a = reader.get();
  archive_read_support_format_zip_seekable(a);
  archive_read_set_callback_data(a, &view);
  archive_read_set_read_callback(a, ReadCallback);
  archive_read_set_seek_callback(a, SeekCallback);
  archive_read_set_skip_callback(a, SkipCallback);

  // Whatever went wrong, a cancelled or unreadable packet has no verdict.
  auto failure = [&](int code, const std::string& what) {
    if (view.cancelled) return Cancelled();
    if (view.unreadable) return CannotJudge("cannot be read");
    return Damaged(code, what);
  };

  if (archive_read_open1(a) != ARCHIVE_OK) return failure(exit_code::kBrokenStructure, Message(a));

  QwkStructure qwk;
  int members = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int header = archive_read_next_header(a, &entry);
    if (header == ARCHIVE_EOF) break;
    if (header != ARCHIVE_OK) return failure(exit_code::kBrokenStructure, Message(a));
    if (archive_entry_is_encrypted(entry)) return CannotJudge("encrypted member");
    ++members;
    const char* name = archive_entry_pathname(entry);
    qwk.BeginMember(name ? name : "");
    for (;;) {
      if (AskCancel(view)) return Cancelled();
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(a, &block, &size, &offset);
      if (read == ARCHIVE_EOF) break;
      if (read != ARCHIVE_OK) {
        if (!view.cancelled && !view.unreadable && IsUnsupportedMethod(a)) {
          Verdict verdict = CannotJudge(Message(a));
          verdict.unsupported_method = true;
          return verdict;
        }
        return failure(exit_code::kBadData, Message(a));
      }
      qwk.Data(static_cast<const unsigned char*>(block), size);
    }
    qwk.EndMember();
  }
  if (members == 0) return Damaged(exit_code::kNoMembers, "no members");
  if (const int fault = qwk.Finish(); fault != 0) return Damaged(fault, "QWK structure");
  return Sound();
}

namespace {

class MemoryBytes : public PacketBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(length, bytes_.size() - offset);
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::string_view bytes_;
};

}  // namespace

Verdict TestBytes(std::string_view bytes, const CancelCheck& cancel) {
  MemoryBytes source(bytes);
  return TestPacket(source, cancel);
}

}  // namespace tester
