#include "tester/qwk_structure.h"

#include <algorithm>
#include <cstring>

#include "tester/packer.h"
#include "tester/verdict.h"

namespace tester {

namespace {

constexpr size_t kBlock = 128;
// The block count sits at offset 116 of a message header, 6 bytes wide.
constexpr size_t kCountOffset = 116;
constexpr size_t kCountWidth = 6;

// The last part of the path, whichever separator the packer wrote, compared
// in any case.
bool IsNamed(std::string_view pathname, std::string_view wanted) {
  size_t start = pathname.size();
  while (start > 0 && pathname[start - 1] != '/' && pathname[start - 1] != '\\') --start;
  const std::string_view name = pathname.substr(start);
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

bool IsPadding(const unsigned char* block) {
  for (size_t i = 0; i < kBlock; ++i) {
    if (block[i] != ' ' && block[i] != 0) return false;
  }
  return true;
}

}  // namespace

uint64_t BlockCount(const unsigned char* field) {
  size_t at = 0;
  while (at < kCountWidth && field[at] == ' ') ++at;
  uint64_t count = 0;
  size_t digits = 0;
  for (; at < kCountWidth && field[at] >= '0' && field[at] <= '9'; ++at, ++digits) {
    count = count * 10 + static_cast<uint64_t>(field[at] - '0');
  }
  if (digits == 0) return 0;
  for (; at < kCountWidth; ++at) {
    if (field[at] != ' ' && field[at] != 0) return 0;
  }
  return count;
}

bool LooksLikeAnArchive(const unsigned char* head, size_t length) {
  return RecognisePacker(head, length) != Packer::kNone;
}

void QwkStructure::BeginMember(std::string_view pathname) {
  head_filled_ = 0;
  in_messages_ = IsNamed(pathname, "MESSAGES.DAT");
  const bool control = IsNamed(pathname, "CONTROL.DAT");
  in_mail_ = in_messages_ || control;
  if (control) has_control_ = true;
  if (in_messages_) {
    ++messages_seen_;
    walk_ = Walk{};
    block_index_ = 0;
    filled_ = 0;
  }
}

void QwkStructure::Data(const unsigned char* bytes, size_t length) {
  if (length == 0) return;
  if (head_filled_ < sizeof head_) {
    const size_t n = std::min(length, sizeof head_ - head_filled_);
    std::memcpy(head_ + head_filled_, bytes, n);
    head_filled_ += n;
  }
  if (!in_messages_) return;
  walk_.size += length;
  // Only the header blocks are looked at; a message's text blocks are passed
  // over by their count.
  while (length > 0) {
    if (filled_ == 0 && length >= kBlock) {
      if (block_index_ == walk_.next_header) Block(bytes);
      ++block_index_;
      bytes += kBlock;
      length -= kBlock;
      continue;
    }
    const size_t n = std::min(kBlock - filled_, length);
    std::memcpy(block_ + filled_, bytes, n);
    filled_ += n;
    bytes += n;
    length -= n;
    if (filled_ == kBlock) {
      if (block_index_ == walk_.next_header) Block(block_);
      ++block_index_;
      filled_ = 0;
    }
  }
}

// A block where the walk expects a header. Readers skip a block that holds no
// count one block at a time and go on; a count runs the walk past the
// message's text, also past the end of the file (a cut last message).
void QwkStructure::Block(const unsigned char* block) {
  const uint64_t count = BlockCount(block + kCountOffset);
  if (count > 0) {
    walk_.found_message = true;
    walk_.next_header += count;
    return;
  }
  if (!IsPadding(block)) walk_.only_padding = false;
  walk_.next_header += 1;
}

void QwkStructure::EndMember() {
  if (!in_mail_ && LooksLikeAnArchive(head_, head_filled_)) archive_inside_ = true;
  if (in_messages_) {
    // A trailing fragment shorter than a block is ignored, as readers do.
    const bool holds_blocks = walk_.size >= kBlock;
    const bool readable = holds_blocks && (walk_.size < 2 * kBlock || walk_.found_message || walk_.only_padding);
    if ((readable && !best_readable_) || (readable == best_readable_ && walk_.size > best_size_)) {
      best_readable_ = readable;
      best_size_ = walk_.size;
    }
  }
  in_messages_ = false;
  in_mail_ = false;
}

int QwkStructure::Finish() const {
  if (messages_seen_ == 0) return archive_inside_ ? exit_code::kArchiveInside : exit_code::kNoMessagesDat;
  if (best_size_ < kBlock) return archive_inside_ ? exit_code::kArchiveInside : exit_code::kMessagesTooShort;
  if (!has_control_) return exit_code::kNoControlDat;
  if (!best_readable_) return exit_code::kNoReadableMessages;
  return exit_code::kSound;
}

}  // namespace tester
