// Table local distributions (see ldtable.h): layout, cell reads, the table stream, filling from
// logic nodes and the dispatching index.
#include "pgm/ldtable.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <iterator>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"

// Below 0.001 this uses the first-order approximation log(1 - x) ≈ -x, so 0.0005 gives exactly
// -0.0005; from 0.001 up it computes the log itself, for example 0.1 gives -0.1054.
float log_one_minus(float l1) {
  if (l1 < 0.001f) return -l1;
  return logf(1.0f - l1);
}

// Example: l1 = -0.5 gives log(1 - 0.6065) = -0.9328.
float log_one_minus_exp(float l1) { return logf(1.0f - expf(l1)); }

LDTable::LDTable(BNet<int>& net, BNState<int>& state, int rvid)
    : LocalDist<int>(net, state, rvid), m_inputs_id_factor{}, m_num_inp(0) {
  // The qualified call lays the table out for the parents the variable has at construction.
  LDTable::reinit();
}

LDTable::~LDTable() = default;

void LDTable::reinit() {
  const std::list<int>& parents = m_net.get_parents(m_rvid);
  const int num_parents = static_cast<int>(parents.size());
  if (num_parents > 9) {
    FATAL("Cannot init LDTable with more than " << 10 << " parents, exiting on attempt to add "
                                                << num_parents << " parents to rvid " << m_rvid);
  }
  // The product is kept in a long long so the INT_MAX check sees the true size before any int is
  // stored; for example own cardinality 2 with parents of cardinality 3 and 4 gives factors 2 and
  // 6 and a size of 24.
  long long size = m_out_card;
  int k = 0;
  for (int p : parents) {
    // A parent's factor is the product of the own cardinality and the cardinalities of the parents
    // before it, so the own value varies fastest.
    m_inputs_id_factor[k++] = static_cast<int>(size);
    size *= m_net.get_rvar_card(p);
    if (size > INT_MAX) FATAL("LDTable of rvid " << m_rvid << " would have more than " << INT_MAX << " cells");
  }
  // The tests match this trace line exactly.
  std::cerr << "ini ld table at " << m_rvid << " size " << size << std::endl;
  // resize keeps the cells that already exist and fills only new ones with log(1 / c), which is
  // -0.6931 for c = 2.
  m_val_table.resize(static_cast<size_t>(size), static_cast<float>(std::log(1.0 / m_out_card)));
  m_num_inp = num_parents;
}

long long LDTable::cell_index(const BNState<int>& state) const {
  // The own value has factor 1.
  long long ndx = state[m_rvid];
  int k = 0;
  for (int p : m_net.get_parents(m_rvid)) {
    // Stops at the size of m_inputs_id_factor; reinit already refuses more than 9 parents.
    if (k == 10) break;
    // Example with factors 2 and 6: own 1, parents 2 and 3 give 1 + 4 + 18 = 23.
    ndx += static_cast<long long>(state[p]) * m_inputs_id_factor[k++];
  }
  return ndx;
}

void LDTable::check_layout() const {
  long long size = m_out_card;
  for (int p : m_net.get_parents(m_rvid)) {
    size *= m_net.get_rvar_card(p);
    // Once the product passes INT_MAX it can never equal a table size, so stopping early still
    // ends in the fatal error below.
    if (size > INT_MAX) break;  // no table is that large
  }
  // The parent list can change after reinit; the fill routines write through the stored factors,
  // so the table must match the current parents cell for cell.
  if (size != static_cast<long long>(m_val_table.size())) {
    FATAL("Table of rvid " << m_rvid << " has " << m_val_table.size() << " cells where its parents need "
                           << size << ": it is not laid out for them");
  }
}

void LDTable::cell_outside(long long ndx) const {
  FATAL("Cell " << ndx << " lies outside the table of " << m_val_table.size() << " cells of rvid "
                << m_rvid << " (a value beyond its cardinality)");
}

float LDTable::logp() {
  const long long ndx = cell_index(m_state);
  // Only the final index is range-checked; for example with cardinalities 2 and 3, a parent value
  // of 3 gives 6, which is one past the table.
  if (ndx < 0 || ndx >= static_cast<long long>(m_val_table.size())) cell_outside(ndx);
  return m_val_table[ndx];
}

void LDTable::write(std::ostream& table) {
  // Each cell is written with a leading space and no line end, so an empty table writes nothing.
  for (float v : m_val_table) table << " " << v;
  // The stream state is checked once, after every cell has been written.
  if (!table) FATAL("Writing the table of rvid " << m_rvid << " failed");
}

