// The toolkit's one text-table reader (see tablereader.h).
#include "base/tablereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>

#include "base/error.h"
#include "base/numparse.h"
#include "base/outfile.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char* domain_rule(TableReader::Domain d) {
  switch (d) {
    case TableReader::Domain::nonneg: return " (must be >= 0)";
    case TableReader::Domain::positive: return " (must be > 0)";
    case TableReader::Domain::prob: return " (must lie in 0..1)";
    case TableReader::Domain::finite: break;
  }
  return "";
}

bool in_domain(double v, TableReader::Domain d) {
  if (!std::isfinite(v)) return false;
  switch (d) {
    case TableReader::Domain::nonneg: return v >= 0;
    case TableReader::Domain::positive: return v > 0;
    case TableReader::Domain::prob: return v >= 0 && v <= 1;
    case TableReader::Domain::finite: break;
  }
  return true;
}

}  // namespace

std::string excerpt(std::string_view text) {
  constexpr std::size_t kMax = 200;
  if (text.size() <= kMax) return std::string(text);
  std::size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // a continuation byte
  return std::string(text.substr(0, n)) + "...";
}

TableReader::TableReader(std::istream& in, std::string source)
    : in_(in), source_(std::move(source)) {}

std::string TableReader::where() const { return source_ + " line " + std::to_string(number_); }

void TableReader::fail(const std::string& what) const { FATAL(where() << ": " << what); }

void TableReader::fail_alloc(const char* table) const { fail(std::string("no memory for ") + table); }

bool TableReader::next() {
  pos_ = 0;
  if (number_ == 0) strip_mark_ = !keep_cr_ && mark_left_for_first_line(in_);
  while (std::getline(in_, line_)) {
    ++number_;
    if (strip_mark_) {
      strip_mark_ = false;
      drop_byte_order_mark(line_);
    }
    if (!keep_cr_ && std::memchr(line_.data(), '\0', line_.size())) fail(kNulByte);
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (!keep_cr_ && line_.find('\r') != std::string::npos) fail(kLoneCarriageReturn);
    if (line_.find_first_not_of(" \t") != std::string::npos) return true;
  }
  if (in_.bad()) FATAL(source_ << ": read error after line " << number_);
  line_.clear();
  return false;
}

