// Ranked-layer observer: affinity bins, threshold choice, score and derivatives, heap entry.
#include "analysis/propbic/pbicchangerankedobs.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"
#include "stdalg/alg/numfunc.h"

namespace {

// Log-binomials with both arguments below 32 are memoised here for every ranked observer.
BinomFuncTable& ranked_hg_table() {
  static BinomFuncTable table(32, 32);
  return table;
}

constexpr float kNoAffinity = 3.4028235e37f;

}  // namespace

// Removes the handlers bound to this object before it goes, so the dispatcher never calls into a
// destroyed observer.
PBicChangeRankedObs::~PBicChangeRankedObs() { unsubscribe_all(); }

void PBicChangeRankedObs::attach(PDynBiclust& b, CompHeap<HeapBin>& h, int n, int sh,
                                 const std::vector<float>& affinities, options& opts,
                                 const std::string& scope, bool gene_moves) {
  add_prop_factor = opts.get_float(scope, "AddPropFactor", true);
  del_prop_factor = opts.get_float(scope, "DelPropFactor", true);
  heap = &h;
  // Runs before bic is replaced, so a second attach drops the handlers it made on the earlier
  // bicluster; on a first attach the guards inside make it do nothing.
  unsubscribe_all();
  bic = &b;
  h_add_var = h_del_var = -1;
  if (gene_moves) {
    h_add_var = subscribe_handler(b, 1, *this, &PBicChangeRankedObs::on_add_var);
    h_del_var = subscribe_handler(b, 3, *this, &PBicChangeRankedObs::on_del_var);
  }
  h_reset = subscribe_handler(b, 0, *this, &PBicChangeRankedObs::on_reset);
  h_change_me =
      subscribe_handler(b, b.m_node_change_code[n], *this, &PBicChangeRankedObs::on_change_me);
  subscribed = true;
  node = n;
  sub_heap = sh;
  thresh_bin = -100.0f;
  num_bins = opts.get_int(scope, "NumOfAffinBins", true);
  thresh_update_factor = opts.get_float(scope, "ThreshUpdateFactor", true);
  thresh_countdown = 0;
  deriv_update_factor = opts.get_float(scope, "ScoreDerivUpdateFactor", true);
  deriv_countdown = 0;
  logit = opts.get_int(scope, "Logit", true) != 0;
  num_genes = b.m_graph->univ.num_vars();
  min_num_genes = opts.get_int(scope, "MinNumOfGenes", true);
  min_log_pv = opts.get_float(scope, "MinLogPV", true);
  first_bin_min_size = opts.get_int(scope, "FirstBinMinSize", true);
  init_bins(affinities);
}

void PBicChangeRankedObs::unsubscribe_all() {
  if (!bic || !subscribed) return;
  event_dispatch& d = bic->m_dispatch;
  if (h_add_var >= 0) d.unsubscribe(1, h_add_var);
  if (h_del_var >= 0) d.unsubscribe(3, h_del_var);
  d.unsubscribe(0, h_reset);
  d.unsubscribe(bic->m_node_change_code[node], h_change_me);
  subscribed = false;
}

