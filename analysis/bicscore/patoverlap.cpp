// Pattern-overlap reduction: set-up with the pattern-association score, hot genes, merging of
// biclusters of one pattern on overlapping ranges, and the pairwise hot-block reduction pass.
#include "analysis/bicscore/patoverlap.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <list>
#include <map>

#include "analysis/expbic/bicset.h"
#include "analysis/seqdb/expseqdb.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "base/options.h"

// The scope argument is unused; the scorer always reads the "PatScore" section. The constructor
// then checks that section's VarGroup list and loads the score statistics into the scorer.
BicSetPatOverlapReduce::BicSetPatOverlapReduce(ExpSeqDB& d, options& opts,
                                               const std::string& /*scope*/)
    : db(d), pat_score(d.exp_graph, *d.exp_wgt_scheme, opts, "PatScore") {
  // Only the first listed group is used, as the gene group of merged biclusters. An empty list
  // stops the run, as does an index outside 0 .. var_groups_num - 1, such as 2 when the graph has
  // 2 groups.
  std::vector<int>* groups = opts.get_ints("PatScore", "VarGroup", true);
  if (groups->empty()) FATAL("PatScore::VarGroup names no gene group");
  var_group = groups->front();
  if (var_group < 0 || var_group >= db.exp_graph.var_groups_num)
    FATAL("PatScore::VarGroup names gene group " << var_group << ", the graph has "
                                                 << db.exp_graph.var_groups_num);
  const std::string stat_name = opts.get_str("Tables", "score_tab", true);
  std::ifstream stat;
  if (!open_table_file(stat, stat_name)) FATAL("Cannot open score table " << stat_name);
  // The global table is optional. If it does not open, the unopened stream is still passed to
  // read_score_stat, and the byte order mark is skipped only on an open stream.
  std::ifstream glob(opts.get_str("Tables", "glob_score_tab", true));
  if (glob) skip_byte_order_mark(glob);
  pat_score.read_score_stat(stat, glob, stat_name);
}

// The motif entries may cover fewer biclusters than the set holds. Ids at or past their count read
// as pattern "none" with range -1 to -1, so unify_on_range puts such biclusters in one group.
std::string BicSetPatOverlapReduce::pattern_of(int b) const {
  const BicSet& s = *db.bic_set;
  return b < static_cast<int>(s.patterns.size()) ? s.patterns[b] : std::string("none");
}

int BicSetPatOverlapReduce::range_start_of(int b) const {
  const BicSet& s = *db.bic_set;
  return b < static_cast<int>(s.patterns.size()) ? s.range_starts[b] : -1;
}

int BicSetPatOverlapReduce::range_end_of(int b) const {
  const BicSet& s = *db.bic_set;
  return b < static_cast<int>(s.patterns.size()) ? s.range_ends[b] : -1;
}

// A gene is hot when the set without it scores strictly lower than the whole set; every test
// starts from the whole set and uses the score's incremental removal and re-insertion.
void BicSetPatOverlapReduce::find_hot_genes() {
  BicSet& s = *db.bic_set;
  const int G = db.univ.num_vars();
  const int B = static_cast<int>(s.bics.size());
  // resize only appends empty entries. Entries of inactive biclusters keep what they held, while
  // each active entry is cleared below.
  hot_genes.resize(B, ds_bitvec(G));
  ds_bitvec genes;
  for (int i = 0; i < B; ++i) {
    std::cerr << "test bic " << i << " for hot genes" << std::endl;
    if (!s.active.get_ind(i)) continue;
    hot_genes[i] = ds_bitvec(G);
    s.bics[i].get_vars_set(genes);
    // score_set loads the gene set into the scorer. Each removal below is undone by add_gene
    // before the next gene is tried. A gene whose removal leaves the score equal is not hot.
    pat_score.score_set(genes, nullptr, -1);
    const float full = pat_score.score(nullptr, -1);
    for (ds_bitvec_iter it(genes); it >= 0; ++it) {
      const int g = it;
      pat_score.del_gene(g);
      const float without = pat_score.score(nullptr, -1);
      if (without < full) hot_genes[i].set_ind(g);
      pat_score.add_gene(g, -1);
    }
    std::cerr << "bic " << i << " hot genes " << hot_genes[i].on_bits() << std::endl;
  }
}

