// Numbers of the parameter tables read as whole whitespace-delimited tokens: "0.25abc", "1.0" for
// an integer or a value out of the type's range is not a number, rather than a number followed by
// the start of the next one.
#pragma once

#include <istream>
#include <sstream>
#include <string>

// Reads the next token of in into v; false when there is no token or it is not entirely a number
// of type T.
template <typename T>
bool read_whole_token(std::istream& in, T& v) {
  std::string tok;
  if (!(in >> tok)) return false;
  std::istringstream s(tok);
  return static_cast<bool>(s >> v) && s.peek() == std::istringstream::traits_type::eof();
}
