// Virtual branches of a species tree: each joins a lower (descendant) and an upper (ancestor) node
// of the distance tree, has a dense id and a length. The up/down parsimony books its substitutions
// on the virtual branch above each node of its reduced tree; the two-cluster rate estimator turns
// the lengths into per-branch substitution probabilities.
//
// Table: records "id lower upper length", whitespace-separated; every token belongs to a record.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct TreeVBranches {
  std::map<std::pair<int, int>, int> vbranch_ids;  // (lower, upper) -> id, only as written
  std::vector<float> vbranch_lens;                 // by id; ids no record names have length 0

  // Adds the records of the stream (later records replace earlier ids and lengths) and reports
  // their count on standard error. A record cut short, a field that is not its whole number, an id
  // outside 0..99999999 or a negative length is fatal, naming source and line.
  void read(std::istream& in, const std::string& source);
  // Deriving the branches from a tree is not available; always fatal.
  [[noreturn]] void calc();
};
