#include "tester/packet_tester.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "tester/packer.h"
#include "tester/qwk_structure.h"
#include "tester/rar_headers.h"
#include "tester/sanitizers.h"
#include "tester/zip_directory.h"

namespace tester {

namespace {

constexpr size_t kChunk = 64 * 1024;
// A packet up to this size is read once, whole: the directory, the headers
// and the data are then looked at in memory.
constexpr uint64_t kReadWhole = 256 * 1024;
// Resident memory is first asked about after this much is unpacked.
constexpr uint64_t kWatchAfter = 1 << 20;

Verdict Sound(uint64_t unpacked) { return {Outcome::kSound, exit_code::kSound, "sound", Handoff::kNone, unpacked}; }
Verdict Damaged(int code, std::string note) { return {Outcome::kDamaged, code, std::move(note), Handoff::kNone, 0}; }
// Not judged for the memory the process held or could have: alone, the
// packet may be judged.
Verdict ByMemory() {
  Verdict verdict = CannotJudge(reason::kTooLarge);
  verdict.by_memory = true;
  return verdict;
}

std::string CannotBeTestedHere(std::string_view what, std::string_view name) {
  return std::string(what) + " " + std::string(name) + " cannot be tested here";
}

// The packet's bytes, held whole when the packet is small.
class CachedBytes : public PacketBytes {
 public:
  explicit CachedBytes(PacketBytes& source) : source_(source), size_(source.Size()) {
    if (size_ > kReadWhole) return;
    whole_.resize(static_cast<size_t>(size_));
    size_t got = 0;
    while (got < whole_.size()) {
      const int64_t n = source_.ReadAt(got, whole_.data() + got, whole_.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    cached_ = got == whole_.size();
    if (!cached_) whole_.clear();
  }
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) override {
    if (!cached_) return source_.ReadAt(offset, into, length);
    if (offset >= size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    std::memcpy(into, whole_.data() + offset, n);
    return static_cast<int64_t>(n);
  }
  // The bytes from `offset` on, when they are held.
  const unsigned char* Held(uint64_t offset) const { return cached_ ? whole_.data() + offset : nullptr; }

 private:
  PacketBytes& source_;
  uint64_t size_;
  std::vector<unsigned char> whole_;
  bool cached_ = false;
};

// The bytes as libarchive sees them: [base, base + size) of the packet. A ZIP
// is cut just after its end record, so that junk after it is never read, and
// starts where its recorded offsets count from.
struct View {
  CachedBytes* bytes;
  const CancelCheck* cancel;
  uint64_t base = 0;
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
  if (const unsigned char* held = view.bytes->Held(view.base + view.position)) {
    *block = held;
    view.position += wanted;
    return static_cast<la_ssize_t>(wanted);
  }
  if (view.buffer.size() < wanted) view.buffer.resize(wanted);
  const int64_t n = view.bytes->ReadAt(view.base + view.position, view.buffer.data(), wanted);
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
  const int64_t target = base + offset;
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
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

// Whether `size` bytes could be had now. A decoder that found no memory says
// so in words of its own, or as damaged data; asked after a failure, this
// tells the two apart. Under AddressSanitizer a large request costs the
// sanitizer's own bookkeeping and nothing limits the address space: yes.
bool CanAllocate(uint64_t size) {
#ifdef MERVANIK_UNDER_ASAN
  (void)size;
  return true;
#else
  thread_local void* volatile sink = nullptr;
  sink = std::malloc(static_cast<size_t>(size));
  const bool had = sink != nullptr;
  std::free(sink);
  sink = nullptr;
  return had;
#endif
}

bool Says(const char* message, const char* words) { return message != nullptr && std::strstr(message, words); }

std::string Message(struct archive* a, const char* otherwise) {
  const char* message = archive_error_string(a);
  return message != nullptr ? message : otherwise;
}

// One libarchive pass over the packet's members, with the QWK structure.
class ArchiveTest {
 public:
  ArchiveTest(CachedBytes& bytes, const CancelCheck& cancel, const Limits& limits, Packer packer, uint64_t base,
              uint64_t size, uint64_t working_memory)
      : limits_(limits), packer_(packer), working_memory_(working_memory) {
    view_.bytes = &bytes;
    view_.cancel = &cancel;
    view_.base = base;
    view_.size = size;
  }

  // The verdict, with the bytes the members unpacked to.
  Verdict Run() {
    Verdict verdict = Judge();
    verdict.unpacked = unpacked_;
    return verdict;
  }

 private:
  Verdict Judge();
  ArchivePtr Open();
  // A failure libarchive reported: the verdict it makes, or nothing when it is
  // damage to the member (or archive) being read. A packet of another packer
  // that libarchive does not take for one is of a kind it cannot read; a ZIP
  // whose end record it does not take is damaged.
  std::optional<Verdict> NoVerdictFor(struct archive* a, bool opening);
  std::optional<Verdict> Watch(size_t size);

  const Limits& limits_;
  Packer packer_;
  uint64_t working_memory_;
  View view_;
  QwkStructure qwk_;
  // For RAR: the CRCs of members stored whole, which libarchive leaves unchecked.
  std::vector<std::optional<uint32_t>> stored_crcs_;
  uint64_t unpacked_ = 0;
  uint64_t next_watch_ = kWatchAfter;
};

ArchivePtr ArchiveTest::Open() {
  ArchivePtr reader(archive_read_new());
  if (!reader) return reader;
  struct archive* a = reader.get();
  switch (packer_) {
    case Packer::kZip: archive_read_support_format_zip_seekable(a); break;
    case Packer::kRar: archive_read_support_format_rar(a); break;
    case Packer::kRar5: archive_read_support_format_rar5(a); break;
    case Packer::kSevenZip: archive_read_support_format_7zip(a); break;
    case Packer::kCab: archive_read_support_format_cab(a); break;
    case Packer::kLha: archive_read_support_format_lha(a); break;
    default: break;
  }
  view_.position = 0;
  archive_read_set_callback_data(a, &view_);
  archive_read_set_read_callback(a, ReadCallback);
  archive_read_set_seek_callback(a, SeekCallback);
  archive_read_set_skip_callback(a, SkipCallback);
  return reader;
}

std::optional<Verdict> ArchiveTest::NoVerdictFor(struct archive* a, bool opening) {
  if (view_.cancelled) return Interrupted();
  if (view_.unreadable) return CannotJudge(reason::kUnreadable);
  const char* message = archive_error_string(a);
  if (archive_errno(a) == ENOMEM) return CannotJudge(reason::kOutOfMemory);
  if (Says(message, "Declared dictionary size is not supported")) return CannotJudge(reason::kTooLarge);
  if (Says(message, "ncrypt") || Says(message, "assphrase")) return CannotJudge(reason::kEncrypted);
  if (Says(message, "Unsupported ZIP compression method (")) {
    const char* number = std::strstr(message, "method (") + 8;
    return CannotJudge(CannotBeTestedHere("method", ZipMethodName(std::atoi(number))), Handoff::kUnzip);
  }
  if (Says(message, "nsupported") || Says(message, "not supported") || Says(message, "Unknown codec") ||
      Says(message, "unavailable") ||
      (opening && packer_ != Packer::kZip && Says(message, "Unrecognized archive format"))) {
    return CannotJudge(CannotBeTestedHere("packer", PackerName(packer_)));
  }
  // A decoder may report memory it could not have as damaged data.
  if (!CanAllocate(working_memory_ + (uint64_t{1} << 20))) return CannotJudge(reason::kOutOfMemory);
  return std::nullopt;
}

std::optional<Verdict> ArchiveTest::Watch(size_t size) {
  unpacked_ += size;
  if (unpacked_ > limits_.most_unpacked) return CannotJudge(reason::kTooLarge);
  if (unpacked_ >= next_watch_ && limits_.resident) {
    next_watch_ = unpacked_ + kChunk;
    if (limits_.resident() > limits_.most_resident) return ByMemory();
  }
  return std::nullopt;
}

Verdict ArchiveTest::Judge() {
  ArchivePtr reader = Open();
  if (!reader) return CannotJudge(reason::kOutOfMemory);
  if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
    if (std::optional<Verdict> none = NoVerdictFor(reader.get(), true)) return *none;
    return Damaged(exit_code::kBrokenStructure, Message(reader.get(), "cannot be opened"));
  }
  if (packer_ == Packer::kRar || packer_ == Packer::kRar5) {
    stored_crcs_ = StoredRarCrcs(*view_.bytes, packer_ == Packer::kRar5);
  }
  // After damage to another member that leaves libarchive unable to go on,
  // the archive is opened again and only the mail members after it are read.
  uint64_t members = 0;
  uint64_t resume_after = 0;
  bool others_damaged = false;
  for (;;) {
    struct archive* a = reader.get();
    struct archive_entry* entry = nullptr;
    const int header = archive_read_next_header(a, &entry);
    if (header == ARCHIVE_EOF) break;
    if (header < ARCHIVE_WARN) {
      if (std::optional<Verdict> none = NoVerdictFor(a, false)) return *none;
      return Damaged(exit_code::kBrokenStructure, Message(a, "broken header"));
    }
    if (archive_entry_is_encrypted(entry)) return CannotJudge(reason::kEncrypted);
    if (++members > limits_.most_members) return CannotJudge(reason::kTooLarge);
    if (members <= resume_after) continue;
    // Many members hold libarchive's memory too: asked now and then.
    if (members % 1024 == 0 && limits_.resident && limits_.resident() > limits_.most_resident) {
      return ByMemory();
    }
    const char* name = archive_entry_pathname(entry);
    qwk_.BeginMember(name ? name : "");
    const bool mail = qwk_.InMailMember();
    if (header == ARCHIVE_WARN) {
      // The member's local header disagrees with the directory.
      if (mail) return Damaged(exit_code::kBrokenStructure, Message(a, "inconsistent header"));
      others_damaged = true;
      qwk_.EndMember();
      continue;
    }
    if (resume_after > 0 && !mail) {
      qwk_.EndMember();
      continue;
    }
    bool reopen = false;
    // GCC at -O2 takes a copied optional's value for uninitialised: plain values.
    const bool check_crc = members <= stored_crcs_.size() && stored_crcs_[members - 1].has_value();
    const uint32_t stored_crc = check_crc ? *stored_crcs_[members - 1] : 0;
    Crc32 crc;
    for (;;) {
      if (AskCancel(view_)) return Interrupted();
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int read = archive_read_data_block(a, &block, &size, &offset);
      if (read == ARCHIVE_EOF) {
        if (check_crc && crc.Value() != stored_crc) {
          if (mail) return Damaged(exit_code::kBadData, "stored data fails its CRC");
          others_damaged = true;
        }
        break;
      }
      if (read == ARCHIVE_OK) {
        if (std::optional<Verdict> stop = Watch(size)) return *stop;
        qwk_.Data(static_cast<const unsigned char*>(block), size);
        if (check_crc && size > 0) crc.Add(static_cast<const unsigned char*>(block), size);
        continue;
      }
      if (std::optional<Verdict> none = NoVerdictFor(a, false)) return *none;
      if (mail) return Damaged(exit_code::kBadData, Message(a, "damaged data"));
      others_damaged = true;
      reopen = read == ARCHIVE_FATAL;
      break;
    }
    qwk_.EndMember();
    if (reopen) {
      if (resume_after > 0) return Damaged(exit_code::kBrokenStructure, "damaged again");
      reader = Open();
      if (!reader) return CannotJudge(reason::kOutOfMemory);
      if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        if (std::optional<Verdict> none = NoVerdictFor(reader.get(), true)) return *none;
        return Damaged(exit_code::kBrokenStructure, "cannot be opened again");
      }
      resume_after = members;
      members = 0;
    }
  }
  if (members == 0 && resume_after == 0) return Damaged(exit_code::kNoMembers, "no members");
  if (others_damaged) return Damaged(exit_code::kOtherMemberDamaged, "another member is damaged");
  if (const int code = qwk_.Finish(); code != 0) return Damaged(code, "QWK structure");
  return Sound(unpacked_);
}

Verdict TestZip(CachedBytes& bytes, const CancelCheck& cancel, const Limits& limits, bool starts_as_zip) {
  ZipArchive archive;
  switch (LocateZip(bytes, cancel, archive)) {
    case Located::kCancelled: return Interrupted();
    case Located::kUnreadable: return CannotJudge(reason::kUnreadable);
    case Located::kNone:
      if (starts_as_zip) return Damaged(exit_code::kCutShort, "no end of central directory");
      return Damaged(exit_code::kNotAnArchive, "not an archive");
    case Located::kFound: break;
  }
  if (archive.members == 0 && archive.directory_size == 0) return Damaged(exit_code::kNoMembers, "no members");
  const ZipSurvey survey = SurveyZip(bytes, archive, limits, cancel);
  switch (survey.finding) {
    case ZipSurvey::Finding::kOverlapped: return Damaged(exit_code::kOverlapped, "members overlap");
    case ZipSurvey::Finding::kEncrypted: return CannotJudge(reason::kEncrypted);
    case ZipSurvey::Finding::kTooLarge: return CannotJudge(reason::kTooLarge);
    case ZipSurvey::Finding::kUnreadable: return CannotJudge(reason::kUnreadable);
    case ZipSurvey::Finding::kCancelled: return Interrupted();
    case ZipSurvey::Finding::kFine: break;
  }
  if (limits.most_in_company != 0 && survey.largest_window > limits.most_in_company) return ByMemory();
  ArchiveTest test(bytes, cancel, limits, Packer::kZip, archive.base, archive.end - archive.base,
                   survey.largest_window);
  return test.Run();
}

// What libarchive's decoders of each packer may ask for at most, when the
// packet does not say: the memory a failure is weighed against.
uint64_t WorkingMemory(Packer packer) {
  switch (packer) {
    case Packer::kRar: return uint64_t{256} << 20;     // a PPMd model
    case Packer::kRar5: return uint64_t{64} << 20;     // the largest window libarchive takes
    case Packer::kSevenZip: return uint64_t{4} << 30;  // LZMA's dictionary
    default: return uint64_t{4} << 20;
  }
}

// libarchive holds every member of a 7z archive from the moment it opens it,
// about 130 bytes each, and the header it reads them from: a header larger
// than this could hold more members than the memory budget.
constexpr uint64_t kLargestSevenZipHeader = 1 << 20;

// A number in 7z's header: the first byte's leading ones say how many bytes follow.
bool SevenZipNumber(const unsigned char* p, size_t length, size_t& at, uint64_t& value) {
  if (at >= length) return false;
  const unsigned char first = p[at++];
  unsigned char mask = 0x80;
  value = 0;
  for (int i = 0; i < 8; ++i) {
    if ((first & mask) == 0) {
      value |= static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
      return true;
    }
    if (at >= length) return false;
    value |= static_cast<uint64_t>(p[at++]) << (8 * i);
    mask = static_cast<unsigned char>(mask >> 1);
  }
  return true;
}

// The size of a 7z archive's header once unpacked, from its start header and,
// when the header is packed itself, from the description of that packing; 0
// when it cannot be told (libarchive then judges the header).
uint64_t SevenZipHeaderSize(PacketBytes& bytes) {
  unsigned char start[32];
  if (bytes.Size() < 32 || bytes.ReadAt(0, start, 32) != 32) return 0;
  uint64_t next_offset = 0;
  uint64_t next_size = 0;
  for (int i = 7; i >= 0; --i) {
    next_offset = (next_offset << 8) | start[12 + i];
    next_size = (next_size << 8) | start[20 + i];
  }
  if (next_size > kLargestSevenZipHeader) return next_size;
  unsigned char header[4096];
  const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof header, next_size));
  if (next_offset > bytes.Size() || bytes.ReadAt(32 + next_offset, header, length) != static_cast<int64_t>(length)) {
    return 0;
  }
  if (length == 0 || header[0] != 0x17) return next_size;  // a header not packed
  // kEncodedHeader: the streams it is packed in, then their folders.
  size_t at = 1;
  uint64_t value = 0;
  uint64_t pack_streams = 0;
  if (at >= length || header[at++] != 0x06) return 0;  // kPackInfo
  if (!SevenZipNumber(header, length, at, value) || !SevenZipNumber(header, length, at, pack_streams)) return 0;
  while (at < length && header[at] != 0x00) {
    if (header[at++] != 0x09) return 0;  // kSize; a CRC of the packed streams is not written
    for (uint64_t i = 0; i < pack_streams; ++i) {
      if (!SevenZipNumber(header, length, at, value)) return 0;
    }
  }
  ++at;
  if (at + 2 > length || header[at++] != 0x07 || header[at++] != 0x0B) return 0;  // kUnPackInfo, kFolder
  uint64_t folders = 0;
  if (!SevenZipNumber(header, length, at, folders) || folders > 16 || at >= length || header[at++] != 0) return 0;
  uint64_t outputs = 0;
  for (uint64_t folder = 0; folder < folders; ++folder) {
    uint64_t coders = 0;
    if (!SevenZipNumber(header, length, at, coders) || coders > 16) return 0;
    uint64_t in_total = 0;
    uint64_t out_total = 0;
    for (uint64_t coder = 0; coder < coders; ++coder) {
      if (at >= length) return 0;
      const unsigned char flags = header[at++];
      at += flags & 0x0F;  // the method's id
      uint64_t in = 1;
      uint64_t out = 1;
      if ((flags & 0x10) && (!SevenZipNumber(header, length, at, in) || !SevenZipNumber(header, length, at, out))) {
        return 0;
      }
      in_total += in;
      out_total += out;
      if (flags & 0x20) {
        if (!SevenZipNumber(header, length, at, value)) return 0;
        at += static_cast<size_t>(std::min<uint64_t>(value, length));
      }
    }
    for (uint64_t pair = 0; pair + 1 < out_total; ++pair) {
      if (!SevenZipNumber(header, length, at, value) || !SevenZipNumber(header, length, at, value)) return 0;
    }
    const uint64_t packed = in_total - std::min(in_total, out_total - 1);
    for (uint64_t i = 0; packed > 1 && i < packed; ++i) {
      if (!SevenZipNumber(header, length, at, value)) return 0;
    }
    outputs += out_total;
  }
  if (at >= length || header[at++] != 0x0C || outputs > 64) return 0;  // kCodersUnPackSize
  uint64_t largest = 0;
  for (uint64_t i = 0; i < outputs; ++i) {
    if (!SevenZipNumber(header, length, at, value)) return 0;
    largest = std::max(largest, value);
  }
  return largest;
}

}  // namespace

