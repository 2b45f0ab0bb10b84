// Multi-dimensional id spaces and discrete assignments.
//
// A discrete assignment groups the samples of a discrete data set by the joint values of one base
// variable (the variable being explained) and up to nslots - 1 further variables (its candidate
// regulators). Every combination of values is one cell, numbered by a MultiDimIdSpace: each variable
// slot is a fixed-width bit field of the id, field value 0 meaning "any value" and f >= 1 meaning
// value index f - 1. A cell with some fields 0 is the marginal over those variables. The scores of
// stdalg/alg/assignscore.h read the cell counts through the iterators of stdalg/ds/assigniter.h; the
// local network searches insert and remove candidate variables and re-score after each change.
#pragma once

#include <iosfwd>
#include <vector>

#include "stdalg/ds/bitvec.h"

// Ids whose dimension d occupies bits d*bits .. (d+1)*bits - 1 (dimension 0 lowest). A plain value.
class MultiDimIdSpace {
 public:
  // Fatal when ndims * bits exceeds 30 (the size must be a positive 32-bit int). Writes
  // "id space is <size>" on the error stream.
  MultiDimIdSpace(unsigned bits, unsigned ndims);

  // The fields of id, lowest first, each followed by a blank.
  void print_multiid(std::ostream& os, int id) const;
  int ndims() const { return (int)masks.size(); }

  unsigned bits;
  int size;                          // 1 << (ndims * bits)
  std::vector<unsigned> masks;       // field of dimension d
  std::vector<unsigned> anti_masks;  // complement of masks[d]
  ds_bitvec partial;                 // bit id set when some field of id is 0
};

// Five field values packed into an id of a space.
struct DValueSet {
  const MultiDimIdSpace* space;
  int values[5];
  // Sum of values[d] << (d * bits); neither masked nor checked (fields beyond bit 31 are dropped).
  int get_multi_id() const;
};

class DsetAssign {
 public:
  // Cells over space (not owned; it must outlive the assignment) for nsamples samples; cell 0
  // holds every sample. Fatal when nslots is not in 1 .. space->ndims().
  DsetAssign(const MultiDimIdSpace* space, int base_card, int nslots, int nsamples, bool debug);
  // An empty assignment, to be assigned another before use; says so on the error stream.
  DsetAssign();
  DsetAssign(const DsetAssign& o);
  DsetAssign& operator=(const DsetAssign& o);
  ~DsetAssign();

  // vals[j]: the samples in which the variable takes value index j (null: none).
  // Puts var in the base slot 0, replacing the base variable held there.
  void insert_base_var(int var, std::vector<const ds_bitvec*>& vals);
  // Puts var in the lowest free further slot; fatal when every further slot is taken.
  void insert_var(int var, std::vector<const ds_bitvec*>& vals);
  // Rebuilds the cells of one slot from vals; slot_var and nvars are the callers' business.
  void insert_var_at(int var, std::vector<const ds_bitvec*>& vals, int slot);
  // Empties a slot (the base slot too) and returns the variable it held; fatal when free.
  int remove_i_var(int slot);
  void remove_base_var();
  // Empties the lowest further slot holding var; fatal when none does.
  void remove_var(int var);
  void clear();

  // Number of samples of cell id (0 for a null cell).
  int cell_count(unsigned id) const {
    const ds_bitvec* c = cells[id];
    return c ? (int)c->on_bits() : 0;
  }

  const MultiDimIdSpace* space;
  int nslots;
  int base_card;
  int nsamples;
  ds_bitvec work;                // scratch of the inserts
  std::vector<ds_bitvec*> cells; // owned; null = no samples
  std::vector<int> slot_var;     // variable per slot, -1 = free
  unsigned active_mask;          // OR of the masks of occupied slots
  int nvars;                     // occupied slots, base included
  bool debug;                    // trace every operation on the error stream

 private:
  void free_cells();
};
