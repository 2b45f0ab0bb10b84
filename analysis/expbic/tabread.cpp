// Line-by-line table reading with whole-token number parsing.
#include "analysis/expbic/tabread.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

#include "base/error.h"

bool BicTableLines::next() {
  std::string line;
  while (std::getline(in_, line)) {
    // Every physical line is counted, blank ones too, so an error cites the line as it stands in
    // the file.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fields.clear();
    std::istringstream ss(line);
    std::string tok;
    while (ss >> tok) fields.push_back(tok);
    // A line of only whitespace gives no field and is skipped.
    if (!fields.empty()) return true;
  }
  return false;
}

int BicTableLines::int_field(std::size_t i, const char* what) const {
  const std::string& t = fields[i];
  int v = 0;
  const char* end = t.data() + t.size();
  // from_chars accepts no leading space or '+'; a value outside int range sets ec, and a trailing
  // rest such as "12x" leaves ptr short of end.
  auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (ec != std::errc() || ptr != end)
    fail(std::string(what) + " \"" + t + "\" is not an integer");
  return v;
}

float BicTableLines::float_field(std::size_t i, const char* what) const {
  const std::string& t = fields[i];
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  // isfinite rejects "inf", "nan" and values that overflow float, which strtof returns as
  // infinity.
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v))
    fail(std::string(what) + " \"" + t + "\" is not a finite number");
  return v;
}

void BicTableLines::fail(const std::string& text) const {
  FATAL(name_ << " line " << line_no << ": " << text);
}

bool TableFields::fill() {
  std::string line;
  // Reads lines until one has an unread field; blank lines are skipped, so rows need not follow
  // line boundaries, and line_no is the line of the current field.
  while (pos_ >= pending_.size()) {
    if (!std::getline(in_, line)) return false;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pending_.clear();
    pos_ = 0;
    std::istringstream ss(line);
    std::string tok;
    while (ss >> tok) pending_.push_back(tok);
  }
  return true;
}

bool TableFields::more() { return fill(); }

std::string TableFields::next_word(const char* what) {
  // Once fill() succeeds, pos_ < pending_.size(), so the index is in range.
  if (!fill()) fail(std::string("row cut short: no ") + what);
  return pending_[pos_++];
}

int TableFields::next_int(const char* what) {
  const std::string t = next_word(what);
  int v = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (ec != std::errc() || ptr != end)
    fail(std::string(what) + " \"" + t + "\" is not an integer");
  return v;
}

float TableFields::next_float(const char* what) {
  const std::string t = next_word(what);
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  // No empty check is needed, because tokens read by >> are never empty.
  if (end != t.c_str() + t.size() || !std::isfinite(v))
    fail(std::string(what) + " \"" + t + "\" is not a finite number");
  return v;
}

void TableFields::fail(const std::string& text) const {
  FATAL(name_ << " line " << line_no << ": " << text);
}
