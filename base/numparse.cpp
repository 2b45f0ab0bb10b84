// Whole-token number parsing (see numparse.h).
#include "base/numparse.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// True when text is a plain decimal real: [sign] digits [. digits] [(e|E) [sign] digits], with at
// least one digit in the mantissa.
bool is_decimal_real(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

bool parse_long(std::string_view text, long long& out) {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') {
    ++b;
    if (b == e || *b == '-') return false;
  }
  long long v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || ptr != e) return false;
  out = v;
  return true;
}

bool parse_int(std::string_view text, int& out) {
  long long v;
  if (!parse_long(text, v) || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool parse_double(std::string_view text, double& out) {
  if (!is_decimal_real(text)) return false;
  const std::string s(text);
  const double d = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

bool parse_float(std::string_view text, float& out) {
  if (!is_decimal_real(text)) return false;
  // Rounded once, straight to float: a detour through double rounds twice, and a token just above
  // a float halfway point that the double rounds onto the halfway point itself then rounds to even,
  // down ("1.0000000596046448" would read as 1). Tokens from the midpoint between FLT_MAX and
  // 2^128 on round to an infinity and are refused.
  const float f = std::strtof(std::string(text).c_str(), nullptr);
  if (!std::isfinite(f)) return false;
  out = f;
  return true;
}

int prefix_int(const char* text) {
  const long long x = std::strtoll(text, nullptr, 10);
  if (x > INT_MAX) return INT_MAX;
  if (x < INT_MIN) return INT_MIN;
  return static_cast<int>(x);
}
