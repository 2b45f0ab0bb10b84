// Test helper of the Bayesian networks: captures what the classes trace on standard error.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Redirects std::cerr's buffer into a string while alive (the classes trace unconditionally).
class CerrCapture {
 public:
  CerrCapture() : old_(std::cerr.rdbuf(sink_.rdbuf())) {}
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;

  std::string text() const { return sink_.str(); }
  void clear() { sink_.str(""); }

 private:
  std::ostringstream sink_;
  std::streambuf* old_;
};
