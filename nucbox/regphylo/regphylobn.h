// The regulatory phylogeny network: for one factor (its motif) and one promoter window of L
// aligned positions, a regulation variable per species-tree node (-1 = not regulated, r = site
// start) and a base variable per node and position, each with its local distribution, plus ChIP
// sensors attached to nodes. The mean-field inference reads the members directly and drives the
// state.
//
// Ids, with N tree nodes: node n's regulation variable is n, its base at position i is
// N + i*N + n, sensors follow from (L + 1)*N on.
//
// Window: a promoter of len columns is seen through the last min(len, L) of them; network
// position i is column i + offset with offset = len - min(len, L), positions past the alignment
// are gaps. The inference uses the same window.
#pragma once

#include <list>
#include <vector>

#include "nucbox/regphylo/regdists.h"
#include "pgm/bnet.h"

class options;
class SpeciesPhylogeny;
class ContextSub1Model;
class DnaPSSM;
class MultiAlignIndelStruct;
class ChIPStatModel;

// The offset of the window of L positions onto an alignment of len columns.
inline int regphylo_window_offset(int len, int L) { return len - (len < L ? len : L); }

class RegPhyloBN : public BNet<int> {
 public:
  // Builds every variable, edge and distribution, then writes the base-distribution report
  // (skipped when L < W + 3). models[n] is node n's context model; the tree, the vector (not to
  // be resized) and the motif must outlive the network.
  RegPhyloBN(const SpeciesPhylogeny& phylo, std::vector<ContextSub1Model>& models,
             DnaPSSM& motif, int length, options& opts);
  ~RegPhyloBN();
  RegPhyloBN(const RegPhyloBN&) = delete;
  RegPhyloBN& operator=(const RegPhyloBN&) = delete;

  // Applies one promoter's indel structure to every base distribution and recomputes has_base
  // and site_start.
  void reinit_indels(const MultiAlignIndelStruct& indels);
  // A ChIP sensor variable for node, both rates log(chip.tp).
  void add_sensor(int node, const ChIPStatModel& chip);
  // Per node, the base distribution at position W + 2 for every covering start, parent base and
  // own base, on standard error.
  void report_nuc_lds();

  const SpeciesPhylogeny& phylo;
  BNStateDispatch<int>* dispatch;
  int alpha_size;
  int promo_len;
  std::vector<int> rv_node;
  std::vector<int> rv_pos;
  std::vector<std::vector<int>> nuc_rvid;
  std::vector<int> reg_rvid;
  std::vector<std::list<int>> pos_rvids;
  std::list<int> reg_rvids;
  std::vector<int> rv_parent;
  std::vector<int> rv_prev;
  std::vector<int> rv_second_child;
  std::vector<int> rv_first_child;
  std::vector<int> rv_next;
  int motif_len;
  std::vector<int> sensor_rvid;
  std::vector<LDSingReg*> reg_lds;
  std::vector<LDPromoNucSingReg*> nuc_lds;
  std::vector<LDSingRegSensor*> sensor_lds;
  std::vector<std::vector<bool>> has_base;
  std::vector<std::vector<bool>> site_start;
};
