// Pair HMM forward, backward and expected counts over the six matrices.
//
// Each cell costs a few log-adds forward and backward: O(La x Lb) time and six float matrices.
#include "protein/pairhmm.h"

#include <iostream>

#include "protein/hmm.h"
#include "stdalg/alg/logadd.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

void reset(Matrix& m, size_t rows, size_t cols) {
  m.resize(rows);
  for (auto& r : m) r.assign(cols, kLogZero);
}

// The emission tables of one call, with one more symbol (index n) standing for every code outside
// 0 .. n - 1: its gap emission is the log-sum of the gap vector, its substitution entries the
// log-sums of the row, the column or the whole table.
struct Emissions {
  int n;
  std::vector<float> x, y, sub;  // sub has stride n + 1

  explicit Emissions(const PairAlignParams& p) : n(p.m_num_symb), x(n + 1), y(n + 1), sub((n + 1) * (n + 1), kLogZero) {
    float xs = kLogZero, ys = kLogZero;
    for (int s = 0; s < n; ++s) {
      xs = log_add(xs, x[s] = p.m_xgap_lp[s]);
      ys = log_add(ys, y[s] = p.m_ygap_lp[s]);
    }
    x[n] = xs;
    y[n] = ys;
    float all = kLogZero;
    for (int s = 0; s < n; ++s)
      for (int t = 0; t < n; ++t) {
        const float v = p.m_subs_lp[static_cast<size_t>(s) * n + t];
        at(s, t) = v;
        at(s, n) = log_add(at(s, n), v);
        at(n, t) = log_add(at(n, t), v);
        all = log_add(all, v);
      }
    at(n, n) = all;
  }
  float& at(int s, int t) { return sub[static_cast<size_t>(s) * (n + 1) + t]; }
  float at(int s, int t) const { return sub[static_cast<size_t>(s) * (n + 1) + t]; }

  std::vector<int> codes(const SymbolSequence& seq) const {
    std::vector<int> v(seq.size());
    for (size_t i = 0; i < seq.size(); ++i) {
      const int c = static_cast<signed char>(seq[i]);
      v[i] = c >= 0 && c < n ? c : n;
    }
    return v;
  }
};

}  // namespace

