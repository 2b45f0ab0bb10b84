// One field of the protein parameter tables (substitution matrices, pair and profile alignment
// parameters), taken from the table reader as a whole token. The readers' messages keep their own
// text first; `problem` says what is wrong with the field, `at` adds the file and line.
#pragma once

#include <string>

#include "base/numparse.h"
#include "base/tablereader.h"

struct TableField {
  bool present = false;  // false at the end of input
  std::string text;

  // Takes the next token of the table; false at the end of input.
  bool take(TableReader& t) {
    present = t.more();
    text = present ? t.word("a field") : std::string();
    return present;
  }
  // Each returns "" when the field is a value of its kind (stored in v), else what is wrong.
  std::string as_int(int& v) const {
    if (!present) return "the table ends here";
    return parse_int(text, v) ? "" : quoted() + " is not an integer";
  }
  // A probability: within [0, 1].
  std::string as_prob(float& v) const {
    if (!present) return "the table ends here";
    return parse_float(text, v) && v >= 0 && v <= 1 ? "" : quoted() + " is not a probability (must lie in 0..1)";
  }
  // A natural-log probability: finite and at most 0 (log 0 is the most negative float).
  std::string as_log_prob(float& v) const {
    if (!present) return "the table ends here";
    return parse_float(text, v) && v <= 0 ? "" : quoted() + " is not a log probability (must be <= 0)";
  }

 private:
  std::string quoted() const { return "\"" + text + "\""; }
};

// " (<file> line <N>: <problem>)", or " (<file>: <problem>)" before the first line.
inline std::string at(const TableReader& t, const std::string& problem) {
  return " (" + (t.number() > 0 ? t.where() : t.source()) + ": " + problem + ")";
}
