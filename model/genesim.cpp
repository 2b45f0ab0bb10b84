// Gene similarity matrix: per-gene means and squared deviations, then the pairwise Pearson
// correlation r = sum (a - mean a)(b - mean b) / sqrt(ss_a * ss_b) over the chosen experiments,
// quadratic in the number of genes. Missing cells enter neither the means nor the sums.
#include "model/genesim.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

GeneSimMat::GeneSimMat(const VarUniverse& univ)
    : universe(univ), means(univ.num_vars(), 0.0f), sq_devs(univ.num_vars(), 0.0f) {}

void GeneSimMat::recalc(const StateDataSetReal& data, ds_bitvec& exps) {
  const int n = universe.num_vars();
  if (data.num_vars() < n)
    FATAL("GeneSimMat: data set has " << data.num_vars() << " variables, universe " << n);
  std::vector<int> es;
  for (ds_bitvec_iter it(exps); static_cast<int>(it) >= 0; ++it) {
    const int e = it;
    if (e >= data.m_E)
      FATAL("GeneSimMat: experiment " << e << " is not one of the " << data.m_E
                                      << " experiments of the data set");
    es.push_back(e);
  }
  means.assign(n, 0.0f);
  sq_devs.assign(n, 0.0f);
  // Deviation of gene g in experiment e; 0 for a missing cell.
  auto dev = [&](int g, int e) {
    const float x = data.get_var_s_state(e, g);
    return is_present_val(x) ? x - means[g] : 0.0f;
  };
  for (int g = 0; g < n; ++g) {
    float sum = 0;
    int m = 0;
    for (int e : es) {
      const float x = data.get_var_s_state(e, g);
      if (!is_present_val(x)) continue;
      sum += x;
      ++m;
    }
    means[g] = sum / static_cast<float>(m);
  }
  for (int g = 0; g < n; ++g) {
    float ss = 0;
    for (int e : es) {
      const float d = dev(g, e);
      ss += d * d;
    }
    sq_devs[g] = ss;
    std::cerr << "var of " << g << " " << ss << "\n";
  }
  for (int a = 0; a < n; ++a) {
    std::cerr << "calc cov vid1 " << a << " avg " << means[a] << " var " << sq_devs[a] << "\n";
    if (!(sq_devs[a] > 0.0f)) continue;
    for (int b = 0; b < n; ++b) {
      if (b == a || !(sq_devs[b] > 0.0f)) continue;
      float cov = 0;
      for (int e : es) cov += dev(b, e) * dev(a, e);
      const float r = cov / std::sqrt(sq_devs[a] * sq_devs[b]);
      if (r > kMinCorr) {
        similar[{a, b}] = r;
        similar[{b, a}] = r;
      }
    }
  }
}
