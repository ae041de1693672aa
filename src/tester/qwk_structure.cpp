#include "tester/qwk_structure.h"

#include <algorithm>
#include <cstring>

#include "tester/verdict.h"

namespace tester {

namespace {

constexpr uint64_t kBlock = 128;
// The block count sits at offset 116 of a message header, 6 bytes wide.
constexpr uint64_t kCountOffset = 116;
constexpr uint64_t kCountWidth = 6;
// Past this, a count cannot describe a file anyway; it also keeps the
// arithmetic below far from overflow.
constexpr uint64_t kLargestCount = 999'999;

bool IsTopLevel(std::string_view pathname, std::string_view wanted) {
  if (pathname.size() != wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    char c = pathname[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != wanted[i]) return false;
  }
  return true;
}

}  // namespace

uint64_t BlockCount(const unsigned char* field) {
  size_t begin = 0;
  size_t end = kCountWidth;
  while (begin < end && field[begin] == ' ') ++begin;
  while (end > begin && field[end - 1] == ' ') --end;
  if (begin == end) return 0;
  uint64_t count = 0;
  for (size_t i = begin; i < end; ++i) {
    if (field[i] < '0' || field[i] > '9') return 0;
    count = count * 10 + static_cast<uint64_t>(field[i] - '0');
  }
  return std::min(count, kLargestCount);
}

void QwkStructure::BeginMember(std::string_view pathname) {
  in_messages_ = false;
  if (IsTopLevel(pathname, "CONTROL.DAT")) has_control_ = true;
  if (IsTopLevel(pathname, "MESSAGES.DAT")) {
    has_messages_ = true;
    in_messages_ = true;
    position_ = 0;
    next_header_ = kBlock;
  }
}

void QwkStructure::Data(const unsigned char* bytes, size_t length) {
  if (!in_messages_ || fault_ != 0) return;
  const uint64_t start = position_;
  const uint64_t end = start + length;
  position_ = end;
  // Only the 6 count bytes of each header matter; headers are found one after
  // another, each from the previous one's count.
  while (fault_ == 0) {
    const uint64_t field = next_header_ + kCountOffset;
    if (field >= end) return;
    const uint64_t field_end = field + kCountWidth;
    for (uint64_t at = std::max(field, start); at < std::min(field_end, end); ++at) {
      count_field_[at - field] = bytes[at - start];
    }
    if (field_end > end) return;
    const uint64_t count = BlockCount(count_field_);
    if (count == 0) {
      fault_ = exit_code::kBadBlockCount;
      return;
    }
    next_header_ += count * kBlock;
  }
}

void QwkStructure::EndMember() {
  if (!in_messages_ || fault_ != 0) return;
  in_messages_ = false;
  if (position_ < kBlock || position_ % kBlock != 0) {
    fault_ = exit_code::kPartialBlock;
  } else if (next_header_ > position_) {
    fault_ = exit_code::kMessagePastEnd;
  }
}

int QwkStructure::Finish() const {
  if (!has_control_) return exit_code::kNoControlDat;
  if (!has_messages_) return exit_code::kNoMessagesDat;
  return fault_;
}

}  // namespace tester
