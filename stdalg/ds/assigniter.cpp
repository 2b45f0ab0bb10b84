// Assignment, subset and partition iterators (stdalg/ds/assigniter.h): the walk over the live
// cells of a discrete assignment, the fixed-size subset odometer with its add and remove hooks,
// and the two small combinatorial walks.
#include "stdalg/ds/assigniter.h"

#include <algorithm>
#include <iostream>

#include "base/error.h"

// ---- DsetAssignIter ----------------------------------------------------------------------------

void DsetAssignIter::restart(const DsetAssign* a) {
  assign = a;
  size = (unsigned)a->space->size;
  step = 1 << a->space->bits;
  anti_mask = ~a->active_mask & (size - 1);
  first();
}

void DsetAssignIter::first() {
  cur = 0u - (unsigned)step;  // the first advance lands on 0
  ++*this;
}

void DsetAssignIter::operator++() {
  const ds_bitvec& partial = assign->space->partial;
  for (;;) {
    cur += (unsigned)step;
    if (cur >= size) return;
    // cur with its base field set to 1 and every free or hidden field all ones: partial exactly
    // when an occupied further slot is open in cur, i.e. a marginal cell.
    if (partial.get_ind((int)((cur | anti_mask) + 1))) continue;
    if (cur & anti_mask) continue;  // a free or hidden slot has a value
    if (assign->cell_count(cur) == 0) continue;
    return;
  }
}

void DsetAssignIter::dump_state(std::ostream& os) {
  assign->space->print_multiid(os, (int)cur);
  os << ": ";
  for (int i = 0; i < assign->base_card; ++i) os << assign->cell_count(cur + 1 + i) << " ";
}

void DsetAssignIterHide::restart(const DsetAssign* a) {
  assign = a;
  size = (unsigned)a->space->size;
  step = 1 << a->space->bits;
  anti_mask = ~a->active_mask & (size - 1);
  for (int h : hidden) {
    std::cerr << "checking for hide " << h << "\n";
    for (size_t s = 0; s < a->slot_var.size(); ++s) {
      std::cerr << "ith var is " << a->slot_var[s] << "\n";
      if (a->slot_var[s] == h) {
        std::cerr << "add to anti mask " << anti_mask;
        anti_mask |= a->space->masks[s];
        std::cerr << " " << anti_mask << "\n";
      }
    }
  }
  first();
}

// ---- IdDSetIter --------------------------------------------------------------------------------

IdDSetIter::IdDSetIter(int k, const ds_bitvec* mask, const std::set<int>* forced_ids,
                       const std::set<int>* lead_ids, bool defer)
    : set_size(k), valid(false), mask_bits(0) {
  if (k < 0) FATAL("IdDSetIter with negative subset size " << k);
  pos.assign(k, 0);
  limits.assign(k, 0);
  if (!defer && mask != nullptr) restart(mask, forced_ids, lead_ids);
}

void IdDSetIter::restart(const ds_bitvec* mask, const std::set<int>* forced_ids,
                         const std::set<int>* lead_ids) {
  static const std::set<int> none;
  const std::set<int>& forced = forced_ids ? *forced_ids : none;
  const std::set<int>& lead = lead_ids ? *lead_ids : none;
  const int k = set_size;
  const unsigned need = (unsigned)forced.size() + (lead.empty() ? 0u : 1u);
  if ((unsigned)k < need) {
    valid = false;
    return;
  }
  cands.clear();
  mask_bits = *mask;
  for (int id : forced) {
    cands.push_back(id);
    mask_bits.clr_ind(id);
  }
  for (int id : lead) {
    cands.push_back(id);
    mask_bits.clr_ind(id);
  }
  for (ds_bitvec_iter it(mask_bits); it.valid; ++it) cands.push_back((int)it);
  const int n = (int)cands.size();
  const int f = (int)forced.size();
  for (int j = 0; j < f; ++j) {
    pos[j] = j;
    limits[j] = j + 1;
  }
  int j = f;
  if (!lead.empty()) {
    // The lead position tries two entries: the first lead id, then the entry after it.
    limits[f] = std::min(f + 2, n - k + f + 1);
    j = f + 1;
  }
  for (; j < k; ++j) limits[j] = n - k + j + 1;
  first();
}

