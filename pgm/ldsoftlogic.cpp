// Soft-logic local distributions (see ldsoftlogic.h).
#include "pgm/ldsoftlogic.h"

#include <algorithm>
#include <cmath>

#include "base/error.h"
#include "pgm/ldtable.h"

LDSoftLogic::LDSoftLogic(BNet<int>& net, BNState<int>& state, int rvid)
    : LocalDist<int>(net, state, rvid),
      m_root(nullptr),
      m_prior_table(static_cast<size_t>(m_out_card) * m_out_card, 0.0f) {
  // The qualified call runs this class's own reinit, which does nothing; the c x c table is
  // already sized and zeroed by the initializer list, and m_root stays null until set_root.
  LDSoftLogic::reinit();
}

LDSoftLogic::~LDSoftLogic() = default;

void LDSoftLogic::set_uniform_prior(float true_prob) {
  // Written as a negated less-than so that 1, anything above 1 and NaN all fail, since every
  // comparison with NaN is false; a true_prob of 1 would leave nothing for the other values to
  // share.
  if (!(true_prob < 1.0f)) {
    FATAL("Cannot set a prior " << true_prob << " larger than 1 " << " in set unif prior, rvid "
                                << m_rvid);
  }
  const int c = m_out_card;
  // Every cell first gets the off-diagonal share: with c = 3 and true_prob 0.8 that is log(0.2 /
  // 2) = log 0.1 = -2.3026.
  std::fill(m_prior_table.begin(), m_prior_table.end(),
            logf((1.0f - true_prob) / static_cast<float>(c - 1)));
  // Cell v * c + v is the diagonal, where the tree value equals the own value, so it gets log
  // true_prob (log 0.8 = -0.2231 in the example).
  for (int v = 0; v < c; ++v) m_prior_table[v * c + v] = logf(true_prob);
}

void LDSoftLogic::set_priors(std::vector<float>& new_prior) {
  if (new_prior.size() != m_prior_table.size()) {
    FATAL("Tried to set priors for soft logic of rvid " << m_rvid << " with table of size "
                                                        << new_prior.size() << " needed size "
                                                        << m_prior_table.size() << " for card "
                                                        << m_out_card);
  }
  // The size check above guarantees the table still has exactly c x c cells, which logp relies on.
  m_prior_table = new_prior;
}

float LDSoftLogic::logp() {
  const int c = m_out_card;
  const int v = m_state[m_rvid];
  // The tree is evaluated against the live state on every call, so set_root must have been called
  // before the first logp.
  const int t = m_root->eval(m_state);
  // Both indices are checked because the tree can produce a value the variable cannot take, for
  // example a capped sum that reaches 2 over a two-valued variable.
  if (t < 0 || t >= c || v < 0 || v >= c) {
    FATAL("Soft logic of rvid " << m_rvid << " has no cell for the tree value " << t
                                << " and the own value " << v << " (cardinality " << c << ")");
  }
  // Row by tree value, column by own value: with c = 3, t = 2 and v = 1 this reads cell 7.
  return m_prior_table[t * c + v];
}

LDConsistSoftLogic::LDConsistSoftLogic(BNet<int>& net, BNState<int>& state, int rvid)
    : LocalDist<int>(net, state, rvid),
      m_logic(nullptr),
      m_logic_out_rvid(-1),
      m_consist_t_lp(0.0f),
      m_inconsist_t_lp(0.0f),
      m_consist_f_lp(0.0f),
      m_inconsist_f_lp(0.0f) {
  LDConsistSoftLogic::reinit();
}

LDConsistSoftLogic::~LDConsistSoftLogic() = default;

void LDConsistSoftLogic::set_consist_prior(float theta) {
  // The cardinality used here is the output variable's, not the flag's, so set_logic_out_var must
  // come first.
  const float c = static_cast<float>(m_net.get_rvar_card(m_logic_out_rvid));
  // Example with theta 0.1 and c = 3: consistent flag 1 is log 0.9, consistent flag 0 is log 0.1,
  // inconsistent flag 1 is log 0.05 and inconsistent flag 0 is log 0.95.
  m_consist_t_lp = log_one_minus(theta);
  m_consist_f_lp = logf(theta);
  m_inconsist_t_lp = logf(theta / (c - 1.0f));
  m_inconsist_f_lp = log_one_minus(theta / (c - 1.0f));
}

float LDConsistSoftLogic::logp() {
  const int f = m_state[m_rvid];
  const int o = m_state[m_logic_out_rvid];
  const int t = m_logic->eval(m_state);
  // Any flag value other than 1 takes the flag-0 value, including out-of-range values such as 2.
  if (o == t) return f == 1 ? m_consist_t_lp : m_consist_f_lp;
  return f == 1 ? m_inconsist_t_lp : m_inconsist_f_lp;
}
