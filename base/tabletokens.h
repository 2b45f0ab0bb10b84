// Whitespace-separated tokens of a text table, each with the 1-based line it stands on, for the
// tables whose records are plain runs of fields (activity and affinity tables, distance trees,
// virtual branches, k-mer backgrounds).
//
// Tokens are split at blanks, TABs, carriage returns (so CRLF files read like LF files), form feeds
// and line ends. Numbers must be the whole token (base/numparse.h): "12abc", "1e3" for an integer,
// "abc" and "nan" are refused. Every fatal message names the table and the line:
// "<table> line N: <field> \"<token>\" is not an integer".
#pragma once

#include <iosfwd>
#include <string>

class TableTokens {
 public:
  // table: how messages call the input ("activity table", "distance tree", ...).
  TableTokens(std::istream& in, std::string table) : in_(in), table_(std::move(table)) {}

  // The next token; false at the end of the input (token is then empty).
  bool next(std::string& token);
  // Line of the last token handed out.
  int line() const { return tok_line_; }
  const std::string& table() const { return table_; }

  // A record's first field: false at the end of the input, or at a token that does not start
  // like a number (text after the last record ends the table). A token that starts like a number
  // but is not a whole int is fatal.
  bool first_int(int& value, const char* field);
  // Later fields of a record: a missing field (cut record) or a bad number is fatal.
  int need_int(const char* field);
  float need_float(const char* field);
  std::string need_word(const char* field);

  // Whole-token conversions of a token read with `next`, fatal naming the field otherwise.
  int to_int(const std::string& token, const char* field) const;
  float to_float(const std::string& token, const char* field) const;

  // Ends the process with "<table> line N: " and the text.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  std::string need(const char* field);

  std::istream& in_;
  std::string table_;
  int line_ = 1;      // line of the next character
  int tok_line_ = 0;  // line of the last token
};