void IdDSetIter::first() {
  if ((int)cands.size() < set_size) {
    valid = false;
    return;
  }
  valid = true;
  for (int j = 0; j < set_size; ++j) {
    pos[j] = j;
    on_add_to_set(j, cands[j]);
  }
}

void IdDSetIter::operator++() {
  valid = forward(set_size - 1);
}

bool IdDSetIter::forward(int j) {
  if (j < 0) return false;
  on_remove_from_set(j, cands[pos[j]]);
  ++pos[j];
  if (pos[j] >= limits[j]) {
    if (!forward(j - 1)) return false;  // position j stays removed
    pos[j] = pos[j - 1] + 1;
  }
  on_add_to_set(j, cands[pos[j]]);
  return true;
}

void IdDSetIter::get_cur_set(std::vector<int>& out) {
  out.clear();
  if (!valid) return;
  for (int j = 0; j < set_size; ++j) out.push_back(cands[pos[j]]);
}

void IdDSetIter::on_remove_from_set(int, int) {}
void IdDSetIter::on_add_to_set(int, int) {}

// ---- subset_iter -------------------------------------------------------------------------------

void subset_iter::first(int n_, int k_, const std::vector<int>* excluded, int nexcluded) {
  if (n_ == 0) {
    valid = false;
    return;
  }
  n = n_;
  valid = true;
  allowed.assign(n, 0);
  index_of.assign(n, 0);
  k = k_;
  nallowed = 0;
  if (k == 0) {
    cur_size = 0;
    return;
  }
  cur.assign(k, 0);
  // allowed[] first counts the exclusions of each value, then is compacted in place: the write
  // index nallowed never passes the value v being read.
  if (excluded)
    for (int i = 0; i < nexcluded; ++i) ++allowed[(*excluded)[i]];
  for (int v = 0; v < n; ++v) {
    if (allowed[v] == 0) {
      index_of[v] = nallowed;
      allowed[nallowed++] = v;
    } else {
      index_of[v] = -1;
    }
  }
  if (k >= nallowed) {
    std::fill(cur.begin(), cur.end(), 0);
    cur_size = nallowed;
  } else {
    cur_size = k;
  }
  for (int i = 0; i < cur_size; ++i) cur[i] = allowed[i];
}

void subset_iter::operator++() {
  int i = k - 1;
  while (i >= 0 && !(cur[i] < nallowed - 1)) --i;  // the stored value is compared
  if (i < 0) {
    valid = false;
    return;
  }
  int t = index_of[cur[i]];
  cur[i] = allowed[t + 1];
  cur_size = i + 1;
  int idx = t + 2;
  for (int j = i + 1; j < k; ++j, ++idx) {
    if (idx < nallowed) {
      cur[j] = allowed[idx];
      cur_size = j + 1;
    } else {
      cur[j] = nallowed;  // filler that no later step selects
    }
  }
}

// ---- comb_part_iter ----------------------------------------------------------------------------

void comb_part_iter::first(int n, int k_) {
  if (n < k_) {
    valid = false;
    return;
  }
  std::cerr << "combpart first with n " << n << " k " << k_ << "\n";
  valid = true;
  total = n - k_;
  k = k_;
  if (k != 0) {
    parts.assign(k, 0);
    cum.assign(k, 0);
    parts[k - 1] = total;
  }
}

void comb_part_iter::operator++() {
  if (k < 2) {
    valid = false;
    return;
  }
  for (int i = k - 2; i >= 0; --i) {
    if (cum[i] != total) {
      ++parts[i];
      ++cum[i];
      for (int j = i + 1; j <= k - 2; ++j) cum[j] = cum[j - 1];
      parts[k - 1] = total - cum[k - 2];
      return;
    }
    parts[i] = 0;
  }
  valid = false;
  std::cerr << "CPIter invalid now\n";
}
