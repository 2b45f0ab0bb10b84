// Regulation, sensor and promoter-base distributions and the ChIP sensor model (see regdists.h).
#include "nucbox/regphylo/regdists.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <limits>

#include "base/error.h"
#include "base/options.h"
#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regparams.h"
#include "pgm/ldtable.h"
#include "stdalg/alg/scalar_func.h"
#include "util/callback.h"

// ---- LDSingReg ----

LDSingReg::LDSingReg(BNet<int>& net, BNState<int>& state, int rvid, int parent_rvid,
                     options& opts, const std::string& scope)
    : LocalDist<int>(net, state, rvid), m_parent_rvid(parent_rvid) {
  // Each rate is kept as its log, so logp only returns a stored value. With the required flag set,
  // a missing option is fatal; the test shows the message.
  m_log_gamma = logf(opts.get_float(scope, "Gamma", true));
  m_log_rho = logf(opts.get_float(scope, "Rho", true));
  m_log_epsilon = logf(opts.get_float(scope, "Epsilon", true));
  m_log_lambda = logf(opts.get_float(scope, "Lambda", true));
  m_log_neu = logf(opts.get_float(scope, "Neu", true));
  m_log_noreg_prior = logf(opts.get_float(scope, "NoRegPrior", true));
  // NoRegPrior is read a second time for its complement, so the two root values make up
  // probability one. With 0.7, no site scores log 0.7 and any site start scores log 0.3.
  m_log_reg_prior = logf(1.0f - opts.get_float(scope, "NoRegPrior", true));
  // The qualified call runs this class's own reinit, which does nothing.
  LDSingReg::reinit();
}

float LDSingReg::logp() {
  const int r = m_state[m_rvid];
  // At the root only whether a site exists matters; its start is never read.
  if (m_parent_rvid == -1) return r == -1 ? m_log_noreg_prior : m_log_reg_prior;
  const int q = m_state[m_parent_rvid];
  // Any negative parent value counts as no site, not only -1, as the test's -7 case shows. In that
  // case a site in this node is a gain (epsilon) and no site scores Neu.
  if (q < 0) return r == -1 ? m_log_neu : m_log_epsilon;
  // The parent has a site. Losing it scores lambda, keeping the same start scores gamma, and any
  // other start scores rho, start 0 included. Example: parent 5 with child 5 gives gamma, and
  // child 6 gives rho.
  if (r == -1) return m_log_lambda;
  return r == q ? m_log_gamma : m_log_rho;
}

// ---- LDSingRegSensor ----

float LDSingRegSensor::logp() {
  const int s = m_state[m_rvid];
  const int r = m_state[m_reg_rvid];
  // m_tp and m_tn are log probabilities, so the opposite reading takes log(1 - exp(x)): with m_tp
  // = log 0.9, a regulated node reading 0 scores log 0.1. Any nonzero reading counts as reading 1.
  if (r >= 0) return s != 0 ? m_tp : log_one_minus_exp(m_tp);
  return s == 0 ? m_tn : log_one_minus_exp(m_tn);
}

// ---- ChIPStatModel ----

ChIPStatModel::ChIPStatModel(options& opts, const std::string& scope) {
  tp = opts.get_float(scope, "TP", true);
  tn = opts.get_float(scope, "TN", true);
  const std::vector<float>* pts = opts.get_floats(scope, "Points", true);
  // A missing Points list counts as size 0 and is fatal, like any count other than 4, 6 or 8. The
  // values come in pairs, one per point, so 4 values give a 2-point function.
  switch (pts == nullptr ? 0 : pts->size()) {
    case 4: disc_func = new sf_plinear<2>; break;
    case 6: disc_func = new sf_plinear<3>; break;
    case 8: disc_func = new sf_plinear<4>; break;
    default: FATAL("No support for more then 4 point in discretization functions");
  }
  // The function chosen by the count then reads its points from the same scope.
  disc_func->init_from_options(opts, scope);
}

// disc_func is owned, and the header deletes copying, so it is freed exactly once.
ChIPStatModel::~ChIPStatModel() { delete disc_func; }

// ---- LDPromoNucSingReg ----

LDPromoNucSingReg::LDPromoNucSingReg(BNet<int>& net, BNStateDispatch<int>& state, int rvid,
                                     int parent_rvid, int prev_rvid, int parent_prev_rvid,
                                     int reg_rvid, int pos, ContextSub1Model& ctx, DnaPSSM& motif)
    : LocalDist<int>(net, state, rvid),
      m_factors{},
      m_dispatch(&state.get_dispatch()),
      m_ndx(0),
      m_tab_size(0),
      m_prev_rvid(prev_rvid),
      m_parent_prev_rvid(parent_prev_rvid),
      m_parent_rvid(parent_rvid),
      m_reg_rvid(reg_rvid),
      m_pos(pos),
      m_min_start(0),
      m_ctx_model(ctx),
      m_motif(motif) {
  // reinit subscribes to the state's change events, and the destructor drops them so that no
  // subscription outlives this object.
  LDPromoNucSingReg::reinit();
}

