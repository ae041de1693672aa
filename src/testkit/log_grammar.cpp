/*
 * Splits a log into its session records with one regular expression, and checks a whole log line
 * by line against the patterns LogGrammar compiles from its rules. Problem walks the log one CR LF
 * at a time, tracks whether a start line has opened a record, and returns the first line that
 * breaks a rule.
 */
#include "testkit/log_grammar.h"

namespace testkit {

std::vector<std::string> Records(const std::string& log) {
  // The lazy repeat ends each match at the first end line after its start line, and every line
  // between them must itself end in CR LF.
  static const std::regex record(kStartLine + "\r\n(?:[^\r\n]*\r\n)*?" + kEndLine + "\r\n");
  std::vector<std::string> records;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), record); it != std::sregex_iterator(); ++it) {
    records.push_back(it->str());
  }
  return records;
}

LogGrammar::LogGrammar(LogRules rules)
    : rules_(std::move(rules)),
      start_(kStartLine),
      end_(kEndLine),
      fixed_(std::string("  Error returned by PKZip: [1-9][0-9]{0,2}|  File has been deleted\\.|  File could not be "
                         "deleted\\.") +
             (rules_.moved_or_put_back
                  ? "|  File has been (put back|left|moved) (as|to) [^\r\n]+\\.|  File could not be moved\\."
                  : "") +
             "|No mail packets found - nothing for me to do!|Total packets processed: (0|[1-9][0-9]*)"
             "|       Packets (accepted|rejected|untested): (0|[1-9][0-9]*)"),
      packet_("([^\r\n]+) (OK\\.|failed integrity check\\.|not tested: (" + rules_.untested_reasons + ")\\.)") {}

std::string LogGrammar::Problem(const std::string& log) const {
  size_t start = 0;
  bool in_record = false;
  while (start < log.size()) {
    const size_t end = log.find("\r\n", start);
    if (end == std::string::npos) return "unterminated last line: \"" + log.substr(start) + "\"";
    const std::string line = log.substr(start, end - start);
    start = end + 2;
    // The search for CR LF passes over a lone CR or LF, so a line that holds one is caught here.
    if (line.find_first_of("\r\n") != std::string::npos) return "stray CR or LF in line \"" + line + "\"";
    if (std::regex_match(line, start_)) {
      in_record = true;
      continue;
    }
    // This is checked before the end line, so with lines_in_records an end line that no start line
    // opened is reported too.
    if (rules_.lines_in_records && !in_record) return "a line before any start line: \"" + line + "\"";
    if (std::regex_match(line, end_)) {
      in_record = false;
      continue;
    }
    if (std::regex_match(line, fixed_)) continue;
    std::smatch match;
    if (!std::regex_match(line, match, packet_)) return "line of no known shape: \"" + line + "\"";
    if (!rules_.names_tell_verdicts) continue;
    // match[1] is the name and match[2] the verdict; the name is greedy, so "A BAD.ZIP failed
    // integrity check." gives the name "A BAD.ZIP".
    const bool damaged = match[1].str().find("BAD") != std::string::npos;
    if (match[2] == "OK." && damaged) return "a damaged packet logged as good: \"" + line + "\"";
    if (match[2] == "failed integrity check." && !damaged) {
      return "a good packet logged as failed: \"" + line + "\"";
    }
  }
  return "";
}

}  // namespace testkit
