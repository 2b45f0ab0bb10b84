// Field-by-field reader of the whitespace-separated tables of the cross-species analyses.
//
// The ortholog edge tables, hit files and DOC tables are streams of rows whose fields are
// separated by any white space (a row need not be one line). RowReader takes one token per field,
// converts it as a whole (a token that is not entirely a number of the field's type is fatal) and
// range-checks it, naming the table and the 1-based row in every fatal message. Only the first
// field of a row may meet the end of input: that ends the table; anywhere else the row is cut short.
#pragma once

#include <istream>
#include <string>

class RowReader {
 public:
  // table names the input in messages ("DOC table", "hit file x/ab.fixed", ...).
  RowReader(std::istream& in, std::string table) : in_(in), table_(std::move(table)) {}

  // Starts the next row: false at the end of input (white space only), else true with the first
  // token taken. The row number counts from 1.
  bool next_row();
  long row() const { return row_; }

  // The next field of the current row (the first call after next_row reads the token it took).
  std::string word(const char* what);
  long long integer(const char* what, long long lo, long long hi);
  int int_field(const char* what, int lo, int hi) { return (int)integer(what, lo, hi); }
  // Unsigned 16-bit fields (gene ids, positions): 0 .. 65535.
  unsigned short u16(const char* what) { return (unsigned short)integer(what, 0, 65535); }
  float real(const char* what);
  double real_double(const char* what);

  // Ends the process naming the table, the row and what is wrong.
  [[noreturn]] void fail(const std::string& text) const;

 private:
  std::string token(const char* what);

  std::istream& in_;
  std::string table_;
  long row_ = 0;
  std::string first_;
  bool have_first_ = false;
};
