// Pattern-association gene-set scorer: construction, gene edits, the set score and the pattern
// search's events.
#include "analysis/bicscore/assocpatscore.h"

#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "nucbox/assocsearch.h"
#include "util/callback.h"

namespace {

int subscribe_pattern(AssocPatternBase<Dna8MerPattern>& p, int code, BicAssocPatScore& s,
                      void (BicAssocPatScore::*handler)(int)) {
  return p.get_dispatch().subscribe(
      code, CBMemberTranslator1<int, BicAssocPatScore, void (BicAssocPatScore::*)(int)>(s, handler));
}

}  // namespace

BicAssocPatScore::BicAssocPatScore(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                                   AssocPatternBase<Dna8MerPattern>& pattern, options& opts,
                                   const std::string& scope)
    : ExpSetScorer(graph, scheme), m_pattern(&pattern), m_saved_bic(graph, scheme),
      m_n_best(opts.get_int(scope, "NumOfScoreConds", true)) {
  setup(opts, scope);
  // Codes 0 and 1 are gene added and removed, 4 remember, 3 revert, and 5 reset. Each id goes into
  // the m_pat_subs slot named in the header, and the destructor cancels with the same code-slot
  // pairs.
  m_pat_subs[3] = subscribe_pattern(pattern, 0, *this, &BicAssocPatScore::on_add_gene);
  m_pat_subs[4] = subscribe_pattern(pattern, 1, *this, &BicAssocPatScore::on_del_gene);
  m_pat_subs[0] = subscribe_pattern(pattern, 4, *this, &BicAssocPatScore::on_remember);
  m_pat_subs[1] = subscribe_pattern(pattern, 3, *this, &BicAssocPatScore::on_revert);
  m_pat_subs[2] = subscribe_pattern(pattern, 5, *this, &BicAssocPatScore::on_reset);
  // Observers are attached before the search's genes go in, so their margins include them.
  attach_observers();
  add_set_nodes(pattern.get_genes(), true);
  if (m_logit) {
    std::cerr << "BAPS in ocnstruction, first bic is:\n";
    m_bic.print(std::cerr);
  }
  // The first snapshot makes a revert from the search before any remember return to the starting
  // set.
  m_bic.remember(m_saved_bic);
  m_saved_var_count = m_var_count;
  m_saved_genes = m_genes;
}

// m_pattern stays null, so the destructor skips unsubscribing and all edits come from the caller.
BicAssocPatScore::BicAssocPatScore(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                                   options& opts, const std::string& scope)
    : ExpSetScorer(graph, scheme), m_saved_bic(graph, scheme),
      m_n_best(opts.get_int(scope, "NumOfScoreConds", true)) {
  setup(opts, scope);
  attach_observers();
}

BicAssocPatScore::~BicAssocPatScore() {
  // Must run while the search still exists; afterwards its events no longer reach this object.
  if (!m_pattern) return;
  event_dispatch& d = m_pattern->get_dispatch();
  d.unsubscribe(4, m_pat_subs[0]);
  d.unsubscribe(3, m_pat_subs[1]);
  d.unsubscribe(5, m_pat_subs[2]);
  d.unsubscribe(0, m_pat_subs[3]);
  d.unsubscribe(1, m_pat_subs[4]);
}

void BicAssocPatScore::setup(options& opts, const std::string& scope) {
  read_set_options(opts, scope);
  const int E = m_graph.exps_num;
  m_cache_cond_scores = opts.get_int(scope, "CacheCondScores", true) != 0;
  // One cache slot per condition, reset to 0 at every score.
  m_cond_cache.assign(E, 0.0f);
  m_logit = opts.get_int(scope, "Logit", true) != 0;
}

void BicAssocPatScore::attach_observers() {
  // Sized once and never moved: the observers subscribe with their own addresses.
  m_cond_obs.resize(m_graph.exps_num);
  // Observers start at 0, so the positive sum starts at 0 with them.
  m_pos_sum = 0.0;
  for (int i = 0; i < m_graph.exps_num; ++i) m_cond_obs[i].attach(m_bic, m_n_best, &m_pos_sum, i);
}

void BicAssocPatScore::add_gene(int gene, int group) {
  // The node is looked up before the membership check; the check runs before anything is changed.
  const int node = gene_node(gene, group == -1 ? m_var_group : group);
  if (m_genes.get_ind(gene)) FATAL("Gene " << gene << " is already in the scored set");
  m_genes.set_ind(gene);
  ++m_var_count;
  if (m_logit) {
    std::cerr << "BAPS add gene " << gene << " n " << node << " aft num " << m_var_count
              << std::endl;
    if (m_var_count < 20)
      for (int i = 0; i < m_graph.exps_num; ++i)
        std::cerr << "val at e " << i << " " << m_cond_obs[i].m_best_val << std::endl;
  }
  // The bicluster's add event reaches every condition observer, which updates its margins.
  m_bic.add_var_node(node);
}

