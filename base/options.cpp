// The options store: the options-file reader and the typed getters (see options.h).
//
// Fatal texts carry fixed source lines ("options(58)", "options(207)" ...) that scripts match.
// Arrays read from files live in a process-wide arena: stores and their copies hold plain pointers
// into it, a later array under the same key only replaces the pointer, and every array stays valid
// until the process ends, also after the store that read it is gone.
#include "base/options.h"

#include <deque>
#include <iostream>
#include <set>
#include <type_traits>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"

namespace {

constexpr int kParseLine = 58;  // "problem parsing line "

// Deques keep element addresses stable as arrays are added.
struct ArrayArena {
  std::deque<std::vector<int>> ints;
  std::deque<std::vector<float>> floats;
  std::deque<std::vector<std::string>> strs;
};

ArrayArena& arena() {
  static ArrayArena* a = new ArrayArena;  // never destroyed: arrays outlive every store
  return *a;
}

void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// " (<file> line <N>)", or " (line <N>)" for a text read without a name.
std::string place(const std::string& source, LineNo line) {
  return " (" + (source.empty() ? std::string() : source + " ") + "line " + std::to_string(line) +
         ")";
}

}  // namespace

// The characters of a stream's buffer passed on one by one, counting the line ends taken, so that
// a message can name the line it is about. A NUL (a file saved as UTF-16, or no text) and a "\r"
// that neither ends a "\r\n" pair nor the file (a file saved with CR-only line ends would
// otherwise be one long line) are fatal here, wherever they stand: in a line, an array item or a
// string item; a NUL anywhere on the line of a lone "\r" is named instead, as the table reader
// does. Options files are short: a call per character costs nothing that shows.
class options::LineCount : public std::streambuf {
 public:
  LineCount(std::streambuf* from, const std::string& source) : from_(from), source_(source) {}
  LineNo ends() const { return ends_; }
  static_assert(std::is_same_v<decltype(options::line_no_), LineNo>,
                "the options reader counts lines like the table reader, in 64 bits");

  // Fatal when the rest of the current line holds a NUL: a line refused for something else whose
  // real fault is its encoding. Reads on to the line's end; only for a line about to be refused.
  void refuse_nul_ahead() {
    const int_type eof = traits_type::eof(), nl = traits_type::to_int_type('\n');
    for (int_type c = from_->sgetc(); c != eof && c != nl; c = from_->snextc())
      if (c == traits_type::to_int_type('\0')) FATAL(kNulByte << place(source_, ends_ + 1));
  }

 protected:
  int_type underflow() override { return from_->sgetc(); }
  int_type uflow() override {
    const int_type c = from_->sbumpc();
    if (c == traits_type::to_int_type('\n')) {
      ++ends_;
    } else if (c == traits_type::to_int_type('\0')) {
      FATAL(kNulByte << place(source_, ends_ + 1));
    } else if (c == traits_type::to_int_type('\r')) {
      const int_type next = from_->sgetc();
      if (next != traits_type::to_int_type('\n') && next != traits_type::eof()) {
        refuse_nul_ahead();
        FATAL(kLoneCarriageReturn << place(source_, ends_ + 1));
      }
    }
    return c;
  }

 private:
  std::streambuf* from_;
  const std::string& source_;
  LineNo ends_ = 0;
};

// One line of the file; a CR before the newline (CRLF files) is not part of the line, nor is a
// byte-order mark before the first line. Notes the line's number while a file is read.
bool options::next_line(std::istream& in, std::string& line) {
  if (counter_) line_no_ = counter_->ends() + 1;
  if (!std::getline(in, line)) {
    line_no_ = 0;  // at the end
    return false;
  }
  if (strip_mark_) {
    strip_mark_ = false;
    drop_byte_order_mark(line);
  }
  strip_cr(line);
  return true;
}

// " (<file> line <N>)" for the line noted last, " (at the end of <file>)" past the last line;
// nothing when the stream is not read by `read`.
std::string options::where() const {
  if (!counter_) return "";
  const std::string file = source_.empty() ? std::string("the options text") : source_;
  if (line_no_ == 0) return " (at the end of " + file + ")";
  return place(source_, line_no_);
}

