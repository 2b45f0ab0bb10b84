// Whitespace-separated table tokens with line numbers and whole-token number parsing.
#include "nucbox/phylomotif/tabtokens.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <istream>

#include "base/error.h"

bool TableTokens::next(std::string& token) {
  token.clear();
  int c;
  // Leading blanks are skipped and each newline passed bumps line_, so a token's line is that of
  // its first character.
  while ((c = in_.get()) != EOF) {
    if (c == '\n') {
      ++line_;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
      break;
    }
  }
  if (c == EOF) return false;
  tok_line_ = line_;
  token.push_back(static_cast<char>(c));
  // peek leaves the delimiter in the stream, so a newline that ends a token is counted by the next
  // call.
  while ((c = in_.peek()) != EOF) {
    if (c == '\n' || c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') break;
    token.push_back(static_cast<char>(in_.get()));
  }
  return true;
}

bool TableTokens::parse_int(const std::string& token, int& value) {
  const char* b = token.data();
  const char* e = b + token.size();
  // from_chars takes no '+' sign, so one is stripped. b != e then refuses a lone "+", ptr == e
  // refuses "12abc", and out-of-range values set ec.
  if (b != e && *b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, e, value);
  return ec == std::errc() && ptr == e && b != e;
}

bool TableTokens::parse_float(const std::string& token, float& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // errno is cleared first so that ERANGE can only come from this call; strtof reads a prefix, so
  // end must reach the token's end.
  value = std::strtof(token.c_str(), &end);
  return end == token.c_str() + token.size() && errno != ERANGE;
}

void TableTokens::fail(const std::string& what) const {
  FATAL(table_ << " line " << tok_line_ << ": " << what);
}

bool TableTokens::first_int(int& value, const char* field) {
  std::string t;
  if (!next(t)) return false;
  if (parse_int(t, value)) return true;
  const char* p = t.c_str();
  // A token that starts like a number (optional sign, then a digit) but fails to parse is fatal.
  // Anything else, such as "-" or a word, ends the table, and that token is consumed.
  if (*p == '+' || *p == '-') ++p;
  if (*p >= '0' && *p <= '9') fail("\"" + t + "\" is not an integer " + field);
  return false;
}

int TableTokens::need_int(const char* field) {
  std::string t;
  if (!next(t)) fail(std::string("record cut short, no ") + field);
  int v;
  // fail does not return, so v is never read unset.
  if (!parse_int(t, v)) fail("\"" + t + "\" is not an integer " + field);
  return v;
}

float TableTokens::need_float(const char* field) {
  std::string t;
  if (!next(t)) fail(std::string("record cut short, no ") + field);
  float v;
  if (!parse_float(t, v)) fail("\"" + t + "\" is not a number " + field);
  return v;
}

std::string TableTokens::need_word(const char* field) {
  std::string t;
  if (!next(t)) fail(std::string("record cut short, no ") + field);
  return t;
}
