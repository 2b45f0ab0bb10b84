// Multiple alignments of promoters and their indel structure over a species tree.
//
// MultiAlign holds one alignment over a fixed, ordered set of named rows, read from a ClustalW text
// (the one alignment per promoter of the regulatory phylogeny) or from one MAF block.
// MultiAlignIndelStruct marks every tree node inside or outside an indel at every column: leaves
// from the alignment rows (leaf n is row n), ancestors by Fitch small parsimony over the states
// gap and base, resolved from the root down. The observations build one per promoter; the network
// and the promoter-base distributions read its flags.
//
// ClustalW layout read (strict): a title line and two more lines, then blocks of sequence lines
// "name<blanks>chunk" (nothing after the chunk) closed by a line that begins with a blank, each
// block followed by one more line.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class SpeciesPhylogeny;

class MultiAlign {
 public:
  explicit MultiAlign(const std::vector<std::string>& names);

  // Maps name i to row i, with an "indexing " line on standard error per name.
  void set_ids(const std::vector<std::string>& names);
  // The whole alignment; false (after "cannot match seq ") at a row name not among the rows.
  bool read_clustalw(std::istream& in);
  // One block; false (after a message on standard error) at a format error.
  bool read_maf(std::istream& in);

  std::map<std::string, int> seq_ids;
  std::vector<bool> has_seq;
  std::vector<std::string> seqs;
};

class MultiAlignIndelStruct {
 public:
  // Computes every flag for the tree and the alignment; neither pointer is read afterwards.
  void init(const SpeciesPhylogeny* tree, const MultiAlign* align);
  // State set of node n at column c (1 gap, 2 base, 3 either), stored in its cell.
  int up(int c, int n);
  // Fixes node n (parent state p, 1 or 2) and its subtree at column c.
  void down(int c, int n, int p);

  // Number of columns (the length of the first node's row; 0 without nodes).
  int num_cols() const { return in_indel.empty() ? 0 : static_cast<int>(in_indel[0].size()); }

  const SpeciesPhylogeny* tree = nullptr;
  const MultiAlign* align = nullptr;
  std::vector<std::vector<int>> in_indel;  // [node][column]: 1 inside an indel, 0 base
};
