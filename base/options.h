// The options store: the one configuration store of the toolkit, and the reader of options files.
//
// A program fills one store from its options files and hands it by reference to everything it
// builds; every configurable class reads its parameters from it under a scope string with the typed
// getters below. Single values are kept as text under "scope::name" and converted when read; int,
// float and string arrays are parsed once, when the file is read, and handed out by pointer.
//
// File format, one item per line: empty lines are skipped; "#..." is a comment; "[scope]" sets the
// scope for the lines that follow (also across later reads); "name = value" assigns a single value;
// "name = { t n" opens an array of n items of type t ("i", "f" or "s") that follow on the next lines
// (numbers separated by white space, or one string per line) and is closed by a line beginning with
// "}". Blanks and TABs alike may surround names, "=" and values, lines of blanks only are
// skipped, and a UTF-8 byte-order mark at the start of the file is dropped. A malformed line, an
// item that is not a number of its type, items beyond the count, a NUL byte (a file saved as
// UTF-16) and a "\r" that does not end a "\r\n" pair (CR-only line ends) are fatal errors; so is
// reading a single value as a number when it is not wholly one. A key given twice in one file is
// warned about on standard error, naming both lines; the later value stays. Messages quote at most
// about 200 characters of a line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class options {
 public:
  options();
  // Copies share the array objects of their source; no array is ever freed by a store.
  options(const options&) = default;
  options& operator=(const options&) = default;
  ~options() = default;

  // Parses the whole stream into the store. A failed stream (a file that did not open) adds
  // nothing. With verbose set, every parsing step is echoed on standard error. The fatal message
  // of a line that does not parse ends with " (<source> line <N>)", N counted from 1.
  void read(std::istream& in, bool verbose, const std::string& source = "");

  // Single values. A missing key is fatal when required (after a warning naming each scope line,
  // file and line, whose scope no getter asked in and that holds a key of that name: a misspelt
  // scope); otherwise get_int and get_float give 0
  // and leave the store alone, while get_str inserts and returns an empty string. A value that is
  // not wholly a number of the type (or out of its range) is fatal, naming scope, key and value.
  int get_int(const std::string& scope, const std::string& name, bool required) const;
  float get_float(const std::string& scope, const std::string& name, bool required) const;
  std::string& get_str(const std::string& scope, const std::string& name, bool required);

  // Arrays, owned by the store and shared with its copies; the caller must not free them. A missing
  // optional key gives null and leaves a null placeholder under the key; a required key that is
  // missing or holds only that placeholder is fatal.
  std::vector<int>* get_ints(const std::string& scope, const std::string& name, bool required);
  std::vector<float>* get_floats(const std::string& scope, const std::string& name, bool required);
  std::vector<std::string>* get_strs(const std::string& scope, const std::string& name,
                                     bool required);

  // True when scope::name has a single value (arrays do not count). Adds nothing; the key counts
  // as read.
  bool has(const std::string& scope, const std::string& name) const;

  // The keys ("scope::name") of the scope that hold a value or an array and that no getter and no
  // `has` asked for: a misspelt key is otherwise silent.
  std::vector<std::string> unread_keys(const std::string& scope) const;

  // The scope lines read from files whose scope no getter and no `has` ever asked for, in the
  // order read, each as "[scope] (<file> line <N>)": a misspelt scope ("[kudu]" for "[Kudu]")
  // otherwise hides every key under it.
  std::vector<std::string> unread_scopes() const;

  // Line classifiers used by read; each takes the current line and may rewrite it.
  bool is_comment_line(std::string& line);
  bool is_scope_line(std::string& line);
  // Sets the current name and leaves the value text in line; false for a malformed line.
  bool get_option_name(std::string& line);
  // Parses an array value (its items follow in the stream); false when the value is no array.
  bool is_array_line(std::string& line, std::istream& in);
  // Stores line, with trailing blanks removed, as the current name's single value.
  bool is_option_line(std::string& line);

  // The tables, keyed by "scope::name". Callers may look a key up in `values` directly.
  std::map<std::string, std::string> values;
  std::map<std::string, std::vector<int>*> int_arrays;
  std::map<std::string, std::vector<float>*> float_arrays;
  std::map<std::string, std::vector<std::string>*> str_arrays;
  std::string cur_scope;  // set by the last scope line, kept across reads
  std::string cur_name;   // option name of the line being parsed
  bool verbose;

 private:
  class LineCount;
  void read_lines(std::istream& in);
  bool next_line(std::istream& in, std::string& line);
  std::string where() const;
  void note_given(char table, const std::string& key);
  [[noreturn]] void missing(const std::string& scope, const std::string& name, int line) const;
  std::string key_of(const std::string& s, const std::string& name) const { return s + "::" + name; }
  std::string cur_line_;  // the assignment line being parsed, as read, for error messages
  mutable std::set<std::string> read_keys_;  // every key a getter or `has` asked for
  mutable std::set<std::string> asked_scopes_;  // every scope a getter or `has` asked in
  // Every scope line read by `read`: its scope and "[scope] (<file> line <N>)".
  std::vector<std::pair<std::string, std::string>> scope_lines_;
  // While `read` runs: the line that gave each key so far, under the table's letter ("v" for a
  // single value, else the array type) and the key.
  std::map<std::string, std::int64_t> given_;
  LineCount* counter_ = nullptr;        // while `read` runs: the line ends taken so far
  std::string source_;                  // while `read` runs: the name of what is read
  std::int64_t line_no_ = 0;            // the line read last (0: past the end), in 64 bits
  bool strip_mark_ = false;  // while `read` runs: the next line starts the file, mark and all
};
