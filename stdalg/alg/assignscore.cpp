// Assignment scores (stdalg/alg/assignscore.h) over the live cells of a discrete assignment or
// over a count table, and the factory that makes them by name. Arithmetic is single precision
// except the log probability of "PConsist", summed in double.
#include "stdalg/alg/assignscore.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "stdalg/alg/numfunc.h"

namespace {

// Counts of one visited combination split by the base value (cells id + 1 .. id + 3).
struct CellCounts {
  int c1, c2, c3;
  int total() const { return c1 + c2 + c3; }
  int max() const { return std::max(c1, std::max(c2, c3)); }
};

CellCounts counts_at(const DsetAssignIter& it) {
  const DsetAssign& a = *it.assign;
  return {a.cell_count(it.cur + 1), a.cell_count(it.cur + 2), a.cell_count(it.cur + 3)};
}

// Entropy term -p ln p of the base marginal (cell v: base value v - 1, every other field open).
float base_entropy(const DsetAssign& a, float E, float p[3]) {
  float score = 0.0f;
  for (int v = 1; v <= 3; ++v) {
    p[v - 1] = (float)a.cell_count(v) / E;
    if (p[v - 1] != 0.0f) score -= p[v - 1] * std::log(p[v - 1]);
  }
  return score;
}

// Adds one cell's share of the mutual information to score: -H(cell) weight plus the joint
// terms, each added to the running score in turn (single precision, so the order is kept).
float cell_information(const CellCounts& c, float E, float score) {
  float pc = (float)c.total() / E;
  score -= pc * std::log(pc);
  for (int ck : {c.c1, c.c2, c.c3})
    if (ck != 0) {
      float p = (float)ck / E;
      score += p * std::log(p);
    }
  return score;
}

void trace_cell(const DsetAssignIter& it, const CellCounts& c) {
  std::cerr << "index " << it.cur << " c1,2,3 " << c.c1 << " " << c.c2 << " " << c.c3 << "\n";
}

void trace_vars(const DsetAssign& a) {
  std::cerr << "start iter \n";
  std::cerr << "Vars = ";
  for (int v : a.slot_var) std::cerr << v << " ";
  std::cerr << "\n";
}

// Number of base values K of a count table; fatal on a table the scores cannot read.
int table_width(const std::vector<std::vector<int> >& counts, const char* score) {
  if (counts.empty() || counts[0].empty())
    FATAL(score << " needs a count table of at least one row and one column");
  const size_t K = counts[0].size();
  for (size_t r = 0; r < counts.size(); ++r)
    if (counts[r].size() < K)
      FATAL(score << " count table row " << r << " has " << counts[r].size() << " entries, "
                  << K << " needed");
  return (int)K;
}

// Mutual information of a count table (rows = combinations, columns = base values), with the
// number of rows holding samples in *live_rows and the column sums and their total.
float table_information(const std::vector<std::vector<int> >& counts, int K, bool logit,
                        std::vector<float>& sums, float& N, int* live_rows) {
  sums.assign(K, 0.0f);
  N = 0.0f;
  for (const auto& row : counts)
    for (int k = 0; k < K; ++k) sums[k] += (float)row[k];
  for (float s : sums) N += s;
  *live_rows = 0;
  if (N == 0.0f) return 0.0f;  // no samples: no information (and no 0/0)
  float score = 0.0f;
  for (float s : sums) {
    float p = s / N;
    if (p != 0.0f) score -= p * std::log(p);
  }
  for (const auto& row : counts) {
    float P = 0.0f;
    for (int k = 0; k < K; ++k)
      if (row[k] != 0) {
        float p = (float)row[k] / N;
        score += p * std::log(p);
        P += p;
      }
    if (P > 0.0f) {
      score -= P * std::log(P);
      ++*live_rows;
    }
    if (logit) std::cerr << "fit = " << score << "\n";
  }
  return score;
}

// Integer power as the BDe prior uses it; a negative exponent gives 1 over the positive power.
float int_power(int base, int exp) {
  float q = 1.0f;
  for (int i = 0; i < std::abs(exp); ++i) q *= (float)base;
  return exp < 0 ? 1.0f / q : q;
}

}  // namespace

DsetAssignEvalBase::DsetAssignEvalBase(options& opts, const std::string& scope)
    : logit(opts.get_int(scope, "Logit", true) != 0) {}

// ---- MInfo -------------------------------------------------------------------------------------

DsetAssignEvalMInfo::DsetAssignEvalMInfo(options& opts, const std::string& scope)
    : DsetAssignEvalBase(opts, scope) {}

float DsetAssignEvalMInfo::eval(DsetAssignIter& it) {
  const DsetAssign& a = *it.assign;
  const float E = (float)a.nsamples;
  float p[3];
  // I(B; C) = H(B) - sum over cells of [H(cell) weight - joint terms].
  float score = base_entropy(a, E, p);
  int total = 0;
  for (; it.cur < it.size; ++it) {
    CellCounts c = counts_at(it);
    if (c.total() != 0) {
      total += c.total();
      score = cell_information(c, E, score);
    }
    if (logit) {
      trace_cell(it, c);
      std::cerr << "fit = " << score << "\n";
    }
  }
  if (total != a.nsamples) FATAL("Total sum = " << total << " while E is " << a.nsamples);
  return score;
}

