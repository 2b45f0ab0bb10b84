// Substitution matrix over symbol codes: entry a * R + b for codes a and b, R = m_max_symbol_id.
//
// Read from a stream it holds probabilities P(b | a), every complete row summing to 1 within 0.01;
// built from the options store ("Matrix", "MaxSymbolID") it holds whatever numbers are given, for
// example integer scores for the pairwise aligner. The profile alignment parameters take the log
// of every entry.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class options;

class SymbSubstMat {
 public:
  // "Matrix" (float list) and "MaxSymbolID" (int) of the scope, both required, taken unchecked.
  SymbSubstMat(options& opt, const std::string& scope);
  // An empty matrix with rows of r entries, to be read from a stream.
  explicit SymbSubstMat(int max_symbol_id) : m_max_symbol_id(max_symbol_id) {}

  // Replaces the entries with the numbers of the stream (any whitespace between them), every one a
  // probability; source names the stream in messages. Every row must sum strictly between 0.99 and
  // 1.01 (fatal "bad sum "). A token that is not a probability, an empty stream and a last row cut
  // short are fatal, naming file and line.
  void read(std::istream& in, const std::string& source);

  std::vector<float> m_mat;
  int m_max_symbol_id = 0;
};
