// Line-by-line reading of a text table with the position of every record, for error messages
// that name the file and the 1-based line.
//
// Readers walk the table with `next` (lines of blanks only are skipped, a "\r" before the newline
// is dropped), split the line into fields and convert them with the whole-token parsers; on a bad
// record they report `where()` ("classes.dat line 17") in their fatal message.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class TableLines {
 public:
  // source names the table in messages: its file name or its option key.
  TableLines(std::istream& in, std::string source);

  // Moves to the next line holding anything but blanks and TABs; false at the end of input.
  bool next();

  const std::string& line() const { return line_; }
  int number() const { return number_; }
  const std::string& source() const { return source_; }
  // "source line N", the position of the current record.
  std::string where() const;

  // The fields of the current line: split at runs of blanks and TABs, or at every TAB.
  std::vector<std::string> words() const;
  std::vector<std::string> tab_fields() const;

  // Field conversions that end in a fatal message naming the position, the field's role and its
  // text when the text is not wholly a number of the type.
  int to_int(const std::string& text, const char* what) const;
  float to_float(const std::string& text, const char* what) const;

 private:
  std::istream& in_;
  std::string source_;
  std::string line_;
  int number_ = 0;
};