float DsetAssignEvalMInfo::eval(const std::vector<std::vector<int> >& counts, int) {
  int K = table_width(counts, "MInfo");
  std::vector<float> sums;
  float N;
  int live;
  return table_information(counts, K, logit, sums, N, &live);
}

// ---- PMInfo ------------------------------------------------------------------------------------

DsetAssignEvalPMInfo::DsetAssignEvalPMInfo(options& opts, const std::string& scope)
    : DsetAssignEvalBase(opts, scope) {}

float DsetAssignEvalPMInfo::eval(DsetAssignIter& it) {
  const DsetAssign& a = *it.assign;
  const float E = (float)a.nsamples;
  float p[3];
  float score = base_entropy(a, E, p);
  if (logit) {
    std::cerr << "out ps " << p[0] << " " << p[1] << " " << p[2] << "\n";
    std::cerr << "out fit " << score << "\n";
  }
  int total = 0, m = 0;
  for (; it.cur < it.size; ++it) {
    ++m;
    CellCounts c = counts_at(it);
    if (c.total() == 0) continue;
    total += c.total();
    score = cell_information(c, E, score);
    if (logit) {
      trace_cell(it, c);
      std::cerr << "ps " << c.c1 / E << " " << c.c2 / E << " " << c.c3 / E << " " << c.total() / E
                << "\n";
      std::cerr << "fit = " << score << "\n";
    }
  }
  if (total != a.nsamples) FATAL("Total sum = " << total << " while E is " << a.nsamples);
  // G = 2 E I is chi-square with (3 - 1)(m - 1) degrees of freedom under independence.
  if (score < 0.0001f) return 0.0f;
  return chip(2.0f * E * score, (float)(2 * m - 2));
}

float DsetAssignEvalPMInfo::eval(const std::vector<std::vector<int> >& counts, int) {
  int K = table_width(counts, "PMInfo");
  std::vector<float> sums;
  float N;
  int r;
  float score = table_information(counts, K, logit, sums, N, &r);
  if (r == 1) {
    // One combination: certain only when every sample has the same base value.
    for (float s : sums)
      if (s == N) return 1.0f;
    return 0.0f;
  }
  if (score < 0.0001f) return 0.0f;
  return chip(2.0f * N * score, (float)((r - 1) * (K - 1)));
}

// ---- Consist -----------------------------------------------------------------------------------

DsetAssignEvalConsist::DsetAssignEvalConsist(options& opts, const std::string& scope)
    : DsetAssignEvalBase(opts, scope) {}

float DsetAssignEvalConsist::eval(DsetAssignIter& it) {
  if (logit) trace_vars(*it.assign);
  float score = 0.0f;
  for (; it.cur < it.size; ++it) {
    CellCounts c = counts_at(it);
    score += (float)c.max();
    if (logit) std::cerr << c.c1 << " " << c.c2 << " " << c.c3 << "\n";
  }
  return score;
}

float DsetAssignEvalConsist::eval(const std::vector<std::vector<int> >& counts, int) {
  int K = table_width(counts, "Consist");
  float score = 0.0f;
  for (const auto& row : counts) score += (float)*std::max_element(row.begin(), row.begin() + K);
  return score;
}

// ---- PConsist ----------------------------------------------------------------------------------

DsetAssignEvalPConsist::DsetAssignEvalPConsist(options& opts, const std::string& scope)
    : DsetAssignEvalBase(opts, scope),
      cell_k(32, 0),
      max_k_to_calc(opts.get_int(scope, "MaxKToCalc", true)) {}

float DsetAssignEvalPConsist::eval(DsetAssignIter& it) {
  const DsetAssign& a = *it.assign;
  if (logit) trace_vars(a);
  int retained = 0, summax = 0;
  for (; it.cur < it.size; ++it) {
    CellCounts c = counts_at(it);
    if (logit) std::cerr << c.c1 << " " << c.c2 << " " << c.c3 << "\n";
    if (c.max() == 0) continue;
    if (logit) std::cerr << "inp_n " << retained + 1 << "\n";
    if ((int)cell_totals.size() < retained + 1) cell_totals.resize(retained + 1);
    cell_totals[retained++] = c.total();
    summax += c.max();
  }
  const int errors = a.nsamples - summax;  // samples outside their cell's majority
  if (logit) std::cerr << "consist " << errors << "\n";
  cell_k.assign(retained, 1);
  // Charge the errors one by one to the cell with the greatest integer quotient
  // (total - k) / k above 1 (lowest index on ties): a cell takes a further error only while its
  // other samples are at least twice its charge. When no cell qualifies, the remaining errors
  // stay uncharged: every cell keeps 1 <= k <= total.
  for (int e = 0; e < errors; ++e) {
    int best = -1, best_q = 1;
    for (int i = 0; i < retained; ++i) {
      int q = (cell_totals[i] - cell_k[i]) / cell_k[i];
      if (q > best_q) {
        best = i;
        best_q = q;
      }
    }
    if (best < 0) {
      if (logit) std::cerr << "no cell takes the " << errors - e << " remaining errors\n";
      break;
    }
    ++cell_k[best];
  }
  const float p0 = (float)a.cell_count(1) / (float)a.nsamples;
  if (logit) std::cerr << "p_0 " << p0 << "\n";
  double logp = 0.0;
  for (int i = 0; i < retained; ++i) {
    const int t = cell_totals[i], k = cell_k[i];
    if (logit) std::cerr << "at " << i << " n " << t << " k_i " << k - 1 << "\n";
    double cb = cummulative_binom(p0, t, t - k + 1);
    if (logit) std::cerr << "cb " << cb << "\n";
    if (cb == 0.0)
      logp -= 1000.0 * (t - k);
    else
      logp += std::log(cb);
  }
  if (logit) std::cerr << "tot log p " << logp << "\n";
  return (float)-logp;
}

