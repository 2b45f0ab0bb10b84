// Whole-token conversion and range checks of table fields.
#include "analysis/xspecies/rowreader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/error.h"

// Reads a table as a stream of whitespace-separated tokens. next_row takes each row's first token
// ahead of time, so the end of input there ends the table quietly, and it counts rows from 1.
// token hands back that stashed token once and otherwise reads a fresh one, failing if input runs
// out mid-row. integer accepts only a token that from_chars consumes whole, with a value in the
// inclusive range lo..hi. real_double needs strtod to consume the whole token and fails on an
// ERANGE result of magnitude above 1, so underflow passes.
bool RowReader::next_row() {
  have_first_ = false;
  if (!(in_ >> first_)) return false;
  ++row_;
  have_first_ = true;
  return true;
}

void RowReader::fail(const std::string& text) const {
  FATAL(table_ << " row " << row_ << ": " << text);
}

std::string RowReader::token(const char* what) {
  if (have_first_) {
    have_first_ = false;
    return first_;
  }
  std::string tok;
  if (!(in_ >> tok)) fail(std::string("cut short before its ") + what);
  return tok;
}

std::string RowReader::word(const char* what) { return token(what); }

long long RowReader::integer(const char* what, long long lo, long long hi) {
  const std::string tok = token(what);
  long long v = 0;
  const char* end = tok.data() + tok.size();
  auto [ptr, ec] = std::from_chars(tok.data(), end, v);
  if (ec != std::errc() || ptr != end)
    fail(std::string(what) + " \"" + tok + "\" is not an integer");
  if (v < lo || v > hi)
    fail(std::string(what) + " " + tok + " outside " + std::to_string(lo) + ".." +
         std::to_string(hi));
  return v;
}

double RowReader::real_double(const char* what) {
  const std::string tok = token(what);
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(tok.c_str(), &end);
  if (end != tok.c_str() + tok.size()) fail(std::string(what) + " \"" + tok + "\" is not a number");
  // An underflow reads as the tiny value strtod gives; an overflow is out of range.
  if (errno == ERANGE && std::fabs(v) > 1.0) fail(std::string(what) + " " + tok + " is out of range");
  return v;
}

float RowReader::real(const char* what) { return (float)real_double(what); }
