// Regulator assignment iterator: the subset hooks mirrored on a discrete assignment.
#include "model/regassign.h"

#include <iostream>

#include "base/error.h"
#include "model/datasetbv.h"
#include "stdalg/ds/dsetassign.h"

RegAssignDSetIter::RegAssignDSetIter(DsetAssign& assign, StateDataSetBV& dset, int k, int start,
                                     const ds_bitvec* mask, const std::set<int>* plus,
                                     const std::set<int>* minus)
    : IdDSetIter(k, mask, plus, minus, true),
      m_assign(assign),
      m_dset(dset),
      m_val_bvs(dset.m_card, nullptr),
      m_verbose(false) {
  // With a start other than -1 the constructor restarts at once, so the assignment holds the first
  // subset on return. With -1 the base iterator stays invalid until restart is called.
  if (start != -1) {
    std::cerr << "RADSI call restart in consructor" << "\n";
    restart(mask, plus, minus);
  }
}

void RegAssignDSetIter::restart(const ds_bitvec* mask, const std::set<int>* plus,
                                const std::set<int>* minus) {
  // A null mask is rejected before the base iterator sees it.
  if (!mask) FATAL("Regulator iterator restarted without a candidate mask");
  IdDSetIter::restart(mask, plus, minus);
}

void RegAssignDSetIter::first() {
  if (m_verbose) std::cerr << "RADSI first m_assign size " << m_assign.nvars << "\n";
  // Clearing must come before IdDSetIter::first, because first installs the first subset through
  // on_add_to_set. It also removes a base variable inserted earlier.
  m_assign.clear();
  IdDSetIter::first();
}

void RegAssignDSetIter::operator++() { IdDSetIter::operator++(); }

void RegAssignDSetIter::on_add_to_set(int, int id) {
  const int c = m_dset.m_card;
  // Member id owns entries id*c to id*c + c - 1 of m_map. For example, with c = 3, id 4 needs a
  // map of at least 15 entries.
  if (id < 0 || (id + 1) * c > (int)m_dset.m_map.size())
    FATAL("Candidate regulator " << id << " is no variable of the data set");
  for (int j = 0; j < c; ++j) m_val_bvs[j] = m_dset.m_map[id * c + j];
  m_assign.insert_var(id, m_val_bvs);
}

void RegAssignDSetIter::on_remove_from_set(int, int id) { m_assign.remove_var(id); }

void RegAssignDSetIter::get_cur_set_bv(ds_bitvec& bv) {
  bv.set(false);
  // An invalid iterator leaves bv all clear.
  if (!valid) return;
  for (int j = 0; j < set_size; ++j) {
    const int id = cands[pos[j]];
    if (id >= bv.size) FATAL("Regulator " << id << " beyond the " << bv.size << " bits given");
    bv.set_ind(id);
  }
}
