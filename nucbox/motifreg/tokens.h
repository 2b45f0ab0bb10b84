// Whitespace-separated tokens of a text table, with the 1-based line each token stands on, and the
// whole-token number parsers the activity and affinity readers use. A "\r" counts as white space,
// so CRLF files read like LF files. Internal to the motifreg library.
#pragma once

#include <istream>
#include <string>

class MotifRegTokens {
 public:
  // name: how fatal messages call the table ("activity table").
  MotifRegTokens(std::istream& in, const char* name) : in_(in), name_(name) {}

  // The next token; false at the end of the input (tok is then empty).
  bool next(std::string& tok);
  // The line of the last token read.
  int line() const { return tok_line_; }
  const char* name() const { return name_; }

  // Whole-token parses; fatal naming the table, the line, the field and the text otherwise.
  int to_int(const std::string& tok, const char* field) const;
  float to_float(const std::string& tok, const char* field) const;
  // The next token as a field of a record already begun: fatal when the input ends before it.
  int need_int(const char* field);
  float need_float(const char* field);

 private:
  std::istream& in_;
  const char* name_;
  int line_ = 1;      // line of the read position
  int tok_line_ = 1;  // line of the last token
};