void LDTable::clear() { m_val_table.clear(); }

void LDTable::set_func(const BNState<int>& state, std::vector<float>& prs) {
  if (static_cast<int>(prs.size()) != m_out_card) {
    FATAL("Tried to set table func with prob vector of size " << prs.size() << " where rvid "
                                                              << m_rvid << " card is "
                                                              << m_out_card);
  }
  // Subtracting the own value gives the start of the parent combination's block, so the own value
  // in state does not matter.
  const long long block = cell_index(state) - state[m_rvid];
  // The whole block of c cells must fit, not just its first cell.
  if (block < 0 || block + m_out_card > static_cast<long long>(m_val_table.size())) cell_outside(block);
  for (int i = 0; i < m_out_card; ++i) m_val_table[block + i] = prs[i];
}

void LDTable::read(std::istream& in, const std::string& source) {
  TableReader table(in, source);
  const size_t n = m_val_table.size();
  for (size_t i = 0; i < n; ++i) {
    // A cell is a natural-log probability: a whole finite number, at most 0.
    std::string text;
    float v = 0;
    const bool there = table.more();
    if (there) text = table.word("a table cell");
    // parse_float failures, as the tests show, cover words, infinities, overflow and trailing
    // text; the negated comparison also rejects positive numbers and NaN.
    if (!there || !parse_float(text, v) || !(v <= 0)) {
      FATAL("parse error reading logic table, i = "
            << i << " max_i " << n << " ("
            << (table.number() > 0 ? table.where() : table.source()) << ": "
            << (there ? "\"" + text + "\" is not a log probability (must be <= 0)"
                      : std::string("the table ends before its last cell"))
            << ")");
    }
    m_val_table[i] = v;
  }
  // Anything left after the last cell is fatal, including a word on a later line.
  if (table.more()) table.fail("the table holds more than its " + std::to_string(n) + " cells");
}

template <class Fill>
void LDTable::enumerate(const std::vector<int>& parents, const std::vector<int>& factors, size_t k,
                        long long block, LocalLogicHNode& hnode, BNState<int>& aux_state,
                        Fill& fill) {
  // Every parent is assigned, so block is the final start of this combination's own-value cells.
  if (k == parents.size()) {
    fill(block, hnode.eval(aux_state));
    return;
  }
  const int card = m_net.get_rvar_card(parents[k]);
  for (int v = 0; v < card; ++v) {
    aux_state.set_rv_state(parents[k], v);
    enumerate(parents, factors, k + 1, block, hnode, aux_state, fill);
    // The block advances after the recursive call, so value v of parents[k] starts at the incoming
    // block plus v * factors[k].
    block += factors[k];
  }
}

void LDTable::cache_from_hnode(LocalLogicHNode& hnode, float prior, BNState<int>& aux_state) {
  // The layout check comes first, because fill writes c cells at each block start.
  check_layout();
  const std::list<int>& plist = m_net.get_parents(m_rvid);
  m_num_inp = static_cast<int>(plist.size());
  const int c = m_out_card;
  const float consistent = log_one_minus(prior);
  // Example with c = 3 and prior 0.1: the node's value gets log 0.9 and each of the other two
  // values gets log 0.05.
  const float inconsistent = logf(prior / static_cast<float>(c - 1));
  const std::vector<int> parents(plist.begin(), plist.end());
  // The factors are taken in the same order as the parents, so each parent advances the block by
  // its own factor.
  const std::vector<int> factors(m_inputs_id_factor, m_inputs_id_factor + parents.size());
  auto fill = [&](long long block, int value) {
    // Within one block only the cell whose own value equals the node's value is consistent.
    for (int v = 0; v < c; ++v) m_val_table[block + v] = v == value ? consistent : inconsistent;
  };
  enumerate(parents, factors, 0, 0, hnode, aux_state, fill);
}

void LDTable::init_to_consistency_table(LDTable& ld) {
  // The flag varies fastest, so each cell j of ld becomes the pair 2j (flag 0) and 2j + 1 (flag
  // 1).
  m_val_table.resize(2 * ld.m_val_table.size());
  m_num_inp = ld.m_num_inp + 1;
  // ld's own variable becomes the first input with factor 2, and each of ld's factors doubles
  // because every cell became a pair.
  m_inputs_id_factor[0] = 2;
  for (int k = 0; k < ld.m_num_inp && k + 1 < 10; ++k)
    m_inputs_id_factor[k + 1] = 2 * ld.m_inputs_id_factor[k];
  for (size_t j = 0; j < ld.m_val_table.size(); ++j) {
    const float v = ld.m_val_table[j];
    // Flag 0 gets the complement: ld's cell -0.5 gives log(1 - e^-0.5) = -0.9328.
    m_val_table[2 * j] = log_one_minus_exp(v);
    m_val_table[2 * j + 1] = v;
  }
}

