// Test helpers beside the options store: tests state their configuration inline as the text of an
// options file and read it here, quietly (no trace of the lines read). Header-only; used by the
// unit tests only.
#pragma once

#include <sstream>
#include <string>

#include "base/options.h"

// Reads the options text into o; the current scope carries over from earlier reads.
inline void read_options_text(options& o, const std::string& text) {
  std::istringstream in(text);
  o.read(in, false);
}

// A fresh store holding the options text.
inline options options_from_text(const std::string& text) {
  options o;
  read_options_text(o, text);
  return o;
}
