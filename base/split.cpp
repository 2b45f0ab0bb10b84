// Line splitting and occurrence counting (see split.h).
#include "base/split.h"

#include <istream>

void split_line(std::istream& in, std::vector<std::string>& fields, char sep) {
  fields.clear();
  std::string field;
  bool read_any = false;
  char c;
  while (in.get(c)) {
    read_any = true;
    if (c == '\r') continue;
    if (c == '\n') {
      fields.push_back(field);
      return;
    }
    if (c == sep) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  // Input ended inside a line: the line ends there as if a newline followed.
  if (read_any) fields.push_back(field);
}

int count_match(const std::string& text, const std::string& pattern) {
  int count = 0;
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1))
    ++count;
  return count;
}
