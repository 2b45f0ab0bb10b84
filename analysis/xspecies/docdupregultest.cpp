// Duplicate-regulation test: distances per conserved response, the two rank statistics and the
// summary line.
#include "analysis/xspecies/docdupregultest.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/pairconservedresp.h"
#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

// Present distances come first in ascending order, with NaN distances after them. Equal or
// both-NaN distances fall back to the higher resp first, then dup 1 before dup 0. For example, two
// entries at 0.2 from resp 3 put dup 1 first.
bool DupRank::sort_before(const DupRank& a, const DupRank& b) {
  const bool an = std::isnan(a.dist), bn = std::isnan(b.dist);
  if (an != bn) return bn;
  if (!an && a.dist != b.dist) return a.dist < b.dist;
  if (a.resp != b.resp) return a.resp > b.resp;
  return a.dup > b.dup;
}

namespace {
// Steps 2 to 4 of both statistics: R and G from the ranks, the line and the score.
template <class T>
float rank_score(const std::list<T>& list, const std::vector<int>& rank, int group) {
  // R sums the ranks of present elements in the group and G counts them. N counts the whole list,
  // so O = N - G also includes any -FLT_MAX entries.
  float R = 0;
  int G = 0;
  int i = 0;
  for (const T& e : list) {
    if (e.dist != -FLT_MAX && e.dup == group) {
      R += (float)rank[i];
      ++G;
    }
    ++i;
  }
  const int N = (int)list.size();
  const int O = N - G;
  // U is the Mann-Whitney count from the rank sum, E = O G / 2 its mean, and V = O G (N + 1) / 12
  // its variance. For example, N 4, G 2 and ranks 3 and 4 give R 7, U 4, E 2, V 5/3, z ≈ 1.549 and
  // a score ≈ 0.028.
  const float U = R - (float)G * (G + 1) / 2.0f;
  const float E = (float)O * G / 2.0f;
  // O G (N + 1) in 64 bits: the same as the 32-bit product wherever that one does not wrap.
  const uint64_t prod = (uint64_t)O * (uint64_t)G * (uint64_t)(N + 1);
  const float V = (float)((double)prod / 12.0);
  std::cerr << "W " << R << " n2 " << G << " EU " << E << " Var " << V << std::endl;
  // When G or O is zero, V is zero and z is infinite or NaN. The score erfc(z) lies between 0 and
  // 2 and is small when the group's ranks are high.
  const float z = (U - E) / std::sqrt(V);
  return (float)std::erfc((double)z);
}
}  // namespace

template <class T>
float wilcoxon_rank_sum(std::list<T>& list, int group) {
  // Consecutive ranks in list order for every present element; ties are not averaged.
  std::vector<int> rank(list.size(), 0);
  int next = 1, i = 0;
  for (const T& e : list) {
    if (e.dist != -FLT_MAX) rank[i] = next++;
    ++i;
  }
  return rank_score(list, rank, group);
}

template <class T>
float siegel_tukey(std::list<T>& list, int group) {
  // Alternating from both ends: smallest 1, largest 2, second smallest 3, second largest 4, ...
  const int n = (int)list.size();
  std::vector<int> rank(n, 0);
  int lo = 0, hi = n - 1, k = 1;
  while (lo <= hi) {
    rank[lo] = k;
    if (lo == hi) break;
    rank[hi] = k + 1;
    ++lo;
    --hi;
    k += 2;
  }
  return rank_score(list, rank, group);
}

// Explicit instantiations for DupRank make both templates available to code that sees only their
// declarations.
template float wilcoxon_rank_sum<DupRank>(std::list<DupRank>&, int);
template float siegel_tukey<DupRank>(std::list<DupRank>&, int);

DocDupRegulTest::DocDupRegulTest(DorthoUniverse& du, PairConservedResp& pcr, options& opt,
                                 const std::string& scope)
    : doc_universe(du), pair_resp(pcr) {
  // ShouldRandomize is a required option.
  should_randomize = opt.get_int(scope, "ShouldRandomize", true);
}

