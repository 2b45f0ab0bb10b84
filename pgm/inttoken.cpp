// Whole-token integers (see inttoken.h).
#include "pgm/inttoken.h"

#include <cctype>
#include <charconv>
#include <istream>

IntToken read_int_token(std::istream& in, int& v, std::string& text) {
  text.clear();
  in >> std::ws;
  // The first character alone decides between none, which leaves the field unread, and reading the
  // whole field.
  const int first = in.peek();
  if (first == std::char_traits<char>::eof()) return IntToken::none;
  if (!std::isdigit(first) && first != '-' && first != '+') return IntToken::none;
  // The whole field is consumed even when it turns out bad, so text holds all of it.
  while (in.peek() != std::char_traits<char>::eof() && !std::isspace(in.peek()))
    text.push_back(static_cast<char>(in.get()));
  const char* b = text.data();
  const char* e = b + text.size();
  if (text[0] == '+') ++b;  // stream extraction accepts a plus sign; from_chars does not
  // Rejects "+-5", which from_chars would otherwise take as −5 once the plus is skipped.
  if (b != e && *b == '-' && text[0] == '+') return IntToken::bad;
  auto [p, ec] = std::from_chars(b, e, v);
  // b != e rejects a lone "+". A value beyond int range makes from_chars report an error, and
  // trailing characters leave p short of e.
  return ec == std::errc() && p == e && b != e ? IntToken::ok : IntToken::bad;
}