// A key given a second time in the file being read (in the same table): the later value stays,
// and the user hears of both lines.
void options::note_given(char table, const std::string& key) {
  if (!counter_) return;
  auto [it, first] = given_.emplace(std::string(1, table) + key, line_no_);
  if (first) return;
  std::cerr << "warning: option " << excerpt(key) << " is given twice in "
            << (source_.empty() ? std::string("the options text") : source_) << " (lines "
            << it->second << " and " << line_no_ << "); the later value is used" << std::endl;
  it->second = line_no_;
}

namespace {

// Blanks and TABs alike surround names, "=" and values.
constexpr const char* kBlanks = " \t";

void strip_leading_blanks(std::string& s) {
  size_t p = s.find_first_not_of(kBlanks);
  s.erase(0, p == std::string::npos ? s.size() : p);
}

void strip_trailing_blanks(std::string& s) {
  size_t p = s.find_last_not_of(kBlanks);
  s.erase(p == std::string::npos ? 0 : p + 1);
}

bool is_blank_line(const std::string& s) { return s.find_first_not_of(kBlanks) == std::string::npos; }

// Shared by the three array getters. An entry holding only the null placeholder of an earlier
// optional miss counts as missing.
template <class T>
T* get_array(std::map<std::string, T*>& table, const std::string& key, bool required) {
  auto it = table.find(key);
  if (it != table.end() && it->second) return it->second;
  if (required) return nullptr;  // the caller ends the run
  if (it == table.end()) table.emplace(key, nullptr);
  return nullptr;
}

}  // namespace

options::options() : verbose(true) {}

void options::read(std::istream& in, bool verbose_flag, const std::string& source) {
  verbose = verbose_flag;
  if (!in) return;  // a file that did not open adds nothing
  source_ = source;
  strip_mark_ = mark_left_for_first_line(in);
  LineCount counter(in.rdbuf(), source_);
  std::istream counted(&counter);
  counter_ = &counter;
  given_.clear();
  read_lines(counted);
  counter_ = nullptr;
  strip_mark_ = false;
  given_.clear();
  in.setstate(counted.rdstate());
}

void options::read_lines(std::istream& in) {
  std::string line;
  while (next_line(in, line)) {
    strip_leading_blanks(line);  // indented lines read like the others
    if (line.empty()) continue;   // empty lines and lines of blanks only
    if (verbose) std::cerr << "new line is %%" << line << "%%" << std::endl;
    if (is_comment_line(line)) continue;
    if (is_scope_line(line)) continue;
    cur_line_ = line;
    if (!get_option_name(line))
      FATAL_AT("options", kParseLine, "problem parsing line " << excerpt(cur_line_) << where());
    if (is_array_line(line, in)) continue;
    is_option_line(line);
  }
}

bool options::is_comment_line(std::string& line) { return !line.empty() && line[0] == '#'; }

bool options::is_scope_line(std::string& line) {
  if (line.empty() || line[0] != '[') return false;
  size_t close = line.find(']');
  cur_scope = close == std::string::npos ? line.substr(1) : line.substr(1, close - 1);
  strip_leading_blanks(cur_scope);
  strip_trailing_blanks(cur_scope);
  if (verbose) std::cerr << "new scope " << cur_scope << std::endl;
  if (counter_) scope_lines_.push_back({cur_scope, "[" + excerpt(cur_scope) + "]" + where()});
  return true;
}

bool options::get_option_name(std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string name = line.substr(0, eq);
  strip_trailing_blanks(name);
  size_t blank = name.find_first_of(kBlanks);
  if (blank != std::string::npos) {
    std::cerr << "bad option name (with space) -" << excerpt(name) << "- pos is " << blank
              << std::endl;
    return false;
  }
  cur_name = name;
  line.erase(0, eq + 1);
  strip_leading_blanks(line);
  if (verbose) {
    std::cerr << "new option name is " << cur_name << std::endl;
    std::cerr << "line is left with " << line << std::endl;
  }
  return true;
}

