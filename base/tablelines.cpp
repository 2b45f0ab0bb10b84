// Line-by-line table reading with record positions (see tablelines.h).
#include "base/tablelines.h"

#include <istream>

#include "base/error.h"
#include "base/numparse.h"

TableLines::TableLines(std::istream& in, std::string source) : in_(in), source_(std::move(source)) {}

bool TableLines::next() {
  while (std::getline(in_, line_)) {
    // Every line read is counted, blank ones too, so `where()` names the physical 1-based line
    // even after skipped lines.
    ++number_;
    // Only one "\r" right before the newline is removed, so CRLF files read like LF files.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (line_.find_first_not_of(" \t") != std::string::npos) return true;
  }
  // At end of input the line is emptied, so `words()` then returns nothing.
  line_.clear();
  return false;
}

std::string TableLines::where() const { return source_ + " line " + std::to_string(number_); }

std::vector<std::string> TableLines::words() const {
  std::vector<std::string> out;
  size_t p = line_.find_first_not_of(" \t");
  while (p != std::string::npos) {
    size_t e = line_.find_first_of(" \t", p);
    out.push_back(line_.substr(p, e == std::string::npos ? std::string::npos : e - p));
    p = e == std::string::npos ? e : line_.find_first_not_of(" \t", e);
  }
  return out;
}

std::vector<std::string> TableLines::tab_fields() const {
  // Starts with one empty field, so an empty line gives {""} and "\tf" gives {"", "f"}.
  std::vector<std::string> out(1);
  for (char c : line_) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back().push_back(c);
  }
  return out;
}

int TableLines::to_int(const std::string& text, const char* what) const {
  int v;
  if (!parse_int(text, v)) FATAL(where() << ": \"" << text << "\" is not " << what);
  return v;
}

float TableLines::to_float(const std::string& text, const char* what) const {
  float v;
  if (!parse_float(text, v)) FATAL(where() << ": \"" << text << "\" is not " << what);
  return v;
}