// Within one pattern group, a pair on overlapping closed ranges merges into the first when the
// union of their genes scores at least both stored scores; the group is then scanned afresh.
void BicSetPatOverlapReduce::unify_on_range() {
  BicSet& s = *db.bic_set;
  const int n = static_cast<int>(s.bics.size());
  std::map<std::string, std::list<int>> groups;
  // Each list keeps ascending bicluster order, so the earlier id is the one that absorbs the
  // other.
  for (int b = 0; b < n; ++b) groups[pattern_of(b)].push_back(b);
  ds_bitvec g1, uni;
  std::vector<int> conds, cgroups;
  for (auto& [pat, members] : groups) {
    if (members.size() < 2) continue;
    auto cur = members.begin();
    while (cur != members.end()) {
      const int b1 = *cur;
      s.bics[b1].get_vars_set(g1);
      const int s1 = range_start_of(b1), e1 = range_end_of(b1);
      const float score1 = s.scores[b1];
      bool merged = false;
      for (auto it = std::next(cur); it != members.end(); ++it) {
        const int b2 = *it;
        const int s2 = range_start_of(b2), e2 = range_end_of(b2);
        // Ranges are closed, so sharing one end counts as overlap: 10..20 and 20..30 are tested,
        // while 0..5 and 6..9 are not.
        if (e2 < s1 || e1 < s2) continue;
        s.bics[b2].get_vars_set(uni);
        uni.oreq(g1);
        const float m = pat_score.score_set(uni, nullptr, -1);
        // A NaN union score fails both comparisons and blocks the merge.
        if (!(m >= score1 && m >= s.scores[b2])) continue;
        std::cerr << "will integrate " << b1 << "\t" << b2 << std::endl;
        std::cerr << "pats are " << pat << " " << "ranges are " << s1 << " " << e1 << " and "
                  << s2 << " " << e2 << std::endl;
        // These are the conditions the scorer chose for the union, so this call must follow the
        // score_set of uni.
        pat_score.get_conds(conds, cgroups);
        s.replace_bic(b1, conds, cgroups, uni, var_group, pat, std::min(s1, s2),
                      std::max(e1, e2));
        s.active.clr_ind(b2);
        members.erase(it);
        merged = true;
        break;
      }
      // After a merge, b1 holds the wider range, which can now overlap members skipped earlier, so
      // the scan restarts from the group's first member. Each merge removes one member, so the
      // loop ends.
      cur = merged ? members.begin() : std::next(cur);
    }
  }
}

void BicSetPatOverlapReduce::reduce_bic_set(float max_overlap, std::ostream& key_out,
                                            std::ostream& data_out, std::ostream& motif_out) {
  // Merging first means hot genes are taken on the merged sets, and the pass needs hot_genes
  // filled.
  unify_on_range();
  find_hot_genes();
  reduce_pass(max_overlap, key_out, data_out, motif_out);
}

