// Reading the whitespace-separated tables of expression biclustering. BicTableLines reads one record
// per line (edge tables, condition class tables): "\r\n" reads as "\n", blank lines are skipped.
// TableFields reads a table as a stream of fields in which line ends are plain separators (the
// bicluster tables), rows being the next fixed number of fields. Every field must be a whole
// number of the expected kind; a bad record is fatal with the table's name, the 1-based line and
// what is wrong.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class BicTableLines {
 public:
  BicTableLines(std::istream& in, const std::string& name) : in_(in), name_(name) {}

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

class TableFields {
 public:
  TableFields(std::istream& in, const std::string& name) : in_(in), name_(name) {}

  // True when another field follows (the start of a row).
  bool more();
  // The next field as an int, a finite float or a word; the end of the table inside a row is
  // fatal ("cut short").
  int next_int(const char* what);
  float next_float(const char* what);
  std::string next_word(const char* what);
  [[noreturn]] void fail(const std::string& text) const;

  int line_no = 0;

 private:
  bool fill();
  std::istream& in_;
  std::string name_;
  std::vector<std::string> pending_;
  std::size_t pos_ = 0;
};
