// The options store: the options-file reader and the typed getters (see options.h).
//
// Fatal texts carry fixed source lines ("options(58)", "options(207)" ...) that scripts match.
// Arrays read from files live in a process-wide arena: stores and their copies hold plain pointers
// into it, a later array under the same key only replaces the pointer, and every array stays valid
// until the process ends, also after the store that read it is gone.
#include "base/options.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <limits>

#include "base/error.h"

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

// Leading white space skipped, longest decimal prefix, 0 when there is none; clamped to int.
int text_to_int(const std::string& s) {
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Decimal floating-point prefix narrowed to float by rounding to nearest. Only from the midpoint
// between FLT_MAX and 2^128 on does the rounding give an infinity: the 8-digit text of the largest
// float, 3.4028235e38, lies above FLT_MAX and must still read back as FLT_MAX.
float text_to_float(const std::string& s) {
  constexpr double kRoundsToInfinity = 0x1.ffffffp+127;  // 2^128 - 2^103
  double d = std::strtod(s.c_str(), nullptr);
  if (d >= kRoundsToInfinity) return std::numeric_limits<float>::infinity();
  if (d <= -kRoundsToInfinity) return -std::numeric_limits<float>::infinity();
  if (d > FLT_MAX) return FLT_MAX;
  if (d < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(d);
}

void strip_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// One line of the file; a CR before the newline (CRLF files) is not part of the line.
bool next_line(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  strip_cr(line);
  return true;
}

void strip_leading_blanks(std::string& s) {
  size_t p = s.find_first_not_of(' ');
  s.erase(0, p == std::string::npos ? s.size() : p);
}

void strip_trailing_blanks(std::string& s) {
  size_t p = s.find_last_not_of(' ');
  s.erase(p == std::string::npos ? 0 : p + 1);
}

// Shared by the three array getters. An entry holding only the null placeholder of an earlier
// optional miss counts as missing.
template <class T>
T* get_array(std::map<std::string, T*>& table, const std::string& key, const std::string& scope,
             const std::string& name, bool required, int line) {
  auto it = table.find(key);
  if (it != table.end() && it->second) return it->second;
  if (required) FATAL_AT("options", line, "option does not exists: " << scope << "::" << name);
  if (it == table.end()) table.emplace(key, nullptr);
  return nullptr;
}

}  // namespace

options::options() : verbose(true) {}

void options::read(std::istream& in, bool verbose_flag) {
  verbose = verbose_flag;
  std::string line;
  while (next_line(in, line)) {
    if (line.empty()) continue;
    if (verbose) std::cerr << "new line is %%" << line << "%%" << std::endl;
    if (is_comment_line(line)) continue;
    if (is_scope_line(line)) continue;
    cur_line_ = line;
    if (!get_option_name(line)) FATAL_AT("options", kParseLine, "problem parsing line " << cur_line_);
    if (is_array_line(line, in)) continue;
    is_option_line(line);
  }
}

bool options::is_comment_line(std::string& line) { return !line.empty() && line[0] == '#'; }

bool options::is_scope_line(std::string& line) {
  if (line.empty() || line[0] != '[') return false;
  size_t close = line.find(']');
  cur_scope = close == std::string::npos ? line.substr(1) : line.substr(1, close - 1);
  if (verbose) std::cerr << "new scope " << cur_scope << std::endl;
  return true;
}

bool options::get_option_name(std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string name = line.substr(0, eq);
  strip_trailing_blanks(name);
  size_t blank = name.find(' ');
  if (blank != std::string::npos) {
    std::cerr << "bad option name (with space) -" << name << "- pos is " << blank << std::endl;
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
  // Header: "{", blanks, type token, one blank, blanks, count token, anything.
  std::string rest = line.substr(1);
  strip_leading_blanks(rest);
  size_t blank = rest.find(' ');
  // A type token that runs to the end of the line leaves the count unstated: reject it.
  if (blank == std::string::npos) FATAL_AT("options", kParseLine, "problem parsing line " << cur_line_);
  std::string type = rest.substr(0, blank);
  rest.erase(0, blank + 1);
  strip_leading_blanks(rest);
  std::string count_token = rest.substr(0, rest.find(' '));
  if (verbose) {
    std::cerr << "array " << cur_name << " type " << type << " size " << count_token << std::endl;
  }
  if (type != "i" && type != "f" && type != "s") {
    FATAL("Bad array type " << type << " for name " << cur_name);
  }
  const int count = text_to_int(count_token);
  if (count < 0) FATAL_AT("options", kParseLine, "problem parsing line " << cur_line_);

  // Items are read one by one rather than into a vector of count zeros, so a huge count in a short
  // file costs nothing: the read fails early and the closing-line check below reports it.
  const std::string key = key_of(cur_scope, cur_name);
  const size_t reserve = static_cast<size_t>(count < 4096 ? count : 4096);
  if (type == "i") {
    std::vector<int>& v = arena().ints.emplace_back();
    v.reserve(reserve);
    int x;
    for (int i = 0; i < count && in >> x; ++i) v.push_back(x);
    int_arrays[key] = &v;
  } else if (type == "f") {
    std::vector<float>& v = arena().floats.emplace_back();
    v.reserve(reserve);
    float x;
    for (int i = 0; i < count && in >> x; ++i) v.push_back(x);
    float_arrays[key] = &v;
  } else {
    std::vector<std::string>& v = arena().strs.emplace_back();
    v.reserve(reserve);
    std::string item;
    for (int i = 0; i < count && next_line(in, item); ++i) v.push_back(item);
    str_arrays[key] = &v;
  }

  // Closing line. After numbers the first line read is normally the rest of the last item's line,
  // so one more line may be needed; a failed item read fails both reads.
  bool closed = next_line(in, line) && !line.empty() && line[0] == '}';
  if (!closed && count != 0) closed = next_line(in, line) && !line.empty() && line[0] == '}';
  if (!closed) FATAL("After array items, line is " << line);
  if (verbose) std::cerr << "out of array read" << std::endl;
  return true;
}

bool options::is_option_line(std::string& line) {
  strip_trailing_blanks(line);
  values[key_of(cur_scope, cur_name)] = line;
  if (verbose) std::cerr << "assigning to " << cur_name << " option " << line << std::endl;
  return true;
}

int options::get_int(const std::string& scope, const std::string& name, bool required) const {
  auto it = values.find(key_of(scope, name));
  if (it != values.end()) return text_to_int(it->second);
  if (required) FATAL_AT("options", 207, "option does not exists: " << scope << "::" << name);
  return 0;
}

float options::get_float(const std::string& scope, const std::string& name, bool required) const {
  auto it = values.find(key_of(scope, name));
  if (it != values.end()) return text_to_float(it->second);
  if (required) FATAL_AT("options", 219, "option does not exists: " << scope << "::" << name);
  return 0.0f;
}

std::string& options::get_str(const std::string& scope, const std::string& name, bool required) {
  const std::string key = key_of(scope, name);
  auto it = values.find(key);
  if (it != values.end()) return it->second;
  if (required) FATAL_AT("options", 231, "option does not exists: " << scope << "::" << name);
  return values.emplace(key, std::string()).first->second;
}

std::vector<int>* options::get_ints(const std::string& scope, const std::string& name,
                                    bool required) {
  return get_array(int_arrays, key_of(scope, name), scope, name, required, 239);
}

std::vector<float>* options::get_floats(const std::string& scope, const std::string& name,
                                        bool required) {
  return get_array(float_arrays, key_of(scope, name), scope, name, required, 247);
}

std::vector<std::string>* options::get_strs(const std::string& scope, const std::string& name,
                                            bool required) {
  return get_array(str_arrays, key_of(scope, name), scope, name, required, 256);
}

bool options::has(const std::string& scope, const std::string& name) const {
  return values.count(key_of(scope, name)) > 0;
}
