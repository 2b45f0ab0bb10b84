// Iterators over the combinations that the local searches walk.
//
// - DsetAssignIter: the live cells of a discrete assignment (stdalg/ds/dsetassign.h) that a score
//   reads: one per fully specified combination of the further variables with at least one sample;
//   each visited id has base field 0, so cells id + 1, id + 2, ... split it by the base value.
//   DsetAssignIterHide leaves chosen variables open (marginalised).
// - IdDSetIter: every subset of a fixed size of candidate ids, with forced ids that every subset
//   holds and lead ids offered first; every change is reported through two hooks, so a derived
//   class can mirror the subset (graph in-edges, regulators of an assignment) and re-score.
// - subset_iter: subsets of 0 .. n-1 with some values excluded; comb_part_iter: the ways to spread
//   an amount over k parts. Library facilities without a user in the toolkit itself.
#pragma once

#include <iosfwd>
#include <set>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/dsetassign.h"

class DsetAssignIter {
 public:
  DsetAssignIter() : assign(nullptr), cur(0), size(0), step(1), anti_mask(0) {}
  virtual ~DsetAssignIter() = default;

  // Walks a from its first visited cell; the base variable must be in slot 0.
  virtual void restart(const DsetAssign* a);
  void first();
  void operator++();
  // The current id's fields, ": ", then the count of each base value, each followed by a blank.
  void dump_state(std::ostream& os);

  const DsetAssign* assign;
  unsigned cur;        // current cell; the walk has ended when cur >= size
  unsigned size;       // the id space's size
  int step;            // 1 << bits: ids tried all have base field 0
  unsigned anti_mask;  // bits that must be 0 in a visited id (free and hidden slots)
};

class DsetAssignIterHide : public DsetAssignIter {
 public:
  // As DsetAssignIter, with the slots of the variables in `hidden` left open. Writes its checks
  // on the error stream at every restart.
  void restart(const DsetAssign* a) override;
  std::set<int> hidden;
};

class IdDSetIter {
 public:
  // k ids per subset, drawn from mask; forced ids are in every subset; lead ids come first. With
  // defer false and a mask, restarts at once (both sets must then be given).
  IdDSetIter(int k, const ds_bitvec* mask, const std::set<int>* forced_ids,
             const std::set<int>* lead_ids, bool defer);
  virtual ~IdDSetIter() = default;

  void restart(const ds_bitvec* mask, const std::set<int>* forced_ids,
               const std::set<int>* lead_ids);
  virtual void first();
  virtual void operator++();
  // Odometer step of position j (and of the positions left of it when j runs out).
  bool forward(int j);
  // The current subset: forced ids first, then the others in candidate order.
  void get_cur_set(std::vector<int>& out);
  // Hooks: id leaves / enters the subset at position j.
  virtual void on_remove_from_set(int j, int id);
  virtual void on_add_to_set(int j, int id);

  int set_size;
  bool valid;
  std::vector<int> cands;   // forced ids, lead ids, then the other mask members
  std::vector<int> pos;     // member j is cands[pos[j]]
  std::vector<int> limits;  // exclusive bound of pos[j]
  ds_bitvec mask_bits;
};

class subset_iter {
 public:
  // Subsets of k values out of 0 .. n-1 minus the nexcluded values of excluded (may be null).
  void first(int n, int k, const std::vector<int>* excluded, int nexcluded);
  void operator++();

  int n = 0;
  std::vector<int> cur;  // the subset is cur[0 .. cur_size - 1]
  int cur_size = 0;
  int k = 0;
  std::vector<int> allowed;   // first nallowed entries: allowed values, increasing
  int nallowed = 0;
  std::vector<int> index_of;  // index in allowed, -1 when excluded
  bool valid = false;
};

class comb_part_iter {
 public:
  // Spreads n - k over k parts of 0 or more (the ordered splits of n into k positive parts).
  void first(int n, int k);
  void operator++();

  int total = 0;
  int k = 0;
  std::vector<int> parts;
  std::vector<int> cum;  // cum[j] = parts[0] + ... + parts[j], j <= k - 2
  bool valid = false;
};