bool options::is_array_line(std::string& line, std::istream& in) {
  if (line.empty() || line[0] != '{') {
    if (verbose) std::cerr << "not array line" << std::endl;
    return false;
  }
  // Header: "{", blanks, type token, blanks, count token, anything.
  std::string rest = line.substr(1);
  strip_leading_blanks(rest);
  size_t blank = rest.find_first_of(kBlanks);
  // A type token that runs to the end of the line leaves the count unstated: reject it.
  if (blank == std::string::npos)
    FATAL_AT("options", kParseLine, "problem parsing line " << excerpt(cur_line_) << where());
  std::string type = rest.substr(0, blank);
  rest.erase(0, blank + 1);
  strip_leading_blanks(rest);
  std::string count_token = rest.substr(0, rest.find_first_of(kBlanks));
  if (verbose) {
    std::cerr << "array " << cur_name << " type " << type << " size " << count_token << std::endl;
  }
  if (type != "i" && type != "f" && type != "s") {
    FATAL("Bad array type " << excerpt(type) << " for name " << cur_name << where());
  }
  int count = 0;  // an empty count token is an empty array
  if (!count_token.empty() && (!parse_int(count_token, count) || count < 0))
    FATAL_AT("options", kParseLine, "problem parsing line " << excerpt(cur_line_) << where());
  note_given(type[0], key_of(cur_scope, cur_name));

  // Items are read one by one rather than into a vector of count zeros, so a huge count in a short
  // file costs nothing. Numbers are whole white-space separated tokens of the array's type.
  const std::string key = key_of(cur_scope, cur_name);
  const size_t reserve = static_cast<size_t>(count < 4096 ? count : 4096);
  std::string token;
  auto bad_item = [&](int i) {
    if (counter_) {
      counter_->refuse_nul_ahead();  // a NUL later on the item's line is the fault to name
      line_no_ = token.empty() && !in ? 0 : counter_->ends() + 1;  // the item's line
    }
    FATAL("Array " << cur_scope << "::" << cur_name << ": item " << i + 1 << " of " << count
                   << " is "
                   << (token.empty() ? std::string("missing") : "\"" + excerpt(token) + "\"")
                   << ", not a number of type " << type << where());
  };
  if (type == "i") {
    std::vector<int>& v = arena().ints.emplace_back();
    v.reserve(reserve);
    for (int i = 0; i < count; ++i) {
      int x;
      token.clear();
      if (!(in >> token) || !parse_int(token, x)) bad_item(i);
      v.push_back(x);
    }
    int_arrays[key] = &v;
  } else if (type == "f") {
    std::vector<float>& v = arena().floats.emplace_back();
    v.reserve(reserve);
    for (int i = 0; i < count; ++i) {
      float x;
      token.clear();
      if (!(in >> token) || !parse_float(token, x)) bad_item(i);
      v.push_back(x);
    }
    float_arrays[key] = &v;
  } else {
    std::vector<std::string>& v = arena().strs.emplace_back();
    v.reserve(reserve);
    std::string item;
    for (int i = 0; i < count; ++i) {
      if (!next_line(in, item)) FATAL("After array items, line is " << where());
      v.push_back(item);
    }
    str_arrays[key] = &v;
  }

  // Closing line. After numbers, the rest of the last item's line must be empty or the closing
  // "}"; otherwise lines of blanks may stand before the line beginning with "}". Anything else
  // (one item too many, a stray word) is fatal: the count and the items disagree.
  bool closed = false;
  line.clear();
  if (type != "s" && count > 0) {
    next_line(in, line);  // the rest of the last item's line
    strip_leading_blanks(line);
    if (!line.empty() && line[0] != '}')
      FATAL("After array items, line is " << excerpt(line) << where());
    closed = !line.empty();
  }
  while (!closed) {
    if (!next_line(in, line)) FATAL("After array items, line is " << where());
    if (is_blank_line(line)) continue;
    strip_leading_blanks(line);
    if (line[0] != '}') FATAL("After array items, line is " << excerpt(line) << where());
    closed = true;
  }
  if (verbose) std::cerr << "out of array read" << std::endl;
  return true;
}

bool options::is_option_line(std::string& line) {
  strip_trailing_blanks(line);
  note_given('v', key_of(cur_scope, cur_name));
  values[key_of(cur_scope, cur_name)] = line;
  if (verbose) std::cerr << "assigning to " << cur_name << " option " << line << std::endl;
  return true;
}

