// One conserved response: a property (condition) of a first species whose responses over the
// shared ortholog clusters correlate with those of a property of a second species, with the
// correlation, its p-value and the number of clusters behind it; optionally two parallel value
// vectors and a least-absolute-deviation line of the second value on the first.
//
// PairConservedResp fills and re-reads these records (init) and writes them (print); the
// duplicate-regulation test reads them.
#pragma once

#include <iosfwd>
#include <vector>

class ConservedResp {
 public:
  // A record of no species and no conditions (-1), p-value 1, no pairs.
  ConservedResp() = default;
  ConservedResp(int sp1, int sp2, int pid1, int pid2, double pv, float corr, int n_genes,
                std::vector<float>& x, std::vector<float>& y, bool do_fit);

  // Stores the seven values and clears fitted; the vectors and fit values stay.
  void init(int sp1, int sp2, int pid1, int pid2, double pv, float corr, int n_genes);
  void init(int sp1, int sp2, int pid1, int pid2, double pv, float corr, int n_genes,
            std::vector<float>& x, std::vector<float>& y);
  // xs, ys := the pairs of x and y (as many steps as x has) with both values present.
  void init_vecs(std::vector<float>& x, std::vector<float>& y);
  // The least-absolute-deviation line over every collected pair; with fewer than two pairs no fit
  // is made and fitted stays false.
  void fit();
  // sp1, sp2, pid1, pid2, pv, corr, n_genes separated by TABs, no line end.
  void print(std::ostream& out) const;

  int sp1 = -1;
  int sp2 = -1;
  int pid1 = -1;
  int pid2 = -1;
  float fit_a = 0;
  float fit_b = 0;
  float fit_abdev = 0;
  bool fitted = false;
  std::vector<float> xs;
  std::vector<float> ys;
  float corr = 0;
  double pv = 1.0;
  int n_genes = 0;
};
