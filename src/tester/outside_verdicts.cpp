/*
 * Turns what an outside tester printed, plus its exit status, into a Verdict. The caller feeds
 * OutsideReport::Line one line at a time, and each tester's case sets flags from the phrases that
 * tester prints. Judge then reads those flags with the status in a fixed order: no status first,
 * then encryption, then lack of memory, then an unsupported method, and only after that each
 * tester's own rules for sound, damaged or not judged. ListingShowsEncryption stands apart: it is
 * static and reads one line of a zipinfo listing. The helpers in the unnamed namespace trim
 * blanks, match a leading label and tell mail members from the rest.
 */
#include "tester/outside_verdicts.h"

#include <cctype>

namespace tester {

namespace {

bool Has(std::string_view line, std::string_view words) { return line.find(words) != std::string_view::npos; }

// Strips spaces and tabs at the front, and spaces, tabs and a carriage return at the end, so a
// line ending in CRLF compares like one ending in LF: "  OK\r" becomes "OK".
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The words after `label` when the line, blanks aside, begins with it.
bool After(std::string_view line, std::string_view label, std::string_view& rest) {
  // The line is trimmed before the label is compared, so "    testing: MESSAGES.DAT   OK" matches
  // "testing: " and leaves "MESSAGES.DAT   OK" in `rest`.
  line = Trimmed(line);
  if (line.substr(0, label.size()) != label) return false;
  rest = Trimmed(line.substr(label.size()));
  return true;
}

// Whether a member's name as a tester prints it (any case, in any folder, up
// to the first blank) is MESSAGES.DAT or CONTROL.DAT.
bool IsMail(std::string_view name) {
  // Cutting at the first blank drops the result words after the name, and dropping the folder
  // ignores any path: "qwk/Messages.Dat   OK" becomes "Messages.Dat", which upper-cases to
  // "MESSAGES.DAT".
  name = name.substr(0, name.find_first_of(" \t"));
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string upper;
  for (const char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return upper == "MESSAGES.DAT" || upper == "CONTROL.DAT";
}

Verdict Damaged(int code, const char* note) { return {Outcome::kDamaged, code, note, Handoff::kNone, 0}; }

// Names the tester in the "could not test it" reason; kArc reads "arc" even when nomarch is the
// program that ran.
const char* Name(Handoff tester) {
  switch (tester) {
    case Handoff::kUnzip: return "unzip";
    case Handoff::kArj: return "arj";
    case Handoff::kArc: return "arc";
    case Handoff::kNone: break;
  }
  return "the outside tester";
}

}  // namespace

bool OutsideReport::ListingShowsEncryption(std::string_view line) {
  // zipinfo's fifth column: "tx", "bx", ... and in capitals when encrypted.
  size_t at = 0;
  // Steps over runs of spaces to reach each column. For "-rw-r--r--  3.0 unx      100 TX stor ..."
  // the fifth column (index 4) is "TX", a capital first letter, so the line counts as encrypted.
  for (int column = 0; column < 5; ++column) {
    while (at < line.size() && line[at] == ' ') ++at;
    // find returns npos on the last column, and min clamps that to the line's length.
    const size_t end = std::min(line.find(' ', at), line.size());
    if (column == 4) {
      const std::string_view field = line.substr(at, end - at);
      return field.size() == 2 && (field[0] == 'T' || field[0] == 'B') &&
             (field[1] == '-' || field[1] == 'l' || field[1] == 'x' || field[1] == 'X');
    }
    // A line with fewer than five columns stops here, so "Archive:  packet.zip" gives false.
    if (end == line.size()) return false;
    at = end;
  }
  return false;
}

void OutsideReport::Line(std::string_view line) {
  std::string_view rest;
  switch (tester_) {
    case Handoff::kUnzip:
      // "    testing: NAME   OK", or without OK and the error after it.
      if (After(line, "testing: ", rest)) {
        tested_ = true;
        // A tested member whose rest does not end in "OK" counts as failed. This includes a bare
        // name such as "000.NDX" whose error comes on the following line.
        if (rest.size() < 2 || rest.substr(rest.size() - 2) != "OK")
          (IsMail(rest) ? mail_failed_ : other_failed_) = true;
      } else if (After(line, "skipping: ", rest)) {
        skipped_ = true;
      }
      break;
    case Handoff::kArj:
      // "Testing NAME   OK", "Testing NAME   CRC error!"
      if (After(line, "Testing ", rest)) {
        tested_ = true;
        if (rest.size() < 2 || rest.substr(rest.size() - 2) != "OK")
          (IsMail(rest) ? mail_failed_ : other_failed_) = true;
      }
      if (Has(line, "password encrypted")) encrypted_ = true;
      if (Has(line, "unexpected end of file")) cut_short_ = true;
      if (Has(line, "Header CRC error") || Has(line, "is not an ARJ archive")) broken_header_ = true;
      // Leaving off the first letter lets one fragment match both "Not enough memory" and "not
      // enough memory"; "nsupported" and "nknown method" at 310 do the same.
      if (Has(line, "ot enough memory") || Has(line, "Out of memory")) out_of_memory_ = true;
      if (Has(line, "nsupported") || Has(line, "nknown method")) unsupported_ = true;
      break;
    case Handoff::kArc:
      // nomarch: "name\tok", "name\ttest failed, bad CRC"; arc: "Testing file: NAME  okay",
      // "WARNING: File NAME fails CRC check".
      if (After(line, "Testing file: ", rest)) {
        tested_ = true;
      } else if (const size_t tab = line.find('\t'); tab != std::string_view::npos) {
        tested_ = true;
        if (Trimmed(line.substr(tab + 1)) != "ok") (IsMail(line.substr(0, tab)) ? mail_failed_ : other_failed_) = true;
      }
      if (const size_t warning = line.find("WARNING: File "); warning != std::string_view::npos) {
        // The offset 14 is the length of "WARNING: File ", so IsMail sees "000.NDX fails CRC
        // check" and cuts it at the blank to "000.NDX".
        if (Has(line, "fails CRC check")) (IsMail(line.substr(warning + 14)) ? mail_failed_ : other_failed_) = true;
      }
      if (Has(line, "hit EOF") || Has(line, "Archive truncated") || Has(line, "was truncated")) cut_short_ = true;
      if (Has(line, "bad first header") || Has(line, "error reading record header") || Has(line, "has a bad header")) {
        broken_header_ = true;
      }
      if (Has(line, "out of memory") || Has(line, "Not enough memory")) out_of_memory_ = true;
      if (Has(line, "unsupported compression method")) unsupported_ = true;
      break;
    case Handoff::kNone: break;
  }
}

Verdict OutsideReport::Judge(int status, const std::string& otherwise) const {
  // Status -1 gives "unzip could not test it"; status 5 gives "unzip could not test it (status
  // 5)".
  const std::string not_judged = std::string(Name(tester_)) + " could not test it" +
                                 (status >= 0 ? " (status " + std::to_string(status) + ")" : "");
  if (status < 0) return CannotJudge(not_judged);
  // These checks come before any member failure. A nomarch line "messages.dat\tunsupported
  // compression method 10" sets both mail_failed_ and unsupported_, and ends as CannotJudge with
  // `otherwise`.
  if (encrypted_) return CannotJudge(reason::kEncrypted);
  if (out_of_memory_) return CannotJudge(reason::kOutOfMemory);
  if (unsupported_) return CannotJudge(otherwise);
  // A member's damage decides before the archive's: what failed is named.
  const auto member_damage = [&]() -> Verdict {
    if (mail_failed_) return Damaged(exit_code::kBadData, "MESSAGES.DAT or CONTROL.DAT failed");
    return Damaged(exit_code::kOtherMemberDamaged, "another member failed");
  };
  switch (tester_) {
    case Handoff::kUnzip:
      // A skipped member decides before the status does, so status 1 with one member OK and one
      // skipped cannot be judged.
      if (skipped_) return CannotJudge(otherwise);
      // Status 1 is sound only when a member was tested, for example with a warning about extra
      // bytes. Any failed test line in that case means unzip's words and status disagree, so there
      // is no verdict.
      if (status == 0 || (status == 1 && tested_)) {
        if (mail_failed_ || other_failed_) return CannotJudge(not_judged);
        return {Outcome::kSound, 0, "sound by unzip", Handoff::kNone, 0};
      }
      if (status == 1) return Damaged(exit_code::kNoMembers, "no members");
      if (status == 81) return CannotJudge(otherwise);
      if (status == 82) return CannotJudge(reason::kEncrypted);
      // With failure lines, status 2 names the member that failed. Without them, the listed
      // statuses pass through as the exit code (12 stays 12).
      if (status == 2 && (mail_failed_ || other_failed_)) return member_damage();
      if (status == 2 || status == 3 || status == 9 || status == 12 || status == 51) {
        return Damaged(status, "damaged by unzip");
      }
      return CannotJudge(not_judged);
    case Handoff::kArj:
      if (status == 0) return {Outcome::kSound, 0, "sound by arj", Handoff::kNone, 0};
      // Any nonzero arj status is judged from the lines: a broken header first, then a cut-short
      // archive, and member failures only with status 3.
      if (broken_header_) return Damaged(exit_code::kBrokenStructure, "a header is damaged");
      if (cut_short_) return Damaged(exit_code::kCutShort, "cut short");
      if (status == 3 && (mail_failed_ || other_failed_)) return member_damage();
      return CannotJudge(not_judged);
    case Handoff::kArc:
      // Needing tested_ means a status of 0 with no member lines is not taken as sound.
      if (status == 0 && !mail_failed_ && !other_failed_ && !cut_short_ && !broken_header_ && tested_) {
        return {Outcome::kSound, 0, "sound by arc", Handoff::kNone, 0};
      }
      // A broken header with no member tested means the archive is unreadable ("bad first
      // header"). Once members were tested, a cut-short archive and member failures decide first,
      // and the header comes last.
      if (broken_header_ && !tested_) return Damaged(exit_code::kBrokenStructure, "a header is damaged");
      // A member cut off by the end of the file fails its CRC too.
      if (cut_short_) return Damaged(exit_code::kCutShort, "cut short");
      if (mail_failed_ || other_failed_) return member_damage();
      if (broken_header_) return Damaged(exit_code::kBrokenStructure, "a header is damaged");
      return CannotJudge(not_judged);
    case Handoff::kNone: break;
  }
  return CannotJudge(not_judged);
}

}  // namespace tester
