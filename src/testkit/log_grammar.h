// Test support: the grammar of MERVA.LOG's session records, for every test
// that reads a log. A record is a start line, a packet's lines (its verdict,
// what became of a failed one), the totals and an end line, each ended by CR
// LF; a run that is cancelled leaves a record without totals or end line.
// Patterns are ECMAScript regular expressions of one line, without its CR LF.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace testkit {

// Any moment as the log writes it: HH:MM:SS on MM/DD/YY.
inline const std::string kLogTime = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";
inline const std::string kLogDate = "[01][0-9]/[0-3][0-9]/[0-9][0-9]";
inline const std::string kLogMoment = kLogTime + " on " + kLogDate;
inline const std::string kStartLine = "\\*\\*\\* Mervanik session started at " + kLogMoment;
inline const std::string kEndLine = "Mervanik session ended at " + kLogMoment;

// The whole records of a log, in order: from a start line to the first end
// line after it. A record without its end line is not among them.
std::vector<std::string> Records(const std::string& log);

// Which lines a log may hold.
struct LogRules {
  // What a packet may be left untested for (a pattern); anything by default.
  std::string untested_reasons = "[^\r\n]+";
  // A failed packet may be put back, left or moved into a quarantine, or fail
  // to be moved, not only be deleted or fail to be.
  bool moved_or_put_back = true;
  // Every line stands in a record, after its start line.
  bool lines_in_records = false;
  // A packet's name tells its verdict: "BAD" in the name of every damaged
  // packet and of no sound one.
  bool names_tell_verdicts = true;
};

class LogGrammar {
 public:
  explicit LogGrammar(LogRules rules = {});

  // Why `log` is not a run of whole lines of session records that keep the
  // rules, or "" when it is.
  std::string Problem(const std::string& log) const;

 private:
  LogRules rules_;
  std::regex start_;
  std::regex end_;
  std::regex fixed_;
  std::regex packet_;
};

}  // namespace testkit
