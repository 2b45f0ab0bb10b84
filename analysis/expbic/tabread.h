// Line-by-line reading of the whitespace-separated tables of expression biclustering (edge
// tables, condition class tables): each record is one line, "\r\n" reads as "\n", blank lines are
// skipped, and every field must be a whole number of the expected kind. A bad record is fatal
// with the table's name, the 1-based line and what is wrong.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class TableLines {
 public:
  TableLines(std::istream& in, const std::string& name) : in_(in), name_(name) {}

  // Reads the next non-blank line into fields; false at the end of the stream.
  bool next();
  // The field as an int (the whole token, within int range) or a finite float.
  int int_field(std::size_t i, const char* what) const;
  float float_field(std::size_t i, const char* what) const;
  // Fatal: "<name> line <n>: <text>".
  [[noreturn]] void fail(const std::string& text) const;

  std::vector<std::string> fields;
  int line_no = 0;

 private:
  std::istream& in_;
  std::string name_;
};