float DsetAssignEvalPConsist::eval(const std::vector<std::vector<int> >&, int) {
  FATAL("Overload of assign eval pconsist NYI");
}

// ---- BDe ---------------------------------------------------------------------------------------

DsetAssignEvalBDe::DsetAssignEvalBDe(options& opts, const std::string& scope)
    : DsetAssignEvalBase(opts, scope),
      equiv_sample_size(opts.get_int(scope, "EquivSampleSize", true)),
      max_card(opts.get_int(scope, "MaxCard", true)) {
  if (equiv_sample_size <= 0 || max_card < 1)
    FATAL("BDe needs EquivSampleSize > 0 and MaxCard >= 1, got " << equiv_sample_size << " and "
                                                                 << max_card);
}

float DsetAssignEvalBDe::eval(DsetAssignIter& it) {
  const DsetAssign& a = *it.assign;
  // Prior weight a per parent combination, b per (combination, value) cell.
  const float q = int_power(max_card, a.nvars - 1);
  const float alpha = (float)equiv_sample_size / q;
  const float beta = alpha / (float)max_card;
  if (max_card != 3)
    FATAL("Sorry, this code is optimized for cardinality == 3, can't run it with card == "
          << max_card);
  const float g = gamma_ln(alpha) - 3.0f * gamma_ln(beta);
  float score = 0.0f;
  for (; it.cur < it.size; ++it) {
    CellCounts c = counts_at(it);
    if (c.total() == 0) continue;
    const float gs = gamma_ln((float)c.total() + alpha);
    const float g1 = gamma_ln((float)c.c1 + beta);
    const float g2 = gamma_ln((float)c.c2 + beta);
    const float g3 = gamma_ln((float)c.c3 + beta);
    score = score + g - gs + g1 + g2 + g3;
    if (logit) {
      trace_cell(it, c);
      std::cerr << "gamma sum " << gs << "\n";
      std::cerr << "gamma c1 " << g1 << "\n";
      std::cerr << "gamma c2 " << g2 << "\n";
      std::cerr << "gamma c3 " << g3 << "\n";
      std::cerr << "bde = " << score << "\n";
    }
  }
  return score;
}

float DsetAssignEvalBDe::eval(const std::vector<std::vector<int> >& counts, int nparents) {
  int K = table_width(counts, "BDe");
  if (K < max_card) FATAL("BDe count table has " << K << " columns, MaxCard is " << max_card);
  const float q = int_power(max_card, nparents);
  const float alpha = (float)equiv_sample_size / q;
  const float beta = alpha / (float)max_card;
  const float g = gamma_ln(alpha) - (float)max_card * gamma_ln(beta);
  float score = 0.0f;
  for (const auto& row : counts) {
    int s = 0;
    for (int k = 0; k < max_card; ++k) {
      score += gamma_ln((float)row[k] + beta);
      s += row[k];
    }
    score = score + g - gamma_ln((float)s + alpha);
  }
  return score;
}

// ---- factory -----------------------------------------------------------------------------------

namespace {

const char* const eval_names[] = {"MInfo", "Consist", "PConsist", "BDe", "PMInfo", nullptr};

template <class S>
using EvalMaker = Factory2Make<DsetAssignEvalBase, S, options&, std::string const&>;

const DsetAssignEvalFactory::Creator eval_makers[] = {
    EvalMaker<DsetAssignEvalMInfo>::func, EvalMaker<DsetAssignEvalConsist>::func,
    EvalMaker<DsetAssignEvalPConsist>::func, EvalMaker<DsetAssignEvalBDe>::func,
    EvalMaker<DsetAssignEvalPMInfo>::func};

// Built during start-up, as every factory of the toolkit.
[[maybe_unused]] const DsetAssignEvalFactory& dset_assign_eval_gen_at_start = dset_assign_eval_gen();

}  // namespace

DsetAssignEvalFactory& dset_assign_eval_gen() {
  static DsetAssignEvalFactory factory(eval_names, eval_makers, 5, nullptr);
  return factory;
}
