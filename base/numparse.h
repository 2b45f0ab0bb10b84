// Whole-token number parsing shared by every reader of the toolkit.
//
// A number is the whole token: "12abc", "1e3" for an integer, "abc" and "" are not numbers. The
// parse functions say whether the token was a number of the target type and in its range; callers
// report a failure with the file, line and key they know. `prefix_int` keeps the lenient reading
// (leading number, clamped) for the few inputs whose format documents it, such as the environment
// levels of the error and trace modes.
#pragma once

#include <string_view>

// Decimal integer with an optional sign, nothing before or after it, within int.
bool parse_int(std::string_view text, int& out);
// The same within long long.
bool parse_long(std::string_view text, long long& out);
// Decimal real number (optional sign, digits with an optional point, optional exponent), nothing
// before or after it; rounded to the nearest float directly from its digits (never through a
// double, which would round twice). "nan", "inf", hexadecimal forms and values that round to an
// infinity are refused. The 8-digit text of the largest float, which lies just above it, reads back
// as the largest float.
bool parse_float(std::string_view text, float& out);
// The same, kept in double.
bool parse_double(std::string_view text, double& out);
// Leading white space skipped, the longest decimal prefix (a sign allowed), 0 when there is none,
// clamped to the range of int.
int prefix_int(const char* text);
