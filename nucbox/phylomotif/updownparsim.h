// Up/down Fitch parsimony of motif variants over a species tree, booked as weighted substitutions
// between resolved variants per virtual branch.
//
// predict takes one string per tree node (the motif variant each leaf species carries at one
// aligned site; degenerate letters allowed; empty or with a "-" means no data). The tree is reduced
// to the part the informative leaves span; Fitch state sets go up from the leaves and are refined
// down from the reduced root; then, on every reduced branch, every resolution of the parent's
// degenerate motif meets every resolution of the child's, each pair weighted by the product of
// 1/(set size) over the resolved characters, and is booked on the virtual branch of that reduced
// branch. Calls accumulate into the per-motif tables that the caller reads: the motif index, each
// motif's time (weight x branch length as parent), its weight per virtual branch and its
// transitions per virtual branch (child id 0 collects resolutions cut at max_subst).
//
// The tree must give every internal node two children and a larger id than its descendants.
#pragma once

#include <array>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "nucbox/pattern.h"

struct DistTree;
struct TreeVBranches;

// A motif of at most 12 letters as a fixed 12-byte value, the unused bytes zero.
struct ShortPat {
  std::array<unsigned char, 12> bytes{};

  void init_str(const std::string& s);  // more than 12 letters is fatal
  void reset() { bytes.fill(0); }
  bool operator==(const ShortPat& o) const { return bytes == o.bytes; }
};
// Lexicographic over the 12 bytes: a motif sorts after its proper prefixes, so motifs of several
// lengths share one index.
bool operator<(const ShortPat& a, const ShortPat& b);
// The letters up to the first zero byte.
std::ostream& operator<<(std::ostream& os, const ShortPat& p);

struct MotSubstit {
  ShortPat from_mot;
  ShortPat to_mot;  // for a cut resolution only its resolved prefix, the rest zero
  float weight;
  float len;
};

class UpDownParsimAncest {
 public:
  // vbranch_num is taken from the virtual-branch table; motif ids start at first_mot_id (1 keeps
  // the id 0 of cut transitions apart from every motif).
  UpDownParsimAncest(DistTree& tree, TreeVBranches& vbranches, float min_weight, int max_subst,
                     bool keep_substs, bool no_gaps, bool verbose, int first_mot_id = 1);

  // One site; with reset, mot_time and mot_trans are zeroed first (the motif index stays).
  void predict(const std::vector<std::string>& strings, bool reset);
  // Leaf patterns and void flags; true when at least two leaves are informative.
  bool init(const std::vector<std::string>& strings, bool reset);
  void calc_cur_subtree();
  void go_up(int n);
  void go_down(int n);
  void collect_subst(int n);
  void dive_tran(const DnaSeqDegChar* from, const DnaSeqDegChar* to, const DnaSeqDegChar* from_end,
                 const DnaSeqDegChar* to_end, unsigned char* from_buf, unsigned char* to_buf,
                 int nsub, float w);
  int get_id_by_mot(ShortPat& p);

  DistTree& tree;
  TreeVBranches& vbranches;
  std::map<ShortPat, int> mot_ids;
  int next_mot_id;
  std::vector<ShortPat> mots;
  std::vector<float> mot_time;
  std::vector<std::vector<float>> mot_branch_w;
  std::vector<std::map<int, std::vector<float>>> mot_trans;
  std::vector<MotSubstit> substs;
  std::vector<DnaSeqPattern> pats;
  int reduced_root = -1;
  std::vector<int> reduced_second;
  std::vector<int> reduced_first;
  std::vector<int> reduced_vbranch;
  ShortPat cur_from;
  ShortPat cur_to;
  float cur_len = 0.0f;
  int cur_vbranch = -1;
  float min_weight;
  int max_subst;
  std::vector<bool> is_void;
  bool keep_substs;
  bool no_gaps;
  int vbranch_num;
  bool verbose;

 private:
  std::vector<int> informative_;  // informative leaves below each node, for the reduction
};
