// The QWK structure as mail readers read it, checked over a packet's members
// as they are unpacked, whatever the packer. Names are matched in any case and
// in any folder (readers unpack with the folders dropped). MESSAGES.DAT is
// walked block by block as readers walk it: a header whose block count is not
// a number is skipped one block at a time, a trailing fragment and padding are
// ignored, a last message may run past the end. The first block's text and
// every header byte but the count are never looked at: the programs that make
// packets write them differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tester {

class QwkStructure {
 public:
  // A member begins; its data follows through Data(), then EndMember().
  void BeginMember(std::string_view pathname);
  void Data(const unsigned char* bytes, size_t length);
  void EndMember();

  // 0 when a reader shows the packet's mail; otherwise the exit code of what
  // keeps readers from it: no MESSAGES.DAT (exit_code::kNoMessagesDat, or
  // kArchiveInside when a member is itself an archive), MESSAGES.DAT shorter
  // than a block (kMessagesTooShort, or kArchiveInside likewise), no
  // CONTROL.DAT (kNoControlDat), or blocks after the first of which none is a
  // message header and not all are padding (kNoReadableMessages).
  int Finish() const;

  // Whether the member being given is a MESSAGES.DAT or CONTROL.DAT: damage
  // to these is damage to the mail.
  bool InMailMember() const { return in_mail_; }

 private:
  struct Walk {
    uint64_t size = 0;           // bytes seen
    uint64_t next_header = 1;    // block index of the next header
    bool found_message = false;  // a header with a block count of 1 or more
    bool only_padding = true;    // every block the walk skipped is padding
  };
  void Block(const unsigned char* block);

  bool has_control_ = false;
  bool archive_inside_ = false;
  bool in_mail_ = false;
  bool in_messages_ = false;
  int messages_seen_ = 0;
  // The best MESSAGES.DAT so far (one that shows mail wins), and the one
  // being read.
  bool best_readable_ = false;
  uint64_t best_size_ = 0;
  Walk walk_;
  uint64_t block_index_ = 0;  // of the block being filled
  size_t filled_ = 0;
  unsigned char block_[128] = {};
  // The first bytes of the current member, to recognise an archive.
  unsigned char head_[32] = {};
  size_t head_filled_ = 0;
};

// The block count field of a message header (6 bytes) as readers parse it:
// blanks before, digits, then only blanks or NULs. The count, or 0 when the
// field is no such number.
uint64_t BlockCount(const unsigned char* field);

// True when the bytes (the first up to 32 of a member or file) begin as an
// archive of a packer that readers unpack: ZIP, ARJ, LHA, RAR, 7z, ARC, ZOO,
// CAB.
bool LooksLikeAnArchive(const unsigned char* head, size_t length);

}  // namespace tester