void PBicChangeRankedObs::init_bins(const std::vector<float>& affinities) {
  std::cerr << "will init bins, prop node " << node << "\n";
  const int nb = std::max(num_bins, 0);
  bin_members.assign(nb, 0);
  bin_sizes.assign(nb, 0);
  gene_bin.resize(num_genes, -1);
  std::cerr << "RANKED gen bin size " << affinities.size() << "\n";
  std::vector<std::pair<float, int>> order;
  // Affinities past the gene count are ignored, and genes past the vector's end keep bin -1.
  const int len = std::min(static_cast<int>(affinities.size()), num_genes);
  for (int g = 0; g < len; ++g) {
    const float a = affinities[g];
    if (!std::isnan(a) && a < kNoAffinity) order.emplace_back(a, g);
  }
  std::sort(order.begin(), order.end());
  const int n = static_cast<int>(order.size());
  int p = 0;
  for (int i = 0; i < nb; ++i) {
    const int left = nb - i;
    // The target is the ceiling of the genes left over the bins left: 10 genes in 3 bins give 4,
    // then ceil(6/2) = 3, then 3.
    int target = (n - p + left - 1) / left;
    // FirstBinMinSize only enlarges bin 0, capped at the genes there are: with 10 genes a minimum
    // of 6 gives bins 6, 2, 2, and a minimum of 20 gives 10, 0, 0.
    if (i == 0 && target < first_bin_min_size) target = std::min(n, first_bin_min_size);
    std::cerr << "RANKED max ser " << n << " ser id " << p << "num bins " << num_bins << " bin "
              << i << "\n";
    int size = 0;
    if (p < n) {
      // The opening gene's run of equal affinities stays whole, past the target if need be.
      const float open = order[p].first;
      gene_bin[order[p++].second] = i;
      size = 1;
      // Only a tie with the opening value extends a bin, so a run that starts mid-bin can be cut:
      // affinities 1,2,2,2,3,4 in 3 bins give 1 and the lowest-id 2, then the other two 2s, then 3
      // and 4.
      while (p < n && (order[p].first == open || size < target)) {
        gene_bin[order[p++].second] = i;
        ++size;
      }
    }
    std::cerr << "RANKED gen bin " << i << " bin_size " << size << " cur val ";
    if (p < n)
      std::cerr << static_cast<double>(order[p].first);
    else
      std::cerr << "none";
    std::cerr << "\n";
    bin_sizes[i] = size;
  }
}

double PBicChangeRankedObs::overlap_score(int all, int k, int in) const {
  // Counts no bicluster can have carry no probability (a gene counted through two of its nodes).
  if (in < 0 || in > k || in > all || all - in > num_genes - k || all > num_genes) return 0.0;
  // Negated, so a rarer overlap scores higher: N = 100, A = 20, k = 10, I = 5 gives about 3.84.
  return -ranked_hg_table().dbl_log_hg(num_genes, all, k, in);
}

void PBicChangeRankedObs::update_thresh() {
  const int k = static_cast<int>(bic->m_var_nodes.on_bits());
  // Starting from the floor with a strict comparison, a cut must score above MinLogPV to be
  // chosen; a best score equal to the floor leaves no threshold and a zero score.
  float best = min_log_pv;
  thresh_in = thresh_all = 0;
  thresh_bin = -100.0f;
  if (logit) std::cerr << "RANKED will updt bsize " << k << " all " << 0 << "\n";
  int A = 0, I = 0;
  for (int t = 0; t < num_bins; ++t) {
    A += bin_sizes[t];
    I += bin_members[t];
    if (I == 0) continue;
    const float s = static_cast<float>(overlap_score(A, k, I));
    // Strict, so equal scores keep the lower bin: with genes 0, 1, 2 all members and bin sizes 1,
    // 1, 1, 0, 0, bins 3 and 4 repeat A = I = 3 and bin 2 stays.
    if (s > best) {
      if (logit)
        std::cerr << "RANKED bin " << t << " all/in " << A << " " << I << " v "
                  << static_cast<double>(s) << "\n";
      thresh_bin = static_cast<float>(t);
      thresh_in = I;
      thresh_all = A;
      best = s;
    }
  }
  if (logit && thresh_bin >= 0.0f)
    std::cerr << "RANKED new opti thresh bin is " << static_cast<double>(thresh_bin) << " score "
              << static_cast<double>(best) << "\n";
  recalc_deriv();
}

void PBicChangeRankedObs::recalc_deriv() {
  if (thresh_in == 0) {
    score = posder = negder = 0.0f;
  } else {
    const int k = static_cast<int>(bic->m_var_nodes.on_bits());
    score = static_cast<float>(overlap_score(thresh_all, k, thresh_in));
    if (logit)
      std::cerr << "RANKED recalc deriv " << thresh_all << " " << thresh_in << " bicsz " << k
                << "\n";
    if (thresh_in != thresh_all) {
      // posder is the change of S when one more member joins inside the threshold, negder when it
      // joins outside; both are taken before MinLogPV is subtracted, which a difference would
      // cancel anyway.
      posder = static_cast<float>(overlap_score(thresh_all, k + 1, thresh_in + 1) - score);
      negder = static_cast<float>(overlap_score(thresh_all, k + 1, thresh_in) - score);
    }
    score = score - min_log_pv;
  }
  base_score = score;
  base_genes = static_cast<int>(bic->m_var_nodes.on_bits());
  base_in = thresh_in;
  bic->m_ranked_changed = true;
}

