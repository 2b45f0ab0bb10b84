// Line-by-line table reading with whole-token number parsing.
#include "analysis/expbic/tabread.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

#include "base/error.h"

bool TableLines::next() {
  std::string line;
  while (std::getline(in_, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    fields.clear();
    std::istringstream ss(line);
    std::string tok;
    while (ss >> tok) fields.push_back(tok);
    if (!fields.empty()) return true;
  }
  return false;
}

int TableLines::int_field(std::size_t i, const char* what) const {
  const std::string& t = fields[i];
  int v = 0;
  const char* end = t.data() + t.size();
  auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (ec != std::errc() || ptr != end)
    fail(std::string(what) + " \"" + t + "\" is not an integer");
  return v;
}

float TableLines::float_field(std::size_t i, const char* what) const {
  const std::string& t = fields[i];
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(v))
    fail(std::string(what) + " \"" + t + "\" is not a finite number");
  return v;
}

void TableLines::fail(const std::string& text) const {
  FATAL(name_ << " line " << line_no << ": " << text);
}
