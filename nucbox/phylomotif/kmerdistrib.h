// Background log probabilities of short words (k-mers, "*" at wildcard positions), read from a
// text table of records "word w1 .. wc": the word's probability is the sum of its c weights. The
// conserved-site scan looks words up in `log_probs` directly to score how surprising a site is.
#pragma once

#include <iosfwd>
#include <map>
#include <string>

struct KMerDistrib {
  std::map<std::string, float> log_probs;  // word -> natural log of its probability (float)

  // Adds the records of the stream (`columns` weights after each word; source names it in
  // messages); a later record of a word replaces its value. The table is not cleared first. A
  // record cut short, or a weight that is not a whole finite number >= 0, is fatal, naming the
  // line. With columns <= 0 every token is a word with the value log 0 (-inf).
  void read(std::istream& in, const std::string& source, int columns);
};