// A packet the library can unpack is judged here; memory the test's own
// buffers cannot have is no verdict.
Verdict Judge(PacketBytes& source, const CancelCheck& cancel, const Limits& limits) {
  CachedBytes bytes(source);
  unsigned char head[32] = {};
  const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof head, bytes.Size()));
  size_t got = 0;
  while (got < length) {
    const int64_t n = bytes.ReadAt(got, head + got, length - got);
    if (n < 0) return CannotJudge(reason::kUnreadable);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  const Packer packer = RecognisePacker(head, got);
  Verdict verdict;
  switch (packer) {
    case Packer::kNone:
    case Packer::kZip: verdict = TestZip(bytes, cancel, limits, packer == Packer::kZip); break;
    case Packer::kRar:
    case Packer::kSevenZip:
    case Packer::kRar5:
    case Packer::kCab:
    case Packer::kLha: {
      if (std::memcmp(head, "RE~^", 4) == 0) return CannotJudge(CannotBeTestedHere("packer", "RAR"));
      if (packer == Packer::kSevenZip && SevenZipHeaderSize(bytes) > kLargestSevenZipHeader) {
        return CannotJudge(reason::kTooLarge);
      }
      if (limits.most_in_company != 0 && WorkingMemory(packer) > limits.most_in_company) return ByMemory();
      ArchiveTest test(bytes, cancel, limits, packer, 0, bytes.Size(), WorkingMemory(packer));
      verdict = test.Run();
      break;
    }
    case Packer::kArj: return CannotJudge(CannotBeTestedHere("packer", "ARJ"), Handoff::kArj);
    case Packer::kArc: return CannotJudge(CannotBeTestedHere("packer", "ARC"), Handoff::kArc);
    case Packer::kZoo: return CannotJudge(CannotBeTestedHere("packer", "ZOO"));
  }
  return verdict;
}

Verdict TestPacket(PacketBytes& source, const CancelCheck& cancel, const Limits& limits) {
  try {
    return Judge(source, cancel, limits);
  } catch (const std::bad_alloc&) {
    return CannotJudge(reason::kOutOfMemory);
  }
}

namespace {

class MemoryBytes : public PacketBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, unsigned char* into, size_t length) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, bytes_.size() - offset));
    std::memcpy(into, bytes_.data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::string_view bytes_;
};

}  // namespace

Verdict TestBytes(std::string_view bytes, const CancelCheck& cancel, const Limits& limits) {
  MemoryBytes source(bytes);
  return TestPacket(source, cancel, limits);
}

}  // namespace tester
