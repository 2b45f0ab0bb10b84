// Conserved response record: value pairs, the robust line and the table row.
#include "analysis/xspecies/conservedresp.h"

#include <cfloat>
#include <ostream>

#include "stdalg/alg/fits.h"

ConservedResp::ConservedResp(int sp1_, int sp2_, int pid1_, int pid2_, double pv_, float corr_,
                             int n_genes_, std::vector<float>& x, std::vector<float>& y,
                             bool do_fit) {
  init(sp1_, sp2_, pid1_, pid2_, pv_, corr_, n_genes_, x, y);
  if (do_fit) fit();
}

void ConservedResp::init(int sp1_, int sp2_, int pid1_, int pid2_, double pv_, float corr_,
                         int n_genes_) {
  sp1 = sp1_;
  sp2 = sp2_;
  pid1 = pid1_;
  pid2 = pid2_;
  pv = pv_;
  corr = corr_;
  n_genes = n_genes_;
  fitted = false;
}

void ConservedResp::init(int sp1_, int sp2_, int pid1_, int pid2_, double pv_, float corr_,
                         int n_genes_, std::vector<float>& x, std::vector<float>& y) {
  init(sp1_, sp2_, pid1_, pid2_, pv_, corr_, n_genes_);
  init_vecs(x, y);
}

void ConservedResp::init_vecs(std::vector<float>& x, std::vector<float>& y) {
  xs.clear();
  ys.clear();
  // Both values strictly above the missing marker: the marker and NaN are left out.
  for (size_t i = 0; i < x.size() && i < y.size(); ++i)
    if (x[i] > -FLT_MAX && y[i] > -FLT_MAX) {
      xs.push_back(x[i]);
      ys.push_back(y[i]);
    }
}

void ConservedResp::fit() {
  const int n = (int)xs.size();
  if (n < 2) return;
  // The line fit counts from position 1: a leading slot makes every collected pair take part.
  std::vector<float> x1(1, 0.0f), y1(1, 0.0f);
  x1.insert(x1.end(), xs.begin(), xs.end());
  y1.insert(y1.end(), ys.begin(), ys.end());
  medfit(x1, y1, n, &fit_a, &fit_b, &fit_abdev);
  fitted = true;
}

void ConservedResp::print(std::ostream& out) const {
  out << sp1 << "\t" << sp2 << "\t" << pid1 << "\t" << pid2 << "\t" << pv << "\t" << (double)corr
      << "\t" << n_genes;
}
