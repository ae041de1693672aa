// The QWK structure a mail reader depends on, checked over a packet's members
// as they are decompressed: CONTROL.DAT and MESSAGES.DAT at the top of the
// archive (any case), MESSAGES.DAT in whole 128-byte blocks, and message
// headers from the second block on whose block counts are at least 1 and stay
// inside the file. Nothing else is looked at: index files, dates and the
// first block's text vary among the programs that make packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tester {

class QwkStructure {
 public:
  // A member begins; data for it follows through Data(). Members in folders
  // do not count.
  void BeginMember(std::string_view pathname);
  void Data(const unsigned char* bytes, size_t length);
  // The current member's data has all been given.
  void EndMember();

  // 0 when the packet's structure is whole, else the exit code of the first
  // fault (exit_code::kNoControlDat and on). Call after the last member.
  int Finish() const;

 private:
  bool has_control_ = false;
  bool has_messages_ = false;
  bool in_messages_ = false;  // the current member is a MESSAGES.DAT
  int fault_ = 0;             // first fault found inside a MESSAGES.DAT
  uint64_t position_ = 0;     // bytes of the current MESSAGES.DAT seen so far
  uint64_t next_header_ = 0;  // where the next message header starts
  unsigned char count_field_[6] = {};
};

// The block count field of a message header (6 bytes): digits with blanks on
// either side. Returns the count, or 0 when the field is not such a number.
uint64_t BlockCount(const unsigned char* field);

}  // namespace tester
