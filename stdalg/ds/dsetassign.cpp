// Multi-dimensional id spaces and discrete assignments (stdalg/ds/dsetassign.h): construction of
// the id space with its table of partial ids, packed value sets, and the cell bookkeeping of an
// assignment as variables enter and leave its slots.
#include "stdalg/ds/dsetassign.h"

#include <cstdint>
#include <iostream>

#include "base/error.h"

// ---- MultiDimIdSpace ---------------------------------------------------------------------------

MultiDimIdSpace::MultiDimIdSpace(unsigned bits_, unsigned ndims_) : bits(bits_), size(0) {
  // Cells and the partial table have one entry per id: the id must stay a positive 32-bit int.
  if ((uint64_t)bits_ * (uint64_t)ndims_ > 30)
    FATAL("Id space of " << ndims_ << " dimensions of " << bits_
                         << " bits does not fit in 30 bits");
  // With bits 2 and ndims 3 the size is 1 << 6, which is 64 ids; the check above keeps the shift
  // at 30 or below.
  size = 1 << (ndims_ * bits_);
  // The lowest bits bits set: with bits 2 the field is 3, giving masks 0x3, 0xC and 0x30.
  const unsigned field = (1u << bits) - 1;
  masks.resize(ndims_);
  anti_masks.resize(ndims_);
  for (unsigned d = 0; d < ndims_; ++d) {
    masks[d] = field << (d * bits);
    anti_masks[d] = ~masks[d];
  }
  partial = ds_bitvec(size);
  partial.set(false);
  // Each id is then marked when any field is 0. With bits 2 and two dimensions, id 4 (fields 0 and
  // 1) and id 0 are partial, while id 5 (fields 1 and 1) is not; the first zero field found
  // settles it.
  for (int id = 0; id < size; ++id)
    for (unsigned m : masks)
      if ((m & (unsigned)id) == 0) {
        partial.set_ind(id);
        break;
      }
  std::cerr << "id space is " << size << "\n";
}

// Repeated division by the radix yields the fields lowest first. With bits 2, id 6 prints "2 1 ".
void MultiDimIdSpace::print_multiid(std::ostream& os, int id) const {
  const int radix = 1 << bits;
  for (size_t d = 0; d < masks.size(); ++d) {
    os << id % radix << " ";
    id /= radix;
  }
}

// All five values are summed whatever ndims is, and a shift of 32 or more is skipped. With bits 2
// and values {1, 2, 0, 0, 0} the id is 1 + (2 << 2), which is 9.
int DValueSet::get_multi_id() const {
  uint32_t id = 0;
  for (int d = 0; d < 5; ++d) {
    unsigned shift = (unsigned)d * space->bits;
    if (shift < 32) id += (uint32_t)values[d] << shift;
  }
  return (int)id;
}

// ---- DsetAssign ------------------------------------------------------------------------------

DsetAssign::DsetAssign(const MultiDimIdSpace* space_, int base_card_, int nslots_, int nsamples_,
                       bool debug_)
    : space(space_),
      nslots(nslots_),
      base_card(base_card_),
      nsamples(nsamples_),
      work(nsamples_),
      cells(space_->size, nullptr),
      active_mask(0),
      nvars(0),
      debug(debug_) {
  if (nslots_ < 1 || nslots_ > space_->ndims())
    FATAL("DsetAssign with " << nslots_ << " slots on an id space of " << space_->ndims()
                             << " dimensions");
  // Every slot starts free and active_mask starts at 0.
  slot_var.assign(nslots, -1);
  // Id 0 has every field 0, the marginal over no variables, so it holds every sample and is the
  // parent from which inserts derive all other cells.
  cells[0] = new ds_bitvec(nsamples);
  cells[0]->set(true);
}

DsetAssign::DsetAssign()
    : space(nullptr), nslots(0), base_card(0), nsamples(0), work(0), active_mask(0), nvars(0),
      debug(false) {
  std::cerr << "DsetAssign default construction\n";
}

DsetAssign::DsetAssign(const DsetAssign& o)
    : space(o.space),
      nslots(o.nslots),
      base_card(o.base_card),
      nsamples(o.nsamples),
      work(o.work),
      cells(o.cells.size(), nullptr),
      slot_var(o.slot_var),
      active_mask(o.active_mask),
      nvars(o.nvars),
      debug(o.debug) {
  // Each non-null cell is duplicated, so the copy owns its own vectors and the two destructors
  // never free the same one.
  for (size_t i = 0; i < o.cells.size(); ++i)
    if (o.cells[i]) cells[i] = new ds_bitvec(*o.cells[i]);
}

DsetAssign& DsetAssign::operator=(const DsetAssign& o) {
  if (this == &o) return *this;
  space = o.space;
  nslots = o.nslots;
  base_card = o.base_card;
  nsamples = o.nsamples;
  work = o.work;
  slot_var = o.slot_var;
  active_mask = o.active_mask;
  nvars = o.nvars;
  debug = o.debug;
  const size_t n = o.cells.size();
  // Cells beyond the source's count are freed before the resize drops their pointers.
  for (size_t i = n; i < cells.size(); ++i) delete cells[i];
  cells.resize(n, nullptr);
  // Reuse the vectors this assignment already has; allocate only where it has none.
  for (size_t i = 0; i < n; ++i) {
    // A null source cell frees ours, so null keeps meaning no samples.
    if (!o.cells[i]) {
      delete cells[i];
      cells[i] = nullptr;
    } else if (cells[i]) {
      *cells[i] = *o.cells[i];
    } else {
      cells[i] = new ds_bitvec(*o.cells[i]);
    }
  }
  return *this;
}