void BicSetPatOverlapReduce::reduce_pass(float max_overlap, std::ostream& key_out,
                                         std::ostream& data_out, std::ostream& motif_out) {
  BicSet& s = *db.bic_set;
  const ExpVarGraphBase& graph = db.exp_graph;
  const int n = static_cast<int>(s.bics.size());
  std::vector<int> list;
  for (int b = 0; b < n; ++b)
    if (s.active.get_ind(b)) list.push_back(b);
  // Size of a bicluster's block: hot genes x condition nodes.
  auto size_of = [&](int b) {
    return static_cast<int>(hot_genes[b].on_bits()) * static_cast<int>(s.bics[b].exp_nodes.on_bits());
  };
  // One flag per condition, set from b1's condition nodes, so e_inter counts b2's nodes whose
  // condition b1 also holds.
  std::vector<char> cond_ids(graph.exps_num, 0);
  size_t i = 0;
  while (i < list.size()) {
    const int b1 = list[i];
    const int size1 = size_of(b1);
    std::fill(cond_ids.begin(), cond_ids.end(), 0);
    for (ds_bitvec_iter e(s.bics[b1].exp_nodes); e >= 0; ++e) cond_ids[graph.node_exp_id[e]] = 1;
    size_t j = i + 1;
    bool restart = false;
    while (j < list.size()) {
      const int b2 = list[j];
      int e_inter = 0;
      for (ds_bitvec_iter e(s.bics[b2].exp_nodes); e >= 0; ++e)
        if (cond_ids[graph.node_exp_id[e]]) ++e_inter;
      const int v_inter = hot_genes[b1].on_bits_and(hot_genes[b2]);
      const int size2 = size_of(b2);
      const int overlap = v_inter * e_inter;
      // Not symmetric, and above 1 when b2 holds several nodes of one of b1's conditions.
      const double frac =
          static_cast<double>(overlap) / static_cast<double>(size1 + size2 - overlap);
      // Only fractions strictly above 0.1 are traced. For example, an overlap of 2 between blocks
      // of sizes 2 and 2 gives 2 / (2 + 2 - 2) = 1.
      if (frac > 0.1) {
        std::cerr << "overlap, ser1 " << i << " ser2 " << j << std::endl;
        std::cerr << "bic1 " << b1 << " pat1 " << pattern_of(b1) << " bic2 " << b2 << " pat2 "
                  << pattern_of(b2) << std::endl;
        std::cerr << "size1 " << size1 << " size2 " << size2 << " v_inter " << v_inter
                  << " e_inter " << e_inter << " frac " << frac << std::endl;
      }
      // The negation keeps the pair both when the fraction equals max_overlap and when it is NaN,
      // as with 0 / 0 from two empty blocks.
      if (!(static_cast<float>(frac) > max_overlap)) {
        ++j;
        continue;
      }
      // The last id moves into slot j and j stays, so the moved id is compared with b1 next.
      if (s.scores[b1] > s.scores[b2]) {
        std::cerr << "remove b2 " << std::endl;
        list[j] = list.back();
        list.pop_back();
        continue;
      }
      // On equal scores, b1 goes. The last id takes slot i, and its scan starts again from i + 1.
      std::cerr << "remove b1 " << std::endl;
      list[i] = list.back();
      list.pop_back();
      restart = true;
      break;
    }
    if (!restart) ++i;
  }
  std::cerr << "reduced set " << std::endl;
  // Survivors are renumbered from 0 in list order, which the swaps above can change. The trace
  // line prints the range end before the start.
  for (size_t k = 0; k < list.size(); ++k) {
    const int b = list[k];
    std::cerr << b << "\t" << pattern_of(b) << "\t" << range_end_of(b) << "\t" << range_start_of(b)
              << std::endl;
    s.bics[b].dump_to_tables(static_cast<int>(k), key_out, data_out);
    const int gene_count = static_cast<int>(s.bics[b].var_nodes.on_bits());
    // A bicluster without genes has no hot genes either: its fraction is 0.
    const double hot_frac =
        gene_count == 0 ? 0.0
                        : static_cast<double>(hot_genes[b].on_bits()) / static_cast<double>(gene_count);
    motif_out << k << "\t" << pattern_of(b) << "\t" << range_start_of(b) << "\t"
              << range_end_of(b) << "\t" << hot_frac << std::endl;
  }
  // A failed write must not pass for a reduced set.
  if (!key_out.flush()) FATAL("Cannot write the reduced bicluster key table");
  if (!data_out.flush()) FATAL("Cannot write the reduced bicluster data table");
  if (!motif_out.flush()) FATAL("Cannot write the reduced bicluster motif table");
}
