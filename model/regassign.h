// Regulator assignment iterator: walks the candidate regulator sets of one size for a variable
// and keeps a discrete assignment in step with the current set, each member described by its
// in-state value bit vectors from a one-hot discrete data set. A caller holding an assignment
// score can so score every candidate set while the assignment changes by one removal and one
// insertion per changed member. A library entry point of the gene-network layer.
#pragma once

#include <set>
#include <vector>

#include "stdalg/ds/assigniter.h"

class DsetAssign;
class StateDataSetBV;

// The member at subset position i sits in regulator slot i + 1 of the assignment (slot 0 is the
// base variable), as long as nobody else changes the assignment's regulator slots.
class RegAssignDSetIter : private IdDSetIter {
 public:
  // Subsets of size k of the candidates: plus (in every subset), minus (at least one of them in
  // every subset when not empty), then the other members of mask. With start other than -1 the
  // assignment holds the first subset on return; with -1 the iterator waits for restart.
  RegAssignDSetIter(DsetAssign& assign, StateDataSetBV& dset, int k, int start,
                    const ds_bitvec* mask, const std::set<int>* plus, const std::set<int>* minus);

  // New candidates; when plus and minus do not fit in k the iterator becomes invalid and the
  // assignment keeps its variables. Otherwise the assignment is emptied and holds the first
  // subset. mask must not be null.
  void restart(const ds_bitvec* mask, const std::set<int>* plus, const std::set<int>* minus);
  // Empties the assignment (base variable included) and installs the first subset.
  void first() override;
  // Moves to the next subset; after the last one the assignment holds no member.
  void operator++() override;
  void on_remove_from_set(int position, int id) override;
  void on_add_to_set(int position, int id) override;
  // bv becomes the current subset (empty when invalid); it must cover every candidate id.
  void get_cur_set_bv(ds_bitvec& bv);

  using IdDSetIter::get_cur_set;
  using IdDSetIter::valid;

  DsetAssign& m_assign;
  StateDataSetBV& m_dset;
  std::vector<const ds_bitvec*> m_val_bvs;  // one member's value bit vectors
  bool m_verbose;
};
