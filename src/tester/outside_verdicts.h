// What an outside tester's run means: its exit status and the lines it wrote
// (standard output and error together) turned into a verdict. unzip, arj,
// nomarch and arc each have a reading of their own; all of them give a
// verdict only when the words leave no doubt, and otherwise none. Pure: the
// hand-off runs the programs, these read what they said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tester/verdict.h"

namespace tester {

// What matters in an outside tester's lines, gathered one line at a time so
// that no output, however long, is held.
class OutsideReport {
 public:
  explicit OutsideReport(Handoff tester) : tester_(tester) {}
  void Line(std::string_view line);

  // The verdict for the tester's exit status (-1: it reached none).
  // `otherwise` is the reason when the tester cannot judge the packet either.
  Verdict Judge(int status, const std::string& otherwise) const;

  // For unzip: whether its listing ("unzip -Z") showed an encrypted member.
  static bool ListingShowsEncryption(std::string_view line);

 private:
  Handoff tester_;
  bool tested_ = false;         // a member was tested
  bool skipped_ = false;        // a member was skipped, not tested
  bool mail_failed_ = false;    // MESSAGES.DAT or CONTROL.DAT failed its test
  bool other_failed_ = false;   // another member failed its test
  bool encrypted_ = false;      // a member is encrypted
  bool cut_short_ = false;      // the archive ends too soon
  bool broken_header_ = false;  // a header is damaged
  bool out_of_memory_ = false;
  bool unsupported_ = false;  // a method the tester cannot unpack
};

}  // namespace tester
