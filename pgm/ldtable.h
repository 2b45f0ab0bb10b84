// Table local distributions.
//
// LDTable holds one natural-log probability per combination of the variable's own value and its
// parents' values: the own value varies fastest, then the parents in parent-list order (at most 9).
// Cells are set directly, per parent combination, from a table stream, or from a logic tree with an
// error probability; consistency tables score a two-valued flag that states whether a variable
// agrees with a tree. LDTableDispatch subscribes to a dispatching state and moves its cell index
// with every change of the variable or a parent, so that logp is one table read: the inner loops of
// exact and Gibbs inference change one variable at a time.
//
// Table stream: one number per cell in cell order, whitespace separated, no header.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "pgm/localdist.h"
#include "pgm/logicnode.h"

// -l1 when l1 is below 0.001, else log(1 - l1): log of the complement of a small probability.
float log_one_minus(float l1);
// log(1 - exp(l1)): log of the complement of a probability given as a log.
float log_one_minus_exp(float l1);

class LDTable : public LocalDist<int> {
 public:
  // Lays the table out for the variable's current parents, every cell log(1 / cardinality).
  LDTable(BNet<int>& net, BNState<int>& state, int rvid);
  ~LDTable() override;

  // Factors for the current parent list (more than 9 parents is fatal); new cells uniform, old
  // cells kept.
  void reinit() override;
  // The cell of the current values in m_state; a cell outside the table is fatal.
  float logp() override;
  // " value" per cell in the stream's float format, nothing else; a failed stream is fatal.
  void write(std::ostream& table) override;
  // Empties the table.
  virtual void clear();
  // Copies prs (one value per own value) into the block of the parent values found in state.
  virtual void set_func(const BNState<int>& state, std::vector<float>& prs);
  // Reads the cells in order, every one a whole number at most 0, from a stream that holds exactly
  // the table; source names it in messages. A bad cell, a stream that ends before the last cell or
  // holds more are fatal, naming file and line.
  virtual void read(std::istream& table, const std::string& source);

  void set_table(const std::vector<float>& t) { m_val_table = t; }
  const std::vector<float>& get_table() const { return m_val_table; }

  // Every cell from a logic node: own value = node value with probability 1 - prior, each other
  // value prior / (c - 1). aux_state is the scratch state whose parents are enumerated.
  void cache_from_hnode(LocalLogicHNode& hnode, float prior, BNState<int>& aux_state);
  // This (a two-valued flag over ld's variable and ld's parents) gets flag 1 with ld's probability.
  void init_to_consistency_table(LDTable& ld);
  // This (a two-valued flag whose first parent is out_rvid) scores the agreement of out_rvid with
  // the node's value: agreement with probability 1 - prior.
  void cache_consist_from_hnode(LocalLogicHNode& hnode, int out_rvid, float prior,
                                BNState<int>& aux_state);

  int m_inputs_id_factor[10];
  int m_num_inp;
  std::vector<float> m_val_table;

 protected:
  // Own value plus each parent's value times its factor, read from state.
  long long cell_index(const BNState<int>& state) const;
  [[noreturn]] void cell_outside(long long ndx) const;
  // Fatal unless the table has the cells of the current parent list (filling writes every cell).
  void check_layout() const;

 private:
  // Depth-first walk over the parents' assignments in aux_state (parents[k] advances the block
  // start by factors[k]); at each complete assignment calls fill(block start, node value).
  template <class Fill>
  void enumerate(const std::vector<int>& parents, const std::vector<int>& factors, size_t k,
                 long long block, LocalLogicHNode& hnode, BNState<int>& aux_state, Fill& fill);
};

class LDTableDispatch : public LDTable {
 public:
  // The table over state, with the cell index of the state's current values.
  LDTableDispatch(BNet<int>& net, BNStateDispatch<int>& state, int rvid);
  // Removes every subscription; the dispatching state must outlive the table.
  ~LDTableDispatch() override;

  // Drops earlier subscriptions, lays the table out, subscribes to each parent (its factor as the
  // subscriber id) and to the variable itself (id 1) and recomputes the index.
  void reinit() override;
  // The cell at the current index; an index outside the table is fatal.
  float logp() override;
  void clear() override;

  // A change of a subscribed variable from fr to to, reported before the state stores it.
  void on_change_state(int fact, int fr, int to);

  EventDispatch2Param<int, int, int>& m_dispatch;
  long long m_cur_ndx;
  std::vector<std::pair<int, int> > m_subs_ids;  // (event key, slot) of every subscription
};