int options::get_int(const std::string& scope, const std::string& name, bool required) const {
  asked_scopes_.insert(scope);
  auto it = values.find(key_of(scope, name));
  if (it != values.end()) {
    read_keys_.insert(it->first);
    int v;
    if (!parse_int(it->second, v))
      FATAL("option " << scope << "::" << name << " = \"" << excerpt(it->second)
                      << "\" is not an integer (or is outside the integer range)");
    return v;
  }
  if (required) missing(scope, name, 207);
  return 0;
}

float options::get_float(const std::string& scope, const std::string& name, bool required) const {
  asked_scopes_.insert(scope);
  auto it = values.find(key_of(scope, name));
  if (it != values.end()) {
    read_keys_.insert(it->first);
    float v;
    if (!parse_float(it->second, v))
      FATAL("option " << scope << "::" << name << " = \"" << excerpt(it->second)
                      << "\" is not a number (or is outside the range of float)");
    return v;
  }
  if (required) missing(scope, name, 219);
  return 0.0f;
}

std::string& options::get_str(const std::string& scope, const std::string& name, bool required) {
  asked_scopes_.insert(scope);
  const std::string key = key_of(scope, name);
  read_keys_.insert(key);
  auto it = values.find(key);
  if (it != values.end()) return it->second;
  if (required) missing(scope, name, 231);
  return values.emplace(key, std::string()).first->second;
}

std::vector<int>* options::get_ints(const std::string& scope, const std::string& name,
                                    bool required) {
  asked_scopes_.insert(scope);
  read_keys_.insert(key_of(scope, name));
  if (auto* v = get_array(int_arrays, key_of(scope, name), required)) return v;
  if (required) missing(scope, name, 239);
  return nullptr;
}

std::vector<float>* options::get_floats(const std::string& scope, const std::string& name,
                                        bool required) {
  asked_scopes_.insert(scope);
  read_keys_.insert(key_of(scope, name));
  if (auto* v = get_array(float_arrays, key_of(scope, name), required)) return v;
  if (required) missing(scope, name, 247);
  return nullptr;
}

std::vector<std::string>* options::get_strs(const std::string& scope, const std::string& name,
                                            bool required) {
  asked_scopes_.insert(scope);
  read_keys_.insert(key_of(scope, name));
  if (auto* v = get_array(str_arrays, key_of(scope, name), required)) return v;
  if (required) missing(scope, name, 256);
  return nullptr;
}

// A required key that is missing. A scope line whose scope no getter asked in and that holds a key
// of that name (a misspelt "[kudu]" for "[Kudu]") is named first, with its file and line: the fatal
// error alone would not say why the key is missing.
void options::missing(const std::string& scope, const std::string& name, int line) const {
  for (const auto& [other, at] : scope_lines_) {
    if (other == scope || asked_scopes_.count(other)) continue;
    const std::string key = key_of(other, name);
    if (values.count(key) || int_arrays.count(key) || float_arrays.count(key) ||
        str_arrays.count(key))
      std::cerr << "warning: options scope " << at << " is not used (misspelt?); it holds "
                << excerpt(name) << ", and " << excerpt(scope) << "::" << excerpt(name)
                << " is required" << std::endl;
  }
  FATAL_AT("options", line, "option does not exists: " << scope << "::" << name);
}

bool options::has(const std::string& scope, const std::string& name) const {
  asked_scopes_.insert(scope);
  read_keys_.insert(key_of(scope, name));
  return values.count(key_of(scope, name)) > 0;
}

std::vector<std::string> options::unread_keys(const std::string& scope) const {
  const std::string prefix = scope + "::";
  std::set<std::string> keys;
  auto collect = [&](const auto& table) {
    for (auto it = table.lower_bound(prefix); it != table.end(); ++it) {
      if (it->first.compare(0, prefix.size(), prefix) != 0) break;
      if (!read_keys_.count(it->first)) keys.insert(it->first);
    }
  };
  collect(values);
  collect(int_arrays);
  collect(float_arrays);
  collect(str_arrays);
  return {keys.begin(), keys.end()};
}

std::vector<std::string> options::unread_scopes() const {
  std::vector<std::string> out;
  for (const auto& [scope, at] : scope_lines_)
    if (!asked_scopes_.count(scope)) out.push_back(at);
  return out;
}