LDPromoNucSingReg::~LDPromoNucSingReg() { unsubscribe_all(); }

// m_subs pairs each variable with its handle, so a repeated reinit first removes the old
// subscriptions instead of adding duplicates.
void LDPromoNucSingReg::unsubscribe_all() {
  for (const auto& [rvid, handle] : m_subs) m_dispatch->unsubscribe(rvid, handle);
  m_subs.clear();
}

namespace {

// Floor of the motif probabilities that enter the reweighting below: with a zero one it would
// take log 0 against a zero factor (NaN).
constexpr float kProbFloor = 1e-6f;

// Motif probability of a base code (A G C T) from a column in A C G T order, floored.
float motif_prob(const DnaProbVec& col, int code) {
  // Base codes run A G C T while the column stores A C G T, so code 1 (G) reads entry 2 and code 2
  // (C) reads entry 1.
  static const int kCol[4] = {0, 2, 1, 3};
  const float p = col.m_prob[kCol[code]];
  return p < kProbFloor ? kProbFloor : p;
}

// A context model's substitution probability without context. A zero (a cell re-estimated from
// no count is log 0) becomes the smallest positive float, so the reweighting stays finite; every
// other probability enters as it is.
double sub_prob(const ContextSub1Model& ctx, int a, int b) {
  // The -1, -1 context asks for the a, b cell without neighbours. A stored log of -FLT_MAX or -inf
  // comes back as exactly 0 here.
  const double p = expf(ctx.get_logp(a, b, -1, -1));
  return p == 0.0 ? static_cast<double>(std::numeric_limits<float>::denorm_min()) : p;
}

}  // namespace

void LDPromoNucSingReg::reinit() {
  unsubscribe_all();
  const CBMemberTranslator3<int, int, int, LDPromoNucSingReg,
                            void (LDPromoNucSingReg::*)(int, int, int)>
      callback(*this, &LDPromoNucSingReg::on_change_state);
  // The own variable subscribes with factor 1, so its value adds to m_ndx directly. Each present
  // parent gets the running stride f, which starts at the own cardinality and grows by that
  // parent's cardinality. Four 4-state bases give strides 4, 16 and 64, with f = 256 cells.
  m_subs.emplace_back(m_rvid, m_dispatch->subscribe(m_rvid, 1, callback));
  int f = m_out_card;
  int nf = 0;
  // The order parent, previous, parent's previous fixes which stride each variable gets.
  // cell_index reads m_factors in the same order, and m_factors holds strides of present parents
  // only.
  for (int p : {m_parent_rvid, m_prev_rvid, m_parent_prev_rvid}) {
    if (p == -1) continue;
    m_subs.emplace_back(p, m_dispatch->subscribe(p, f, callback));
    m_factors[nf++] = f;
    f *= m_net.get_rvar_card(p);
  }

  // The model's dim is one more than its base count. That count must equal this variable's
  // cardinality, or the table layout would disagree with the index that the events keep.
  const int A = m_ctx_model.dim - 1;
  if (A != m_out_card)
    FATAL("Context model of " << A << " bases for base variable " << m_rvid << " of "
                              << m_out_card << " states");
  // Loop ranges: a present parent runs over every base, an absent one is the single code -1.
  const int dlo = m_parent_prev_rvid == -1 ? -1 : 0, dhi = m_parent_prev_rvid == -1 ? 0 : A;
  const int clo = m_prev_rvid == -1 ? -1 : 0, chi = m_prev_rvid == -1 ? 0 : A;
  const int blo = m_parent_rvid == -1 ? -1 : 0, bhi = m_parent_rvid == -1 ? 0 : A;

  m_back_tab.clear();
  m_back_tab.reserve(f);
  // The own base a runs innermost and the parent's previous base outermost. Push order therefore
  // puts a cell at a + A*(b + A*(c + A*d)) over the present variables, the same number m_ndx
  // holds.
  for (int d = dlo; d < dhi; ++d)
    for (int c = clo; c < chi; ++c)
      for (int b = blo; b < bhi; ++b)
        for (int a = 0; a < A; ++a) {
          const float v = m_ctx_model.get_logp(a, b, c, d);
          m_back_tab.push_back(v);
          if (m_rvid == 7)
            std::cerr << d << '\t' << c << '\t' << b << '\t' << a << '\t' << v << std::endl;
        }

  const int W = m_motif.length();
  // A site starting at r covers this base with column m_pos - r, so only starts from m_pos - W + 1
  // to m_pos reach it. With m_pos 20 and W 8 that is 13 to 20, clamped at 0 near the start.
  m_min_start = std::max(0, m_pos - W + 1);
  m_tab_size = static_cast<int>(m_back_tab.size());
  // Each motif column gets its own table of m_tab_size cells, laid out like m_back_tab.
  // m_col_tabs[k] points at column k's table, so until gaps are laid a start r reads column m_pos
  // - r.
  m_motif_tabs.assign(static_cast<size_t>(W) * m_tab_size, 0.0f);
  m_col_tabs.assign(W, nullptr);
  std::vector<double> row(A);
  for (int k = 0; k < W; ++k) {
    float* tab = m_motif_tabs.data() + static_cast<size_t>(k) * m_tab_size;
    m_col_tabs[k] = tab;
    const DnaProbVec& col = m_motif.m_cols[k];
    int cell = 0;
    for (int d = dlo; d < dhi; ++d)
      for (int c = clo; c < chi; ++c)
        for (int b = blo; b < bhi; ++b) {
          // Substitution from the parent's base b, reweighted by the column:
          // pab * ln(S) / (1 - 1/S), S = fb*pba / (fa*pab); pab itself when S = 1.
          double sum = 0;
          for (int a = 0; a < A; ++a) {
            const double fb = motif_prob(col, a);
            double v;
            // Without a parent base there is nothing to substitute from, so the cell is the
            // column's own floored probability, renormalised below.
            if (b == -1) {
              v = log(fb);
            } else {
              const double fa = motif_prob(col, b);
              const double pab = sub_prob(m_ctx_model, a, b);
              const double pba = sub_prob(m_ctx_model, b, a);
              // At S = 1 the formula becomes 0/0, so its limit pab is taken directly.
              const double value = fb * pba == fa * pab
                                       ? pab
                                       : pab * log(fb * pba / (fa * pab)) /
                                             (1.0 - fa * pab / (fb * pba));
              v = log(value);
              // A NaN stops the run and reports the column, the bases and the four inputs.
              if (std::isnan(v))
                FATAL("NaN at mot p comp, i " << k << " c " << a << " c3 " << b << " pab " << pab
                                              << " pba " << pba << " fa " << fa << " fb " << fb);
            }
            row[a] = v;
            sum += exp(v);
          }
          // Each row over the own base a is renormalised in log space, so row[a] - ls is the log
          // of its share of the row's sum.
          const double ls = log(sum);
          for (int a = 0; a < A; ++a) tab[cell++] = static_cast<float>(row[a] - ls);
        }
  }
}

