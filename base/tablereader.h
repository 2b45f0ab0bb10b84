// The one reader of the toolkit's text tables: lines and tokens with their 1-based line numbers,
// whole-token numbers with range and domain checks, and one form for every message about a bad
// record: "<source> line <N>: <what is wrong>", where the source is the file's name or the option
// key that named it.
//
// A table is read either line by line (`next`, then `words` or `tab_fields`) or as a stream of
// tokens in which line ends are plain separators (`more`, then `word`, `int_field`, ...), for the
// formats whose records may span lines. Both walk the same lines: a "\r" before the line end is
// dropped, any other "\r" (a file saved with CR-only line ends) is fatal, so is a NUL byte (a file
// saved as UTF-16, or no text at all), lines of blanks and TABs only are skipped, lines have no
// length limit and are counted in 64 bits, a UTF-8 byte-order mark at the start of the file is
// dropped. A stream that fails while reading (not at its end) is fatal. A message quotes at most
// about 200 characters of a field or line (`excerpt`).
//
// A number is the whole token (base/numparse.h): "12abc", "1e3" for an integer, "abc", "nan",
// "inf", hexadecimal forms and reals that overflow their type are refused. Conversion failures read
//   classes.dat line 17: "GO:123" is not a class id
//   dist.tab line 3: "-0.5" is not a branch length (must be >= 0)
// Callers whose message text is fixed put it first and append `where()`.
#pragma once

#include <climits>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A 1-based line number. Counted in 64 bits: a table may hold more than 2^31 lines.
using LineNo = std::int64_t;

// The message about a "\r" that does not end a "\r\n" pair, for every reader of text lines.
inline constexpr const char* kLoneCarriageReturn =
    "a lone carriage return inside the line (a file saved with CR-only line ends?)";

// The message about a NUL byte in a line of text, for every reader of text lines. A table saved
// as UTF-16 ("Unicode text") has one beside nearly every character; no text table holds one. A
// line is checked for it before its carriage returns: a UTF-16 file's "\r" is the symptom, not
// the fault.
inline constexpr const char* kNulByte =
    "a NUL byte: the file looks like UTF-16 or binary; save it as UTF-8 text";

// text as a message quotes it: whole up to 200 bytes, otherwise its first 200 (never cutting a
// UTF-8 character) and "...".
std::string excerpt(std::string_view text);

class TableReader {
 public:
  // The domain a real value must lie in, checked where it is read.
  enum class Domain {
    finite,    // any finite number
    nonneg,    // finite and >= 0 (weights, counts, lengths, rates)
    positive,  // finite and > 0
    prob,      // within [0, 1]
  };

  // source names the table in messages: its file name, or the option key that named it.
  TableReader(std::istream& in, std::string source);

  const std::string& source() const { return source_; }
  // 1-based line of the current record (line mode) or of the last token handed out.
  LineNo number() const { return number_; }
  // "<source> line <N>".
  std::string where() const;

  // For a file the toolkit writes itself whose fields may hold any byte but a newline (a cache
  // keyed by raw sequence text): a "\r" or a NUL inside a line is kept as part of it, not refused,
  // and bytes EF BB BF that begin the first line are a key's text, never dropped as a mark.
  void keep_inner_carriage_returns() { keep_cr_ = true; }

  // ---- Line mode
  // Moves to the next line holding anything but blanks and TABs; false at the end of input.
  // Tokens read after it start at the beginning of that line.
  bool next();
  const std::string& line() const { return line_; }
  // The fields of the current line: split at runs of blanks and TABs, or at every TAB.
  std::vector<std::string> words() const;
  std::vector<std::string> tab_fields() const;

  // ---- Token mode (line ends are separators)
  // True when another token follows: the start of the next record. False at the end of input.
  bool more();
  // The next token without taking it; false at the end of input.
  bool peek(std::string& token);
  // The next field of a record; the end of input here is fatal ("record cut short before <what>").
  std::string word(const char* what);
  int int_field(const char* what, int lo = INT_MIN, int hi = INT_MAX);
  long long long_field(const char* what, long long lo, long long hi);
  float float_field(const char* what, Domain d = Domain::finite);
  double double_field(const char* what, Domain d = Domain::finite);
  // The rest of the current line after the last token handed out (for records that end in free
  // text); the tokens that follow start on the next line.
  std::string rest_of_line();