bool BicAssocPatScore::counts(int i, int k, float x) const {
  // A cell without spread never counts, like a flat-marked one.
  return x > m_stat_max2[i][k] && m_stat_max[i][k] != m_stat_mean[i][k];
}

// column() gives the statistics column k and the scale f. Every condition's z is computed, and it
// is written to out when id >= 0 even when the condition does not count, which is how inf shows up
// for a cell without spread. Only counting conditions go into the total and the cache. The cache
// is zeroed first, so non-counting conditions read 0.
float BicAssocPatScore::score(std::ostream* out, int id) {
  float f;
  const int k = column(f);
  if (m_logit)
    std::cerr << "BAPS will score, var_num " << k << " factor " << f << " onb "
              << m_genes.on_bits() << std::endl;
  std::fill(m_cond_cache.begin(), m_cond_cache.end(), 0.0f);
  float total = 0.0f;
  int count = 0;
  for (int i = 0; i < m_graph.exps_num; ++i) {
    const BicAssocPatCondObs& obs = m_cond_obs[i];
    const float x = f * obs.m_best_val;
    const int grp = obs.m_best_node == -1 ? -1 : m_graph.node_group[obs.m_best_node];
    const float mean = m_stat_mean[i][k];
    const float z = (x - mean) / (m_stat_max[i][k] - mean);
    if (out && id >= 0) *out << i << "\t" << z << std::endl;
    if (!counts(i, k, x)) continue;
    ++count;
    if (m_cache_cond_scores) m_cond_cache[i] = z;
    total += z;
    if (m_logit)
      std::cerr << "BAPS pos eid " << i << " score " << x << " max2 " << m_stat_max2[i][k]
                << " avg " << mean << " grp " << grp << std::endl;
  }
  if (m_logit)
    std::cerr << "BAPS score : score " << total << " count " << count << " pos score "
              << m_pos_sum << std::endl;
  m_score = total;
  return total;
}

// Uses the same column, scale and counts() rule as score(), so the returned conditions are exactly
// the ones score() sums.
void BicAssocPatScore::get_conds(std::vector<int>& conds, std::vector<int>& groups) {
  conds.clear();
  groups.clear();
  std::cerr << "BAPS will get conds" << std::endl;
  float f;
  const int k = column(f);
  for (int i = 0; i < m_graph.exps_num; ++i) {
    const BicAssocPatCondObs& obs = m_cond_obs[i];
    if (!counts(i, k, f * obs.m_best_val)) continue;
    conds.push_back(i);
    groups.push_back(obs.m_best_node == -1 ? -1 : m_graph.node_group[obs.m_best_node]);
  }
}

// Rebuilds from an empty set and a zero positive sum. m_genes is assigned after scoring, so it
// holds exactly the given set.
float BicAssocPatScore::score_set(const ds_bitvec& set, std::ostream* out, int id) {
  clear_set();
  m_pos_sum = 0.0;
  add_set_nodes(set, false);
  m_score = score(out, id);
  m_genes = set;
  return m_score;
}

void BicAssocPatScore::verify() {
  for (auto& obs : m_cond_obs) obs.verify();
}

void BicAssocPatScore::on_add_gene(int) {
  // The gene comes from the search's current operation; its node is always taken from VarGroup.
  const int g = m_pattern->get_cur_oper_gene();
  const int node = gene_node(g, m_var_group);
  if (m_logit) std::cerr << "BAPS add gene " << g << " n " << node << std::endl;
  if (m_genes.get_ind(g)) FATAL("Gene " << g << " is already in the scored set");
  m_genes.set_ind(g);
  ++m_var_count;
  m_bic.add_var_node(node);
}

void BicAssocPatScore::on_del_gene(int) { del_gene(m_pattern->get_cur_oper_gene()); }

void BicAssocPatScore::on_remember(int) {
  // Snapshots the bicluster, count and genes together. The condition observers follow through
  // their own remember subscriptions on the bicluster.
  m_bic.remember(m_saved_bic);
  m_saved_var_count = m_var_count;
  m_saved_genes = m_genes;
  if (m_logit) {
    std::cerr << "BAPScore remember" << std::endl;
    m_bic.print(std::cerr);
  }
}

void BicAssocPatScore::on_revert(int) {
  // The bicluster revert reaches the observers, which restore their saved sums and report, keeping
  // the keeper and positive sum in step.
  m_bic.revert(m_saved_bic);
  m_var_count = m_saved_var_count;
  m_genes = m_saved_genes;
  if (m_logit) {
    std::cerr << "BAPScore revert" << std::endl;
    m_bic.print(std::cerr);
  }
}

void BicAssocPatScore::on_reset(int) {
  clear_set();
  // The observers start at 0 again, so the shared positive sum is zeroed to match.
  m_pos_sum = 0.0;
}
