// Whitespace-separated table tokens with line numbers, for the text tables of the phylogenetic
// motif tools (distance tree, virtual branches, k-mer background).
//
// Tokens are split at blanks, TABs, carriage returns and line ends; every token knows the 1-based
// line it stands on, so a bad record is reported as "<table> line N: ...". Numbers must be the
// whole token: "12abc", "1e3" for an int, "abc" and out-of-range values are refused.
#pragma once

#include <iosfwd>
#include <string>

class TableTokens {
 public:
  TableTokens(std::istream& in, std::string table) : in_(in), table_(std::move(table)) {}

  // The next token; false at the end of the input.
  bool next(std::string& token);
  // Line of the last token handed out (1-based).
  int line() const { return tok_line_; }

  // A record's first field: false at the end of the input, or at a token that does not start
  // like a number (text after the last record ends the table). A token that starts like a number
  // but is not a whole int is fatal.
  bool first_int(int& value, const char* field);
  // Later fields of a record: a missing field (cut record) or a bad number is fatal.
  int need_int(const char* field);
  float need_float(const char* field);
  std::string need_word(const char* field);

  // Whole-token conversions.
  static bool parse_int(const std::string& token, int& value);
  static bool parse_float(const std::string& token, float& value);

  [[noreturn]] void fail(const std::string& what) const;

 private:
  std::istream& in_;
  std::string table_;
  int line_ = 1;      // line of the next character
  int tok_line_ = 0;  // line of the last token
};