void DocDupRegulTest::test_doc(int doc_id, int sp_single, int sp_dup,
                               StateDataSetReal& data_single, StateDataSetReal& data_dup,
                               float anti_sum, bool verbose) {
  // With no best responses the call writes nothing at all.
  const std::vector<ConservedResp>& resps = pair_resp.best_resps_;
  if (resps.empty()) return;
  if (doc_id < 0 || doc_id >= (int)doc_universe.docs.size())
    FATAL("DOC id " << doc_id << " outside the " << doc_universe.docs.size() << " DOCs");
  const DorthoClust& doc = doc_universe.docs[doc_id];
  const int S = (int)doc.domains.size();
  if (sp_single < 0 || sp_single >= S || sp_dup < 0 || sp_dup >= S)
    FATAL("Species " << sp_single << " or " << sp_dup << " outside 0.." << S - 1);
  if (doc.domains[sp_single].empty() || doc.domains[sp_dup].empty()) {
    std::cerr << "DOC " << doc_id << " has no domain of species " << sp_single << " or "
              << sp_dup << std::endl;
    return;
  }
  // The single gene is the first domain of the single species. The duplicates are the first and
  // last domains of the duplicated species, so they are the same gene when it has one domain.
  int g_single = doc.domains[sp_single].front().gid;
  int g_dup1 = doc.domains[sp_dup].front().gid;
  int g_dup2 = doc.domains[sp_dup].back().gid;
  // Randomizing draws all three genes from each species' whole gene universe, independently of the
  // DOC.
  if (should_randomize) {
    SpeciesPhylogeny& phylo = doc_universe.phylo;
    g_single = rand_index(phylo.get_specie_univ(sp_single)->num_vars());
    g_dup1 = rand_index(phylo.get_specie_univ(sp_dup)->num_vars());
    g_dup2 = rand_index(phylo.get_specie_univ(sp_dup)->num_vars());
  }
  std::cerr << "genes " << g_single << " " << g_dup1 << " " << g_dup2 << std::endl;

  ranks.clear();
  float sum1 = 0, sum2 = 0;
  int used = 0;
  for (size_t i = 0; i < resps.size(); ++i) {
    const ConservedResp& r = resps[i];
    // When the single species is the response's second species, the two conditions are swapped so
    // c_single always reads data_single.
    const bool single_second = sp_single == r.sp2;
    const int c_single = single_second ? r.pid2 : r.pid1;
    const int c_dup = single_second ? r.pid1 : r.pid2;
    if (c_single < 0 || c_single >= data_single.m_E || c_dup < 0 || c_dup >= data_dup.m_E)
      FATAL("Conserved response " << i << " names conditions " << c_single << " and " << c_dup
                                  << " outside the data sets (" << data_single.m_E << " and "
                                  << data_dup.m_E << " conditions)");
    const float x = data_single.get_var_s_state(c_single, g_single);
    const float y1 = data_dup.get_var_s_state(c_dup, g_dup1);
    const float y2 = data_dup.get_var_s_state(c_dup, g_dup2);
    // A missing value in any of the three genes drops the response. used counts only the responses
    // kept; with none kept, both means print as NaN.
    if (x == -FLT_MAX || y1 == -FLT_MAX || y2 == -FLT_MAX) continue;
    float d1, d2;
    // For positive correlation the distance is |x - y|. Otherwise it is the distance from the
    // mirror point: x 1, y 2 and anti_sum 3 give 0.
    if (r.corr > 0) {
      d1 = std::fabs(x - y1);
      d2 = std::fabs(x - y2);
    } else {
      d1 = std::fabs(x + y1 - anti_sum);
      d2 = std::fabs(x + y2 - anti_sum);
    }
    // Each kept response adds two entries with the same resp index: dup 0 for the first duplicate
    // and dup 1 for the second.
    ranks.push_back(DupRank{d1, 0, (int)i});
    ranks.push_back(DupRank{d2, 1, (int)i});
    sum1 += d1;
    sum2 += d2;
    ++used;
    if (verbose)
      std::cerr << "DupRegul\t" << doc_id << "\t" << sp_single << "\t" << g_single << "\t" << sp_dup
                << "\t" << g_dup1 << "\t" << g_dup2 << "\t" << d1 << "\t" << d2 << std::endl;
  }
  // Sorting must come first because both statistics take their ranks from list order.
  ranks.sort(DupRank::sort_before);

  const float W1 = wilcoxon_rank_sum(ranks, 0);
  const float W2 = wilcoxon_rank_sum(ranks, 1);
  const float T1 = siegel_tukey(ranks, 0);
  const float T2 = siegel_tukey(ranks, 1);
  const float scores[4] = {W1, W2, T1, T2};
  const char* labels[4] = {"Big\tFirst", "Big\tSecond", "Tight\tFirst", "Tight\tSecond"};
  // The smallest of the four scores is reported with its label. The strict comparison keeps the
  // earlier label on a tie.
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (scores[k] < scores[best]) best = k;
  std::cerr << "DupPVRegul\t" << doc_id << "\t" << sp_single << "\t" << g_single << "\t" << sp_dup
            << "\t" << g_dup1 << "\t" << g_dup2 << "\t" << (double)scores[best] << "\t"
            << labels[best] << "\t" << (double)(sum1 / used) << "\t" << (double)(sum2 / used)
            << "\t" << (double)W1 << "\t" << (double)T1 << "\t" << (double)W2 << "\t"
            << (double)T2 << std::endl;
}
