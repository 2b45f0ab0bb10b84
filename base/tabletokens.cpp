// Whitespace-separated table tokens with line numbers and whole-token number parsing.
#include "base/tabletokens.h"

#include <istream>

#include "base/error.h"
#include "base/numparse.h"

namespace {

// Matches the same six characters as the C locale's isspace; CR counts as a blank, so CRLF input
// splits like LF input.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

bool TableTokens::next(std::string& token) {
  token.clear();
  int c;
  // Skips blanks and counts each newline, so line_ always names the line of the next unread
  // character.
  while ((c = in_.get()) != EOF && is_space(c))
    if (c == '\n') ++line_;
  if (c == EOF) return false;
  tok_line_ = line_;
  token.push_back(static_cast<char>(c));
  while ((c = in_.peek()) != EOF && !is_space(c)) token.push_back(static_cast<char>(in_.get()));
  return true;
}

void TableTokens::fail(const std::string& what) const {
  FATAL(table_ << " line " << tok_line_ << ": " << what);
}

int TableTokens::to_int(const std::string& token, const char* field) const {
  int v = 0;
  if (parse_int(token, v)) return v;
  long long wide = 0;
  // A failed int parse is a range error if the token fits a long long, or is only signs and digits
  // with at least one digit: "99999999999" is out of range, "12abc" is not an integer.
  if (parse_long(token, wide) || (token.find_first_not_of("+-0123456789") == std::string::npos &&
                                  token.find_first_of("0123456789") != std::string::npos))
    fail(std::string(field) + " \"" + token + "\" is out of range");
  fail(std::string(field) + " \"" + token + "\" is not an integer");
}

float TableTokens::to_float(const std::string& token, const char* field) const {
  float v = 0;
  if (!parse_float(token, v)) fail(std::string(field) + " \"" + token + "\" is not a number");
  return v;
}

bool TableTokens::first_int(int& value, const char* field) {
  std::string t;
  if (!next(t)) return false;
  const char* p = t.c_str();
  if (*p == '+' || *p == '-') ++p;
  // The token is consumed even when false is returned, so "end" or "-x" ends the table.
  if (*p < '0' || *p > '9') return false;
  value = to_int(t, field);
  return true;
}

std::string TableTokens::need(const char* field) {
  std::string t;
  if (!next(t)) fail(std::string("record cut short, ") + field + " missing");
  return t;
}

int TableTokens::need_int(const char* field) { return to_int(need(field), field); }
float TableTokens::need_float(const char* field) { return to_float(need(field), field); }
std::string TableTokens::need_word(const char* field) { return need(field); }
