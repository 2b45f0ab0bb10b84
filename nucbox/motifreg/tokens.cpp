// Token reading for the activity and affinity tables (see tokens.h).
#include "nucbox/motifreg/tokens.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "base/error.h"

// Clears tok, then skips white space (counting each newline into line_) and gathers the following
// non-space characters; the white space that ends a token is pushed back, so a newline right after
// a token is still counted by the next call.
bool MotifRegTokens::next(std::string& tok) {
  tok.clear();
  int c;
  while ((c = in_.get()) != EOF) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
      if (!tok.empty()) {
        // Without the unget a token followed directly by "\n" would swallow that newline, and
        // every later token would report a line one too low.
        in_.unget();
        return true;
      }
      if (c == '\n') ++line_;
      continue;
    }
    // The line is taken at the token's first character, which is the line named in every fatal
    // message.
    if (tok.empty()) tok_line_ = line_;
    tok.push_back((char)c);
  }
  // A last token not followed by white space still counts: "7" at the very end of the input
  // returns true.
  return !tok.empty();
}

int MotifRegTokens::to_int(const std::string& tok, const char* field) const {
  int v = 0;
  const char* b = tok.data();
  const char* e = b + tok.size();
  // from_chars takes no leading "+" or white space, and p != e rejects trailing text, so "+5" and
  // "12x" are both reported as not an integer.
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec == std::errc::result_out_of_range)
    FATAL(name_ << " line " << tok_line_ << ": " << field << " \"" << tok << "\" is out of range");
  if (ec != std::errc() || p != e)
    FATAL(name_ << " line " << tok_line_ << ": " << field << " \"" << tok << "\" is not an integer");
  return v;
}

float MotifRegTokens::to_float(const std::string& tok, const char* field) const {
  // strtof sets errno only on failure, so a value left over from earlier calls would otherwise be
  // read as a range error.
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(tok.c_str(), &end);
  if (tok.empty() || end != tok.c_str() + tok.size())
    FATAL(name_ << " line " << tok_line_ << ": " << field << " \"" << tok << "\" is not a number");
  // ERANGE also comes on underflow, where the result is tiny; the magnitude test lets "1e-50"
  // through and stops only overflow such as "1e50".
  if (errno == ERANGE && (v > 1.0f || v < -1.0f))
    FATAL(name_ << " line " << tok_line_ << ": " << field << " \"" << tok << "\" is out of range");
  return v;
}

int MotifRegTokens::need_int(const char* field) {
  std::string tok;
  // next found no token and left tok_line_ alone, so the message names the line of the last token
  // read.
  if (!next(tok)) FATAL(name_ << " line " << tok_line_ << ": record cut short, " << field << " missing");
  return to_int(tok, field);
}

float MotifRegTokens::need_float(const char* field) {
  std::string tok;
  if (!next(tok)) FATAL(name_ << " line " << tok_line_ << ": record cut short, " << field << " missing");
  return to_float(tok, field);
}