void PBicChangeRankedObs::on_var_move(int sign) {
  // k already counts the moved gene: with MinNumOfGenes 7, the seventh addition is the first to
  // trigger an exact update.
  const int k = static_cast<int>(bic->m_var_nodes.on_bits());
  const int g = bic->m_graph->node_vid[bic->m_cur_var_node];
  const int b = g < static_cast<int>(gene_bin.size()) ? gene_bin[g] : -1;
  bool inside = false;
  if (b >= 0) {
    bin_members[b] += sign;
    // Bins up to thresh_bin are inside; the negative markers -100 and -1 put every bin outside.
    if (static_cast<float>(b) <= thresh_bin) {
      inside = true;
      if (sign < 0 && logit) std::cerr << "RANKED del in var\n";
      thresh_in += sign;
    }
  }
  // Below MinNumOfGenes the moves only step the score. The countdowns truncate factor x k: 0.5 x 7
  // = 3.5 gives 3, so three stepped moves follow and the fourth recomputes at 11 members, giving
  // 5.
  if (thresh_countdown <= 0 && k >= min_num_genes) {
    update_thresh();
    thresh_countdown = static_cast<int>(static_cast<double>(thresh_update_factor) * k);
    deriv_countdown = static_cast<int>(static_cast<double>(deriv_update_factor) * k);
  } else if (deriv_countdown <= 0 && k >= min_num_genes) {
    recalc_deriv();
    thresh_countdown -= 1;
    deriv_countdown = static_cast<int>(static_cast<double>(deriv_update_factor) * k);
  } else {
    thresh_countdown -= 1;
    deriv_countdown -= 1;
    // A deletion subtracts the same derivative an addition would add, so the stepped score is
    // first-order and can drift from S until the next exact recomputation.
    const float d = inside ? posder : negder;
    if (sign > 0)
      score += d;
    else
      score -= d;
  }
  if (logit && thresh_bin >= 0.0f) {
    if (sign > 0)
      std::cerr << "RANKED m_heap_tag aft add var, posder th count " << thresh_in << " "
                << thresh_all << " " << static_cast<double>(posder) << " negder "
                << static_cast<double>(negder) << " cur " << static_cast<double>(score) << "\n";
    else
      std::cerr << "RANKED m_heap_tag aft del var, posder " << static_cast<double>(posder)
                << " negder " << static_cast<double>(negder) << " cur "
                << static_cast<double>(score) << "\n";
  }
  // An entry taken out of the heap is not put back here; only on_change_me reinserts it.
  if (heap->is_used(sub_heap, node)) heap->change(sub_heap, node, key());
}

void PBicChangeRankedObs::on_add_var(int) {
  on_var_move(1);
  if (thresh_in > thresh_all)
    FATAL_AT("PBicChangeRankedObs", 195, "Invalid counters " << thresh_in << " " << thresh_all);
}

void PBicChangeRankedObs::on_del_var(int) {
  on_var_move(-1);
  if (thresh_in > thresh_all)
    FATAL_AT("PBicChangeRankedObs", 252, "Invalid counters " << thresh_in << " " << thresh_all);
}

void PBicChangeRankedObs::on_change_me(int) {
  std::cerr << "RANKED , change prop node " << node << " pid " << bic->m_graph->node_pid[node]
            << " mode " << is_out << "\n";
  is_out = is_out == 0 ? 1 : 0;
  if (heap->is_used(sub_heap, node)) heap->remove(sub_heap, node);
  // The entry is removed and reinserted so it exists whatever its state, keyed for the new side:
  // score 3.5 with DelPropFactor 2 gives 7 inside, and with AddPropFactor 1 gives -3.5 outside.
  heap->insert(sub_heap, node, key());
}

void PBicChangeRankedObs::on_reset(int) {
  score = posder = negder = 0.0f;
  std::fill(bin_members.begin(), bin_members.end(), 0);
  // -1 marks a reset threshold; being negative, it leaves no bin inside.
  thresh_bin = -1.0f;
  thresh_in = thresh_all = 0;
  base_score = 0.0f;
  base_genes = base_in = 0;
  is_out = 1;
  heap->insert(sub_heap, node, -score);
}
