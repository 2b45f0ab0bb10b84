// Texts as editors and spreadsheets save them, for the tests of readers: a spreadsheet's "Unicode
// text" is UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kit_testing {

// Code points in UTF-16 (unit 2, with surrogate pairs past U+FFFF) or UTF-32 (unit 4), little- or
// big-endian, without a mark.
inline std::string encoded(std::u32string_view text, int unit, bool big_endian) {
  std::string out;
  const auto put = [&](unsigned v) {
    for (int b = 0; b < unit; ++b)
      out += static_cast<char>(v >> (8 * (big_endian ? unit - 1 - b : b)) & 0xFF);
  };
  for (const char32_t c : text) {
    if (unit == 2 && c > 0xFFFF) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

// ascii in UTF-16 (unit 2) or UTF-32 (unit 4), little- or big-endian, with the mark or without.
inline std::string encoded(std::string_view ascii, int unit, bool big_endian, bool mark) {
  std::u32string text;
  if (mark) text += U'\uFEFF';
  for (const char c : ascii) text += static_cast<unsigned char>(c);
  return encoded(text, unit, big_endian);
}

inline std::string utf16(std::string_view ascii, bool big_endian, bool mark) {
  return encoded(ascii, 2, big_endian, mark);
}

}  // namespace kit_testing