std::vector<std::string> TableReader::words() const {
  std::vector<std::string> out;
  size_t p = line_.find_first_not_of(" \t");
  while (p != std::string::npos) {
    size_t e = line_.find_first_of(" \t", p);
    out.push_back(line_.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e == std::string::npos ? e : line_.find_first_not_of(" \t", e);
  }
  return out;
}

std::vector<std::string> TableReader::tab_fields() const {
  std::vector<std::string> out(1);
  for (char c : line_) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

bool TableReader::fill() {
  for (;;) {
    while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    if (pos_ < line_.size()) return true;
    if (!next()) return false;
  }
}

bool TableReader::more() { return fill(); }

bool TableReader::peek(std::string& token) {
  if (!fill()) return false;
  size_t e = pos_;
  while (e < line_.size() && !is_blank(line_[e])) ++e;
  token.assign(line_, pos_, e - pos_);
  return true;
}

std::string TableReader::word(const char* what) {
  std::string t;
  if (!peek(t)) fail(std::string("record cut short before ") + what);
  pos_ += t.size();
  return t;
}

int TableReader::int_field(const char* what, int lo, int hi) { return to_int(word(what), what, lo, hi); }

long long TableReader::long_field(const char* what, long long lo, long long hi) {
  return to_long(word(what), what, lo, hi);
}

float TableReader::float_field(const char* what, Domain d) { return to_float(word(what), what, d); }

double TableReader::double_field(const char* what, Domain d) { return to_double(word(what), what, d); }

std::string TableReader::rest_of_line() {
  std::string rest;
  size_t b = line_.find_first_not_of(" \t", pos_);
  if (b != std::string::npos) rest = line_.substr(b);
  pos_ = line_.size();
  return rest;
}

long long TableReader::to_long(std::string_view text, const char* what, long long lo,
                               long long hi) const {
  long long v = 0;
  if (!parse_long(text, v)) fail("\"" + excerpt(text) + "\" is not " + what);
  if (v < lo || v > hi)
    fail("\"" + excerpt(text) + "\" is not " + what + " (" + std::to_string(lo) + ".." +
         std::to_string(hi) + ")");
  return v;
}

int TableReader::to_int(std::string_view text, const char* what, int lo, int hi) const {
  return static_cast<int>(to_long(text, what, lo, hi));
}

double TableReader::to_double(std::string_view text, const char* what, Domain d) const {
  double v = 0;
  if (!parse_double(text, v) || !in_domain(v, d))
    fail("\"" + excerpt(text) + "\" is not " + what + domain_rule(d));
  return v;
}

float TableReader::to_float(std::string_view text, const char* what, Domain d) const {
  float v = 0;
  if (!parse_float(text, v) || !in_domain(v, d))
    fail("\"" + excerpt(text) + "\" is not " + what + domain_rule(d));
  return v;
}

void TableReader::check(double v, const char* what, Domain d) const {
  if (!in_domain(v, d)) {
    std::ostringstream os;
    os << what << " " << v << " is out of range" << domain_rule(d);
    fail(os.str());
  }
}

namespace {

// The state of a stream's start, kept in its iword.
enum StartState : long {
  kStartUnseen = 0,  // no reading layer has looked at it
  kStartDone,        // the mark was dropped, or is not there, or the start is behind
  kStartPending,     // at the start, which may still hold the mark for the first line to drop
};

int start_slot() {
  static const int slot = std::ios_base::xalloc();
  return slot;
}

void set_start(std::istream& in, StartState s) { in.iword(start_slot()) = s; }

}  // namespace

void skip_byte_order_mark(std::istream& in) {
  set_start(in, kStartDone);
  // peek takes the first bytes into the get area (a read error sets badbit, the end eofbit, as
  // the first read of the reader would).
  if (in.peek() != 0xEF) return;
  std::streambuf& buf = *in.rdbuf();
  if (buf.in_avail() >= 3) {
    // Taken and given back inside the get area: neither refills it nor needs a putback buffer.
    int taken = 0;
    while (taken < 3 && buf.sgetc() == static_cast<unsigned char>(kByteOrderMark[taken])) {
      buf.sbumpc();
      ++taken;
    }
    if (taken < 3)
      while (taken-- > 0) buf.sungetc();
    return;
  }
  // Fewer bytes at hand: a file shorter than the mark, an unbuffered stream, or a pipe that
  // delivered its first bytes piecemeal. A stream that can seek is read and sought back.
  const std::streampos start = buf.pubseekoff(0, std::ios::cur, std::ios::in);
  if (start == std::streampos(-1)) {
    set_start(in, kStartPending);
    return;
  }
  char got[3];
  std::streamsize n = 0;
  try {
    n = buf.sgetn(got, 3);
  } catch (...) {  // a read error thrown by the buffer: the stream has failed
    in.setstate(std::ios::badbit);
    return;
  }
  if (n == 3 && std::string_view(got, 3) == kByteOrderMark) return;
  if (buf.pubseekpos(start, std::ios::in) == std::streampos(-1)) in.setstate(std::ios::badbit);
}

bool mark_left_for_first_line(std::istream& in) {
  long& state = in.iword(start_slot());
  const long was = state;
  state = kStartDone;
  if (was == kStartPending) return true;
  if (was != kStartUnseen) return false;
  // A stream given from elsewhere: at its start unless it says it is further on.
  const std::streampos at = in.rdbuf() ? in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in)
                                       : std::streampos(-1);
  return at == std::streampos(0) || at == std::streampos(-1);
}

void drop_byte_order_mark(std::string_view& line) {
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
    line.remove_prefix(kByteOrderMark.size());
}

void drop_byte_order_mark(std::string& line) {
  std::string_view view(line);
  drop_byte_order_mark(view);
  line.erase(0, line.size() - view.size());
}

bool open_table_file(std::ifstream& in, const std::string& path, std::string* why) {
  // A descriptor name means a descriptor open when the run began, never one the program opened
  // itself (its copy of standard output would be read back and waited on for ever), and one open
  // for reading: /dev/stdout typed for /dev/stdin would be its own output pipe.
  if (const int fd = output_descriptor(path); fd >= 0) {
    const std::string fault = input_descriptor_fault(fd);
    if (!fault.empty()) {
      if (why) *why = fault;
      return false;
    }
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  in.open(path);
  if (!in.is_open() || !in) return false;
  skip_byte_order_mark(in);
  return true;
}

bool table_file_readable(const std::string& path) {
  if (const int fd = output_descriptor(path); fd >= 0) return input_descriptor_fault(fd).empty();
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

void need_table_file(std::ifstream& in, const std::string& path, const char* what) {
  std::string why;
  if (!open_table_file(in, path, &why))
    FATAL("cannot open " << what << " \"" << path << "\"" << (why.empty() ? "" : ": " + why));
}
