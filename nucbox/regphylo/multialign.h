// Multiple alignments of promoters and their indel structure over a species tree.
//
// MultiAlign holds one alignment over a fixed, ordered set of named rows, read from a ClustalW text
// (the one alignment per promoter of the regulatory phylogeny) or from one MAF block.
// MultiAlignIndelStruct marks every tree node inside or outside an indel at every column: leaves
// from the alignment rows (leaf n is row n), ancestors by Fitch small parsimony over the states
// gap and base, resolved from the root down. The observations build one per promoter; the network
// and the promoter-base distributions read its flags.
//
// ClustalW layout read: a title line, then blocks of sequence lines "name<blanks>chunk" (nothing
// after the chunk), each closed by a line that begins with a blank; empty lines anywhere. "\r\n"
// reads as "\n". Both readers take the name of the file they read for their messages.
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
  // The whole alignment. A row name not among the rows is reported once ("cannot match seq ",
  // the name, the file and line), its lines are skipped and the result is false; the rows of
  // known names are read in full. Fatal: an empty file or one without sequence lines, a sequence
  // line that is not a name and one chunk, present rows of unequal length.
  bool read_clustalw(std::istream& in, const std::string& source);
  // One block: an "a" line, then "s" lines (s, source name, start, size, strand, source size,
  // text) up to an empty line or the end of input; the stream is left after that empty line, so
  // a caller reads a file of several blocks by calling again. False (after a message on standard
  // error naming the file and line) when the block does not start with an "a" line, has more "s"
  // lines than rows, or holds a line of another type. Fatal: an "s" line of other fields or
  // numbers, a strand other than + or -, a text whose length differs from the block's first, a
  // line that starts with a "\r" not followed by its line end (CR-only line ends).
  // Line numbers in messages count from where the call starts reading.
  bool read_maf(std::istream& in, const std::string& source);
  // A row's name (its row number when no name maps to it).
  std::string seq_name(int row) const;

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