DsetAssign::~DsetAssign() {
  free_cells();
}

void DsetAssign::free_cells() {
  for (ds_bitvec* c : cells) delete c;
  cells.clear();
}

void DsetAssign::insert_base_var(int var, std::vector<const ds_bitvec*>& vals) {
  // Removing the old base first clears its mask bits and count, so nvars counts the base once.
  if (slot_var[0] != -1) remove_base_var();
  ++nvars;
  slot_var[0] = var;
  insert_var_at(var, vals, 0);
}

void DsetAssign::insert_var(int var, std::vector<const ds_bitvec*>& vals) {
  int s = 1;
  while (s < nslots && slot_var[s] != -1) ++s;
  if (s >= nslots)
    FATAL("DsetAssign: no free slot for var " << var << ", all " << nslots - 1
                                              << " further slots are taken");
  ++nvars;
  slot_var[s] = var;
  if (debug) std::cerr << "DAssign, select i " << s << "\n";
  insert_var_at(var, vals, s);
}

void DsetAssign::insert_var_at(int, std::vector<const ds_bitvec*>& vals, int slot) {
  const unsigned m = space->masks[slot];
  const unsigned shift = (unsigned)slot * space->bits;
  if (debug) {
    std::cerr << "DAssign, index mask " << m << "\n";
    std::cerr << "DAssign, index antu mask " << ~m << "\n";
  }
  active_mask |= m;
  const unsigned anti = ~active_mask;
  if (debug) std::cerr << "DAssign, active mask " << active_mask << " anti " << anti << "\n";
  // One pass over the ids that use occupied slots only. The parent src (this slot left open) is
  // smaller than u and has this field 0, so it is final before u reads it.
  const unsigned size = (unsigned)space->size;
  // Each id u whose fields lie in occupied slots and whose field f in this slot is nonzero becomes
  // its parent (the same id with this field 0) intersected with vals[f - 1]. With bits 2, slot 1
  // and u 6, f is 1, src is 2 and cell 6 becomes cell 2 ∩ vals[0].
  for (unsigned u = 0; u < size; ++u) {
    if (u & anti) continue;
    if (debug) std::cerr << "DAssign i " << u << "\n";
    const unsigned f = (u & m) >> shift;
    // Ids with this field 0 are the marginals over this variable and keep their cells.
    if (f == 0) continue;
    const unsigned src = u & ~m;
    if (debug) std::cerr << "DAssign from " << src << " add " << f - 1 << "\n";
    // A value index beyond vals counts as a value with no samples.
    const ds_bitvec* val = f - 1 < vals.size() ? vals[f - 1] : nullptr;
    if (val && cells[src]) {
      if (debug) std::cerr << "DAssign both active\n";
      if (cells[u]) {
        cells[u]->copy(*cells[src]);
        cells[u]->andeq(*val);
      } else {
        // A missing cell is built in work and allocated only when the intersection is non-empty,
        // so empty cells stay null.
        work.copy(*cells[src]);
        work.andeq(*val);
        unsigned on = work.on_bits();
        if (on == 0) {
          if (debug) std::cerr << "DAssign empty inter\n";
        } else {
          if (debug) std::cerr << "DAssign tmp on_bits " << on << "\n";
          cells[u] = new ds_bitvec(work);
        }
      }
    } else if (cells[u]) {
      // An existing cell is emptied rather than freed; cell_count reads 0 either way.
      cells[u]->set(false);
    }
  }
}

// Only the mask, slot and count change. The cells are left untouched: ids with a nonzero field
// here keep their old cells until a later insert into this slot rewrites them.
int DsetAssign::remove_i_var(int slot) {
  if (slot_var[slot] == -1) FATAL("Try to remove_i_var i=" << slot << " with no var there");
  const unsigned m = space->masks[slot];
  if (debug)
    std::cerr << "DAssign, active mask " << active_mask << " var " << slot_var[slot] << " to rem "
              << m << "\n";
  active_mask &= ~m;
  if (debug) std::cerr << "DAssign, mask now " << active_mask << "\n";
  --nvars;
  int var = slot_var[slot];
  slot_var[slot] = -1;
  return var;
}

// Does the work of remove_i_var on slot 0, but without the free-slot check or a return value.
void DsetAssign::remove_base_var() {
  slot_var[0] = -1;
  active_mask &= ~space->masks[0];
  --nvars;
  if (debug) std::cerr << "DAssign, rem base var \n";
}

void DsetAssign::remove_var(int var) {
  // Starting at 1 means the base variable is never matched, even when it equals var.
  int s = 1;
  while (s < nslots && slot_var[s] != var) ++s;
  if (s >= nslots) FATAL("Try removing non existing var, id " << var);
  const unsigned m = space->masks[s];
  if (debug) std::cerr << "DAssign, active mask " << active_mask << " to rem " << m << "\n";
  active_mask &= ~m;
  if (debug) std::cerr << "DAssign, mask now " << active_mask << "\n";
  --nvars;
  slot_var[s] = -1;
}

void DsetAssign::clear() {
  // Every occupied slot, the base included, is emptied, and active_mask returns to 0. The cells
  // keep whatever they last held.
  for (int s = 0; s < nslots; ++s)
    if (slot_var[s] >= 0) remove_i_var(s);
}
