// Virtual branches of a species tree: each joins a lower (descendant) and an upper (ancestor) node
// of the distance tree, has a dense id and a length. The up/down parsimony books its substitutions
// on the virtual branch above each node of its reduced tree; the two-cluster rate estimator turns
// the lengths into per-branch substitution probabilities.
//
// Table: records "id lower upper length", whitespace-separated; text after the last record that
// does not start like a number ends the table.
#pragma once

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

struct TreeVBranches {
  std::map<std::pair<int, int>, int> vbranch_ids;  // (lower, upper) -> id, only as written
  std::vector<float> vbranch_lens;                 // by id; ids no record names have length 0

  // Adds the records of the stream (later records replace earlier ids and lengths) and reports
  // their count on standard error. A negative id or a record cut short is fatal.
  void read(std::istream& in);
  // Deriving the branches from a tree is not available; always fatal.
  [[noreturn]] void calc();
};
