// Position tuples: scored tuples of aligned promoter positions over one group of species, stored
// flat in 4-byte cells (a score cell, then one position cell per species of the group).
//
// The multi-species alignment (malignprob.h) builds one set per subtree and per subtree
// complement and keeps them in its binary cache; the phylogenetic motif EM (phylomotifem.h) walks
// the tuples with PosTupleIter and adds motif scores to their score cells in place. The set knows
// nothing of which tuples exist: its builder grows the cells, and sets pos_first / pos_end (-1 for
// positions it does not fill).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// One cell: a natural-log score or a promoter position, overlaid. A zero cell reads 0 and 0.0.
union ProbPos {
  float prob;
  int pos;
};

class PosTuples {
 public:
  // Width k (stride k + 1); PosTuples(0) is the empty prototype.
  explicit PosTuples(int k);

  int size() const { return stride > 0 ? static_cast<int>(cells.size()) / stride : 0; }
  // Appends one tuple; the number of positions must be stride - 1 (fatal otherwise).
  void add_tuple(std::vector<int> positions, float score);
  // "Tuples, k = " k, then one line per tuple (PosTupleIter::print).
  void print(std::ostream& out);
  // Binary record: stride, then the cells, pos_first and pos_end, each a count and raw int32s.
  void write(std::ostream& out) const;
  // Replaces the set by one record. The record is checked as input (source names the cache):
  // stride >= 1, counts non-negative and not past the end of the stream, cells a multiple of the
  // stride, and every pos_first / pos_end entry -1 or a tuple index; failures are fatal.
  void read(std::istream& in, const std::string& source);

  std::vector<ProbPos> cells;
  int stride;
  std::vector<int> pos_first;
  std::vector<int> pos_end;
};

// A tuple of a set: its first cell and the set's stride.
class PosTupleIter {
 public:
  // Tuple i (unchecked); any negative i gives the end iterator.
  PosTupleIter(PosTuples& t, int i);

  float& prob() const { return cell[0].prob; }
  int& pos(int j) const { return cell[1 + j].pos; }
  PosTupleIter& operator++() {
    cell += stride;
    return *this;
  }
  bool operator==(const PosTupleIter& o) const { return cell == o.cell; }
  bool operator!=(const PosTupleIter& o) const { return cell != o.cell; }
  // The score, then a TAB and each position, then a flushed end of line.
  void print(std::ostream& out) const;

  int stride;
  ProbPos* cell;
};
