// The one-hot discrete data set of the gene-network layer.
//
// StateDataSetBV holds, for every variable and experiment, one discrete state 0..c-1 (c the
// cardinality), stored one-hot: one bit vector of experiments per variable and value, so that the
// local topology scores and the regulator assignment iterator combine regulator values with
// bitwise operations instead of reading states one by one. A data set is steady-state (one state
// per pair) or input/output (an in state and an out state per pair; the s state is the in state).
// Filled by the knock-out samplers through set_max_eid and the setters, or read from an experiment
// key table and a table of per-value weights.
#pragma once

#include <iosfwd>
#include <vector>

#include "model/dataset.h"

class ds_bitvec;

class StateDataSetBV : public StateDataSetBase {
 public:
  // A data set of no experiments over the universe's variables with card values each. Every
  // variable holds a (still empty) value-0 bit vector, so set_max_eid gives every variable value
  // 0 in the experiments it adds.
  StateDataSetBV(VarUniverse* univ, int card);
  ~StateDataSetBV() override;

  float get_var_s_state(int e, int vid) const override { return get_var_in_state(e, vid); }
  void set_var_s_state(int e, int vid, float new_val) override {
    set_var_in_state(e, vid, new_val);
  }
  float get_var_in_state(int e, int vid) const override;
  void set_var_in_state(int e, int vid, float new_val) override;
  float get_var_out_state(int e, int vid) const override;
  void set_var_out_state(int e, int vid, float new_val) override;
  bool is_dataset_io() const override { return m_is_io; }
  // False for an experiment without a perturbation set.
  bool is_perturbed(int e, int vid) const override;
  void read(std::istream& key, std::istream& values) override { read(key, values, 1.0f); }
  // Key records "eid word word int int series" (rest of line skipped); value records
  // "vid eid unused m w0 .. w(m-1)" choose the last value whose weight reaches threshold.
  virtual void read(std::istream& key, std::istream& values, float threshold);
  // The same, the sources naming the tables in messages (their file names). Key and value
  // records are one a line; a line that is not a record is fatal.
  void read(std::istream& key, const std::string& key_source, std::istream& values,
            const std::string& values_source, float threshold);

  // Sets the experiment count and the kind; existing bit vectors are resized, new experiments
  // take value 0 wherever a value-0 bit vector exists.
  void set_max_eid(int max_eid, bool is_io);
  // True when the in table is one-hot; every fault is reported on standard error.
  bool verify();

  int m_card;
  std::vector<ds_bitvec*> m_map;        // in table: entry v*c + k, experiments with v in value k
  std::vector<ds_bitvec*> m_out_map;    // out table, same layout
  bool m_is_io = false;
  std::vector<ds_bitvec*> m_perturbed;  // per experiment, perturbed variables; not owned

 private:
  int get_state(const std::vector<ds_bitvec*>& table, int e, int vid, int line) const;
  void set_state(std::vector<ds_bitvec*>& table, int e, int vid, float new_val, int line);
  void check_vid(int vid) const;
};