void LDTable::cache_consist_from_hnode(LocalLogicHNode& hnode, int out_rvid, float prior,
                                       BNState<int>& aux_state) {
  const std::list<int>& plist = m_net.get_parents(m_rvid);
  // An empty parent list is fatal too, since then there is no output variable to score.
  if (plist.empty() || plist.front() != out_rvid) {
    FATAL("First paretn max equal out rvid when init consist from hnode, m_rvid was " << m_rvid);
  }
  if (m_out_card != 2) {
    FATAL("Consistency table of rvid " << m_rvid << " needs a flag of cardinality 2, not "
                                       << m_out_card);
  }
  check_layout();
  m_num_inp = static_cast<int>(plist.size());
  // The output variable is left out of the walk and handled inside fill: its factor is 2, so value
  // u starts at offset 2u.
  const std::vector<int> parents(std::next(plist.begin()), plist.end());
  const std::vector<int> factors(m_inputs_id_factor + 1, m_inputs_id_factor + 1 + parents.size());
  const int c = m_net.get_rvar_card(out_rvid);
  const float consistent = log_one_minus(prior);
  const float inconsistent = logf(prior / static_cast<float>(c - 1));
  auto fill = [&](long long block, int value) {
    for (int u = 0; u < c; ++u) {
      const float e = u == value ? consistent : inconsistent;
      // Offset 2u + 1 is flag 1 with output u, which gets the agreement value; offset 2u is flag 0
      // with the complement of it.
      m_val_table[block + 2 * u + 1] = e;
      m_val_table[block + 2 * u] = log_one_minus_exp(e);
    }
  };
  enumerate(parents, factors, 0, 0, hnode, aux_state, fill);
}

LDTableDispatch::LDTableDispatch(BNet<int>& net, BNStateDispatch<int>& state, int rvid)
    : LDTable(net, state, rvid), m_dispatch(state.get_dispatch()), m_cur_ndx(0) {
  // The base constructor has already run LDTable::reinit, so construction writes the table trace
  // twice around the reinit line.
  LDTableDispatch::reinit();
}

LDTableDispatch::~LDTableDispatch() {
  // Each subscription is removed by the key and slot stored when it was made.
  for (const auto& [key, slot] : m_subs_ids) m_dispatch.unsubscribe(key, slot);
}

void LDTableDispatch::reinit() {
  std::cerr << "call reinit for rvid " << m_rvid << std::endl;
  // One subscription per input: a second reinit must not count changes twice.
  for (const auto& [key, slot] : m_subs_ids) m_dispatch.unsubscribe(key, slot);
  m_subs_ids.clear();
  LDTable::reinit();
  const auto callback = makeFunctor((CBFunctor3<int, int, int>*)0, *this, &LDTableDispatch::on_change_state);
  int k = 0;
  for (int p : m_net.get_parents(m_rvid))
    m_subs_ids.emplace_back(p, m_dispatch.subscribe(p, m_inputs_id_factor[k++], callback));
  // The own variable subscribes with id 1, its factor in the cell index.
  m_subs_ids.emplace_back(m_rvid, m_dispatch.subscribe(m_rvid, 1, callback));
  // Subscriptions report only later changes, so the starting index is computed from the current
  // state.
  m_cur_ndx = cell_index(m_state);
}

void LDTableDispatch::on_change_state(int fact, int fr, int to) {
  // Example: a parent with factor 2 going from 0 to 2 adds 4; setting the same value again adds 0.
  m_cur_ndx += (static_cast<long long>(to) - fr) * fact;
}

float LDTableDispatch::logp() {
  if (m_cur_ndx < 0 || m_cur_ndx >= static_cast<long long>(m_val_table.size())) cell_outside(m_cur_ndx);
  return m_val_table[m_cur_ndx];
}

void LDTableDispatch::clear() {
  LDTable::clear();
  // With an empty table any index is outside it, so logp stays fatal until the table is laid out
  // again.
  m_cur_ndx = 0;
}