void LDPromoNucSingReg::on_change_state(int factor, int old_value, int new_value) {
  // Each event shifts m_ndx by the value change times the variable's stride. Example: the parent
  // going from 1 to 3 under factor 4 adds 8, taking the test's m_ndx from 4 to 12.
  m_ndx += (new_value - old_value) * factor;
  if (m_ndx < 0 || m_ndx >= static_cast<int>(m_back_tab.size()))
    FATAL("Illegal ndx in node " << m_rvid << " fac " << factor << " fr " << old_value << " to "
                                 << new_value << " ndx " << m_ndx << " size "
                                 << m_back_tab.size());
}

void LDPromoNucSingReg::set_to_gap() {
  // With INT_MAX as the minimum start, no regulation value passes the range test in logp, so only
  // the background table is read.
  m_min_start = INT_MAX;
  m_site_starts.clear();
}

void LDPromoNucSingReg::update_gap_structure(int row, const MultiAlignIndelStruct& indels,
                                             int limit, int offset) {
  const int W = m_motif.length();
  const std::vector<int>& flags = indels.in_indel[row];
  const int ncols = static_cast<int>(flags.size());
  m_site_starts.clear();
  // j counts offsets back from m_pos (p = m_pos - j) and k counts motif columns used. A gap
  // position uses up an offset but no column, so a site stretches across gaps. With gaps at 18 and
  // 19 and m_pos 20, offsets 0 and 3 to 9 take columns 0 to 7.
  int j = 0, k = 0, p = m_pos;
  while (k < W && p >= 0) {
    const int col = p + offset;
    // Columns at or past the row's end count as gaps and take no motif column.
    if (col < ncols && flags[col] == 0) {
      if (static_cast<int>(m_col_tabs.size()) < j + 1) m_col_tabs.resize(j + 1, nullptr);
      m_col_tabs[j] = m_motif_tabs.data() + static_cast<size_t>(k) * m_tab_size;
      // Starts are recorded in falling order, only at non-gap positions and only below limit.
      if (p < limit) m_site_starts.push_back(p);
      ++k;
    }
    ++j;
    --p;
  }
  // The loop ends one below the last position it examined, so this is the earliest start that
  // still reaches the base: 11 in the example above.
  m_min_start = p + 1;
  // Every offset a regulation value in [m_min_start, m_pos] can ask for has a slot.
  if (static_cast<int>(m_col_tabs.size()) < m_pos - m_min_start + 1)
    m_col_tabs.resize(m_pos - m_min_start + 1, nullptr);
}