float ProfileAlignDirect::direct_prof_align(const SymbolSequence& sa, const SymbolSequence& sb,
                                            PairAlignParams& params, PairAlignParams& counts, bool accum) {
  const Emissions em(params);
  const int n = em.n;
  const std::vector<int> a = em.codes(sa), b = em.codes(sb);
  const int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
  const float mm = params.m_mm_lp, mg = params.m_mg_lp, gg = params.m_gg_lp, gm = params.m_gm_lp,
              mf = params.m_mf_lp, gf = params.m_gf_lp;

  Matrix &fm = m_fwd_m, &fx = m_fwd_x, &fy = m_fwd_y;
  reset(fm, la + 2, lb + 2);
  reset(fx, la + 2, lb + 2);
  reset(fy, la + 2, lb + 2);
  reset(m_back_m, la + 3, lb + 3);
  reset(m_back_x, la + 3, lb + 3);
  reset(m_back_y, la + 3, lb + 3);

  // Forward. Row 1 holds the start and the Y run along b; column 1 the X run along a. An empty b
  // has no Y cell at all.
  fm[1][1] = 0;
  if (lb >= 1) {
    fy[1][2] = mg + em.y[b[0]];
    for (int j = 3; j <= lb + 1; ++j) fy[1][j] = fy[1][j - 1] + gg + em.y[b[j - 2]];
  }
  for (int i = 2; i <= la + 1; ++i) {
    const int s = a[i - 2];
    const float xs = em.x[s];
    const auto &pm = fm[i - 1], &px = fx[i - 1], &py = fy[i - 1];
    auto &cm = fm[i], &cx = fx[i], &cy = fy[i];
    cx[1] = log_add(pm[1] + mg, px[1] + gg) + xs;
    for (int j = 2; j <= lb + 1; ++j) {
      const int t = b[j - 2];
      cm[j] = log_add(log_add(pm[j - 1] + mm, px[j - 1] + gm), py[j - 1] + gm) + em.at(s, t);
      cx[j] = log_add(pm[j] + mg, px[j] + gg) + xs;
      cy[j] = log_add(cm[j - 1] + mg, cy[j - 1] + gg) + em.y[t];
    }
  }
  const int li = la + 1, lj = lb + 1;
  m_tot_lp = log_add(log_add(fm[li][lj] + mf, fx[li][lj] + gf), fy[li][lj] + gf);

  // Backward.
  Matrix &bm = m_back_m, &bx = m_back_x, &by = m_back_y;
  bm[li][lj] = mf;
  bx[li][lj] = gf;
  by[li][lj] = gf;
  for (int j = lj; j >= 2; --j) {
    const float yt = em.y[b[j - 2]];
    by[li][j - 1] = gg + by[li][j] + yt;
    bm[li][j - 1] = mg + by[li][j] + yt;
  }
  for (int i = la; i >= 1; --i) {
    const int s = a[i - 1];
    const float xs = em.x[s];
    const auto &nm = bm[i + 1], &nx = bx[i + 1];
    auto &cm = bm[i], &cx = bx[i], &cy = by[i];
    cx[lj] = nx[lj] + gg + xs;
    cm[lj] = nx[lj] + mg + xs;
    for (int j = lb; j >= 1; --j) {
      const int t = b[j - 1];
      // Each term adds left to right: transition, backward value, emission.
      const float bd = nm[j + 1], e = em.at(s, t);
      const float yt = em.y[t];
      cm[j] = log_add(log_add(mm + bd + e, nx[j] + mg + xs), mg + cy[j + 1] + yt);
      cx[j] = log_add(gm + bd + e, nx[j] + gg + xs);
      cy[j] = log_add(gm + bd + e, gg + cy[j + 1] + yt);
    }
  }
  std::cerr << "fore tot p " << m_tot_lp << "\n";
  std::cerr << "back tot p " << bm[1][1] << "\n";

  if (accum) {
    // Every transition and emission, the start steps, the boundary emissions and the end
    // transitions included; unknown symbols add no emission count.
    const float tot = m_tot_lp;
    auto add = [tot](float& field, float v) { field = log_add(field, v - tot); };
    auto xcount = [&](int s) -> float* { return s < n ? &counts.m_xgap_lp[s] : nullptr; };
    auto ycount = [&](int t) -> float* { return t < n ? &counts.m_ygap_lp[t] : nullptr; };
    auto scount = [&](int s, int t) -> float* {
      return s < n && t < n ? &counts.m_subs_lp[static_cast<size_t>(s) * n + t] : nullptr;
    };
    auto add_to = [&](float* field, float v) {
      if (field) add(*field, v);
    };
    if (lb >= 1) add(counts.m_mg_lp, fm[1][1] + mg + em.y[b[0]] + by[1][2]);
    for (int j = 3; j <= lj; ++j) add(counts.m_gg_lp, fy[1][j - 1] + gg + em.y[b[j - 2]] + by[1][j]);
    for (int j = 2; j <= lj; ++j) add_to(ycount(b[j - 2]), fy[1][j] + by[1][j]);
    for (int i = 2; i <= li; ++i) {
      const int s = a[i - 2];
      const float xs = em.x[s];
      add(counts.m_gg_lp, fx[i - 1][1] + gg + xs + bx[i][1]);
      add(counts.m_mg_lp, fm[i - 1][1] + mg + xs + bx[i][1]);
      add_to(xcount(s), fx[i][1] + bx[i][1]);
      for (int j = 2; j <= lj; ++j) {
        const int t = b[j - 2];
        const float e = em.at(s, t), yt = em.y[t];
        add(counts.m_mm_lp, fm[i - 1][j - 1] + mm + e + bm[i][j]);
        add(counts.m_gm_lp, fx[i - 1][j - 1] + gm + e + bm[i][j]);
        add(counts.m_gm_lp, fy[i - 1][j - 1] + gm + e + bm[i][j]);
        add_to(scount(s, t), fm[i][j] + bm[i][j]);
        add(counts.m_mg_lp, fm[i - 1][j] + mg + xs + bx[i][j]);
        add(counts.m_gg_lp, fx[i - 1][j] + gg + xs + bx[i][j]);
        add_to(xcount(s), fx[i][j] + bx[i][j]);
        add(counts.m_mg_lp, fm[i][j - 1] + mg + yt + by[i][j]);
        add(counts.m_gg_lp, fy[i][j - 1] + gg + yt + by[i][j]);
        add_to(ycount(t), fy[i][j] + by[i][j]);
      }
    }
    add(counts.m_mf_lp, fm[li][lj] + mf);
    add(counts.m_gf_lp, fx[li][lj] + gf);
    add(counts.m_gf_lp, fy[li][lj] + gf);
    counts.print(std::cerr);
  }
  return m_tot_lp;
}
