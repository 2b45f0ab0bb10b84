// Whole-token integers of the whitespace-separated streams of the Bayesian networks (node
// streams, logic node streams, builder attribute streams). A stream's records end at the first
// field that does not begin like a number; a field that begins like one must be a whole int:
// "12abc" or a value beyond the int range is an error for the caller to report, never a quiet end
// that drops the records after it.
#pragma once

#include <iosfwd>
#include <string>

enum class IntToken {
  ok,    // a whole int, stored in v
  none,  // end of input, or the next field does not begin like a number (left unread)
  bad,   // a field that begins like a number but is not a whole int (text holds it)
};

// Skips white space, then reads one field (up to white space) as a decimal int, an optional sign
// included.
IntToken read_int_token(std::istream& in, int& v, std::string& text);