  // ---- Whole-token conversions, fatal at the current position. `what` names the value with its
  // article: "a gene id", "an experiment number".
  int to_int(std::string_view text, const char* what, int lo = INT_MIN, int hi = INT_MAX) const;
  long long to_long(std::string_view text, const char* what, long long lo, long long hi) const;
  float to_float(std::string_view text, const char* what, Domain d = Domain::finite) const;
  double to_double(std::string_view text, const char* what, Domain d = Domain::finite) const;
  // Fatal unless v lies in the domain; for values computed from several fields.
  void check(double v, const char* what, Domain d) const;

  // Ends the process with "<source> line <N>: " and the text.
  [[noreturn]] void fail(const std::string& what) const;

  // Runs an allocation sized by a record (a table grown to hold an id); a failed allocation ends
  // in "<source> line <N>: no memory for <table>" instead of an uncaught exception.
  template <class F>
  void alloc(const char* table, F&& f) const {
    try {
      f();
    } catch (const std::bad_alloc&) {
      fail_alloc(table);
    } catch (const std::length_error&) {
      fail_alloc(table);
    }
  }

 private:
  [[noreturn]] void fail_alloc(const char* table) const;
  bool fill();  // makes pos_ point at a token, reading lines as needed

  std::istream& in_;
  std::string source_;
  std::string line_;
  LineNo number_ = 0;
  std::size_t pos_ = 0;  // token mode: next unread character of line_
  bool keep_cr_ = false;
  bool strip_mark_ = false;  // the first line may begin with a byte-order mark to drop
};

// ---- The UTF-8 byte-order mark
// Spreadsheets save "CSV UTF-8" with the bytes EF BB BF at the start of the file. Every reader
// drops them there, and only there, so that a run on such a file equals the run without them.
// A stream remembers (in its iword) whether its start has been dealt with, so the mark is dropped
// once, by whichever layer comes first: the file opener or a line reader's first line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Drops the mark at the start of a freshly opened stream. A stream that begins otherwise (an EF
// byte not followed by BB BF included) reads exactly as before: the bytes are looked at in the
// buffer's get area, or read and sought back on a stream that can seek. A pipe that delivered
// fewer than three bytes at first can do neither; it is left untouched, and the line readers
// (TableReader, the options reader) drop the mark from its first line instead.
void skip_byte_order_mark(std::istream& in);

// For a line reader about to take its first line from `in`: true when that line is the start of
// its file and may still begin with the mark, which the reader then drops from the line text
// (`drop_byte_order_mark`). A stream no opener has seen counts as starting its file unless it can
// tell its position and that is past the start. Notes the start as dealt with, so a later reader
// of the same stream (the next section of a file) drops nothing.
bool mark_left_for_first_line(std::istream& in);

// Removes the mark from the front of a file's first line, where it stands there; the view form
// is for readers that walk their own buffer.
void drop_byte_order_mark(std::string& line);
void drop_byte_order_mark(std::string_view& line);

// Opens a table file for reading, a byte-order mark at its start dropped (skip_byte_order_mark);
// false when it cannot be opened or is a directory, or when it is
// named as a descriptor (/dev/fd/N) that was not open when the run began or is open for writing
// only (base/outfile.h): then `why`, where given, says so ("descriptor 1 is not open for reading").
bool open_table_file(std::ifstream& in, const std::string& path, std::string* why = nullptr);
// The same, fatal when it fails: "cannot open <what> \"<path>\"" (what: "the gene table", ...).
void need_table_file(std::ifstream& in, const std::string& path, const char* what);
// True when open_table_file would open path, told without opening it (a named pipe's writer would
// see its reader come and go): a descriptor name whose descriptor can be read, or a file that is
// no folder and that the user may read.
bool table_file_readable(const std::string& path);
