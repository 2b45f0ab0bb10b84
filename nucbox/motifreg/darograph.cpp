// The dose-threshold graph (see darograph.h).
#include "nucbox/motifreg/darograph.h"

#include <climits>
#include <iostream>

#include "base/error.h"
#include "nucbox/motifreg/sitegeneopti.h"
#include "nucbox/motifreg/tfactivities.h"
#include "nucbox/motifreg/tfgeneaffin.h"
#include "stdalg/alg/assignscore.h"
#include "stdalg/ds/assigniter.h"

// ---- construction and init ---------------------------------------------------------------------

DarOptiGraph::DarOptiGraph() : m_heap(true) {}

DarOptiGraph::DarOptiGraph(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf,
                           float cost)
    : m_heap(true) {
  if (model) init(model, loc_eval, tf, cost);
}

// Copies the four cardinalities, checks them, then sizes the tables by node id. m_multip[i] = D^i
// weights threshold i, so N = D^(R-1); e.g. D = 3, R = 3, A = 2 gives m_multip = {1, 3}, N = 9 and
// ids 0..26.
void DarOptiGraph::init(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf,
                        float cost) {
  std::cerr << "will init DarOptiGraph for tf " << tf << '\n';
  m_opti = model;
  m_tf = tf;
  m_loc_eval = loc_eval;
  m_dose_card = model->m_dose_card;
  m_affin_card = model->m_affin_card;
  m_expr_card = model->m_expr_card;
  m_resp_card = model->m_resp_card;
  m_pos_cost_const = cost;
  // R = 1 leaves no threshold to enumerate, D = 1 no first threshold of at least 1, A = 0 no layer
  // to write: none of them is a table the graph can fit.
  if (m_resp_card < 2 || m_dose_card < 2 || m_affin_card < 1)
    FATAL("the dose-threshold graph of TF " << tf << " needs ResponseCard >= 2, DoseCard >= 2 and"
                                            << " at least one affinity bin, got "
                                            << m_resp_card << ", " << m_dose_card << " and "
                                            << m_affin_card);
  // Loads the TF's dose lists before any pricing or search reads them.
  get_dose_id_space();
  const int D = m_dose_card, R = m_resp_card;
  m_multip.resize(R - 1);
  long long n = 1;
  for (int i = 0; i < R - 1; ++i) {
    m_multip[i] = (int)n;
    n *= D;
    // n is long long so the product is tested before N or the node count is narrowed to int.
    if (n * (m_affin_card + 1) > INT_MAX)
      FATAL("the dose-threshold graph of TF " << tf << ": " << m_affin_card + 1 << " layers of "
                                              << D << "^" << R - 1
                                              << " dose vectors do not fit in int node ids");
  }
  m_dosevec_num = (int)n;
  m_max_node_id = (m_affin_card + 1) * m_dosevec_num;
  std::cerr << "max_node_id = " << m_max_node_id << '\n';
  // Indexed by node id, layer 0 included; m_edge_costs is addressed by id - N.
  m_visited.resize(m_max_node_id, 0);
  m_pred.resize(m_max_node_id, 0);
  m_edge_costs.resize(m_max_node_id, 0.0f);
  m_max_dose_vec.resize(R, 0);
}

// Re-read at the start of each reoptimize, so the search uses the activity tables as they stand
// then.
void DarOptiGraph::get_dose_id_space() {
  m_dose_conds = m_opti->m_tf_activ->m_dose_conds[m_tf];
  m_dose_min_activ = m_opti->m_tf_activ->m_dose_min_activ[m_tf];
}

// ---- the search --------------------------------------------------------------------------------

void DarOptiGraph::reoptimize() {
  const int N = m_dosevec_num;
  get_dose_id_space();
  // The TF must leave its targets' data sets first, because pricing takes classes from those sets
  // without it; all bins are priced before the search reads m_edge_costs, and the path is written
  // back last.
  remove_tf_from_model();
  m_heap.reset(0);
  std::fill(m_visited.begin(), m_visited.end(), 0);
  // The start is layer 0's id N - 1, whose digits are all D - 1, so every layer 1 vector with
  // first threshold >= 1 is its neighbour; e.g. D = 3, R = 3: id 8 = (2, 2).
  m_heap.insert(N - 1, 0.0f);
  std::cerr << "will reoptimize,  cur fit = " << m_opti->m_fit << '\n';
  if (m_logit) std::cerr << "will calc costs" << '\n';
  for (int a = 0; a < m_affin_card; ++a) {
    if (m_logit) std::cerr << "calc cost for affin_id " << a << '\n';
    calc_edge_costs(a);
  }
  if (m_logit) std::cerr << "done calc costs, will spath" << '\n';
  for (;;) {
    m_cur_cost = 3.4028235e38f;
    m_cur_node = m_heap.extract_min(m_cur_cost);
    if (m_cur_node == -1)
      FATAL_AT("DarOptiGraph", 101, "Heap is empty before reaching the end, this should not happen\n");
    if (m_logit) std::cerr << "extract min, node " << m_cur_node << " cost " << m_cur_cost << '\n';
    m_visited[m_cur_node] = 1;
    // E.g. node 22 with N = 9 is layer 2, dose vector 4, thresholds (1, 1).
    const int L = m_cur_node / N, v = m_cur_node % N;
    // The first node of layer A to leave the heap ends the search; m_cur_node and m_cur_cost keep
    // it for the walk back.
    if (L == m_affin_card) break;
    if (m_logit) std::cerr << "affin " << L << " dosevec " << v << '\n';
    init_max_dose_vec(v);
    // Neighbours lie in layer L + 1, their first threshold from 1 and each threshold bounded by
    // v's.
    expose_neighbors(0, 1, (L + 1) * N);
  }
  std::cerr << "done spath, new cur fit = " << m_cur_cost << '\n';
  std::cerr << "finished at node id " << m_cur_node << '\n';
  update_optimal_dar();
  m_opti->update_fits(m_tf);
}

void DarOptiGraph::remove_tf_from_model() {
  const Matrix<int>& signif = m_opti->m_affin_param->m_signif;
  for (size_t g = 0; g < m_opti->m_gene_dsets.size(); ++g) {
    if (m_logit) std::cerr << "remove from gene " << g << '\n';
    if (signif[m_tf][g] != 0) m_opti->m_gene_dsets[g].remove_var(m_tf);
  }
}

void DarOptiGraph::init_max_dose_vec(int v) {
  for (int i = 0; i < m_resp_card - 1; ++i) {
    m_max_dose_vec[i] = v % m_dose_card;
    v /= m_dose_card;
  }
}

// Every node of the next layer whose thresholds u satisfy 1 <= u0 <= u1 <= ... and u_i <= t_i,
// threshold 0 outermost, each later one ascending from the one before it.
void DarOptiGraph::expose_neighbors(int i, int s, int n) {
  // Adds the starting value's weight, then steps n by D^i per value; each deeper position starts
  // at x, which keeps the vector non-decreasing. With D = 3, R = 3 and bounds (2, 2) it tries
  // (1,1), (1,2), (2,2), ids 4, 7 and 8 within the next layer.
  n += s * m_multip[i];
  for (int x = s; x <= m_max_dose_vec[i]; ++x, n += m_multip[i]) {
    if (i < m_resp_card - 2)
      expose_neighbors(i + 1, x, n);
    else
      attempt_neighbor(n);
  }
}

void DarOptiGraph::attempt_neighbor(int n) {
  // Settled nodes keep their distance.
  if (m_visited[n] != 0) return;
  // Edges into layer L + 1 carry bin L's prices, stored at L N + v, which is n - N.
  const float c = m_edge_costs[n - m_dosevec_num] + m_cur_cost;
  if (m_heap.is_used(n)) {
    const double k = m_heap.value(n);
    if (k == (double)c) {
      // Keeping the larger id makes the chosen path independent of the order equal-cost
      // predecessors are reached.
      if (m_cur_node > m_pred[n]) m_pred[n] = m_cur_node;  // ties go to the larger predecessor
    } else if (k > (double)c) {
      // Decrease-key on the heap when the new path is cheaper.
      m_heap.change(n, c);
      m_pred[n] = m_cur_node;
    }
  } else {
    m_heap.insert(n, c);
    m_pred[n] = m_cur_node;
  }
}

void DarOptiGraph::update_optimal_dar() {
  const int N = m_dosevec_num, R = m_resp_card, D = m_dose_card;
  const int nconds = m_opti->m_num_conds;
  std::cerr << "will update optimal dar" << '\n';
  std::vector<ds_bitvec> sets(R, ds_bitvec(nconds));
  std::vector<const ds_bitvec*> ptrs(R);
  // ptrs point into sets, which is never resized, so they stay valid across nodes.
  for (int r = 0; r < R; ++r) ptrs[r] = &sets[r];
  const TfGeneAffinAParam& affin = *m_opti->m_affin_param;
  DarAParam& dar = m_opti->m_dars[m_tf];
  // Walks m_pred from the end node back through layer 1, writing each bin's thresholds into the
  // TF's table and putting the TF back into its targets' data sets with one condition set per
  // response level.
  while (m_cur_node >= N) {
    const int a = m_cur_node / N - 1;
    std::cerr << "at node " << m_cur_node << " affin " << a << '\n';
    m_cur_genes = affin.m_bin_genes[m_tf][a];
    init_max_dose_vec(m_cur_node % N);
    // The sets are reused for every node, so they are cleared first.
    for (auto& s : sets) s.set(false);
    for (int i = 0; i < R - 1; ++i) {
      const int t = m_max_dose_vec[i];
      std::cerr << "update curve " << i << " at affin " << a << " to " << t << '\n';
      dar.m_dose_thresh[a][i] = t;
      dar.m_activ_thresh[a][i] = m_dose_min_activ[t];
    }
    // Dose level d gets response r, the first i with t_i > d, else R - 1; d ascends and thresholds
    // never descend, so r only moves up. E.g. thresholds (1, 2), D = 3: doses 0, 1, 2 go to
    // responses 0, 1, 2.
    int r = 0;
    for (int d = 0; d < D; ++d) {
      while (r < R - 1 && m_max_dose_vec[r] <= d) ++r;
      for (int c : m_dose_conds[d]) {
        if (m_logit) std::cerr << "cond " << c << " resp " << r << '\n';
        sets[r].set_ind(c);
      }
    }
    // Only genes with a non-zero significance get the TF back, the same genes remove_tf_from_model
    // took it from.
    for (int g : m_cur_genes)
      if (affin.m_signif[m_tf][g] != 0) m_opti->m_gene_dsets[g].insert_var(m_tf, ptrs);
    std::cerr << "done update node" << '\n';
    // A layer 1 node's predecessor is the start N - 1, which ends the loop.
    m_cur_node = m_pred[m_cur_node];
  }
}

// ---- pricing -----------------------------------------------------------------------------------

void DarOptiGraph::calc_edge_costs(int a) {
  // The steps need this order: the bin's genes, their classes, counters with every condition at
  // response R - 1, then the enumeration from threshold 0 at position 0 with an empty undo log;
  // prices land at a N + id.
  init_cur_genes(a);
  if (m_logit)
    std::cerr << "m_cur_genes inited, affin " << a << " size = " << m_cur_genes.size() << '\n';
  init_ecs();
  init_ec_counters();
  m_threshes.assign(m_resp_card - 1, 0);
  m_cost_base = a * m_dosevec_num;
  m_undo.clear();
  iter_dose_thresh(0, 0, 0);
}

void DarOptiGraph::init_cur_genes(int a) { m_cur_genes = m_opti->m_affin_param->m_bin_genes[m_tf][a]; }

// Classes are the non-empty cells of each gene's data set (the TF removed), in iterator order.
void DarOptiGraph::init_ecs() {
  const int J = (int)m_cur_genes.size(), K = m_expr_card;
  m_gene_cond_ec.resize(J, m_opti->m_num_conds, 0);
  m_ecs.assign(J, {});
  DsetAssignIter it;
  for (int j = 0; j < J; ++j) {
    const int g = m_cur_genes[j];
    if (m_logit) std::cerr << "calc for gene " << j << '\n';
    const DsetAssign& ds = m_opti->m_gene_dsets[g];
    int e = 0;
    // For position j, each cell the iterator visits becomes class e - 1; its K counts are read
    // from cell_count at it.cur + 1 + k, and every condition set in the cell is mapped to that
    // class.
    for (it.restart(&ds); it.cur < it.size; ++it) {
      ++e;
      m_ecs[j].emplace_back(K, 0);
      if (m_logit) std::cerr << "ec iter, max_ec = " << e << " out counts = " << '\n';
      for (int k = 0; k < K; ++k) {
        const int count = ds.cell_count(it.cur + 1 + k);
        m_ecs[j][e - 1][k] = count;
        if (m_logit) std::cerr << "c = " << k << " multip = " << count << '\n';
      }
      for (ds_bitvec_iter c(*ds.cells[it.cur]); (int)c != -1; ++c) m_gene_cond_ec[j][(int)c] = e - 1;
    }
  }
}

void DarOptiGraph::init_ec_counters() {
  const int J = (int)m_cur_genes.size(), R = m_resp_card, K = m_expr_card;
  m_ec_counters.resize(J);
  if (m_logit) std::cerr << "will init ec_counters" << '\n';
  // Each gene's table is E classes by R responses of K counts; only column R - 1 starts filled,
  // with the class totals, since before any update_counters call no dose level has a lower
  // response.
  for (int j = 0; j < J; ++j) {
    std::cerr << "g = " << j << '\n';
    const int E = (int)m_ecs[j].size();
    Matrix<std::vector<int>>& m = m_ec_counters[j];
    m.resize(0, 0);
    m.resize(E, R, std::vector<int>(K, 0));
    for (int e = 0; e < E; ++e) m[e][R - 1] = m_ecs[j][e];
  }
  std::cerr << "done init counters" << '\n';
}

// Prices every non-decreasing vector with t_i from s to D - 1 at position i and deeper. Response i
// holds dose levels t_(i-1)..t_i - 1 and R - 1 the rest, because after each value update_counters
// moves dose t_i into response i before t_i grows. With D = 3, R = 3 the order is (0,0), (0,1),
// (0,2), (1,1), (1,2), (2,2), ids t0 + 3 t1.
void DarOptiGraph::iter_dose_thresh(int s, int i, int n) {
  const int D = m_dose_card, R = m_resp_card, K = m_expr_card;
  if (m_logit) std::cerr << "idt " << s << " level " << i << " node " << n << '\n';
  m_threshes[i] = s;
  n += m_multip[i] * s;
  if (m_logit) std::cerr << "base node_id = " << n << '\n';
  while (m_threshes[i] < D) {
    if (i < R - 2) {
      // Undo the inner enumeration's moves, newest first, instead of saving a copy.
      const size_t mark = m_undo.size();
      iter_dose_thresh(m_threshes[i], i + 1, n);
      while (m_undo.size() > mark) {
        const auto [pos, dose] = m_undo.back();
        m_undo.pop_back();
        for (size_t j = 0; j < m_cur_genes.size(); ++j) {
          Matrix<std::vector<int>>& cnt = m_ec_counters[j];
          const int g = m_cur_genes[j];
          for (int c : m_dose_conds[dose]) {
            const int e = m_gene_cond_ec[j][c], v = m_opti->m_disc_expr[c][g];
            // Reverses one update_counters move: the dose level goes back from response pos to R -
            // 1.
            --cnt[e][pos][v];
            ++cnt[e][R - 1][v];
          }
        }
      }
    } else {
      float cost = 0.0f;
      if (m_logit) {
        std::cerr << "will calc cost" << '\n' << "node is " << n << '\n';
        std::cerr << "threshes are: " << n % D << " and " << (n / D) % D << '\n';
        std::cerr << "counters are:";
      }
      for (size_t j = 0; j < m_cur_genes.size(); ++j) {
        const int g = m_cur_genes[j];
        const int nvars = m_opti->m_gene_dsets[g].nvars;
        if (m_logit) {
          for (const std::vector<int>& cell : m_ec_counters[j].data) {
            for (int k = 0; k < K && k < 3; ++k) std::cerr << (k ? " " : "") << cell[k];
            std::cerr << '\n';
          }
          std::cerr << '\n' << "gene " << g << " gene indeg = " << nvars - 1 << '\n';
        }
        // Each gene adds m_pos_cost_const minus the evaluator's score of its counter table and
        // nvars.
        const float score = m_loc_eval->eval(m_ec_counters[j].data, nvars);
        cost = (m_pos_cost_const - score) + cost;
        if (m_logit) std::cerr << "gene " << j << " tot_cost = " << cost << '\n';
      }
      // Stored at bin N + id, which attempt_neighbor reads as node - N.
      m_edge_costs[n + m_cost_base] = cost;
      if (m_on_priced) m_on_priced(n);
    }
    // Runs after the inner enumeration's moves are undone, so only dose t_i moves, and the next,
    // higher t_i sees it at response i.
    update_counters(i, m_threshes[i]);
    ++m_threshes[i];
    n += m_multip[i];
    if (m_logit) std::cerr << "into node_id " << n << '\n';
  }
}

// Dose level d leaves response R - 1 for response i: threshold i is now the first above it.
void DarOptiGraph::update_counters(int i, int d) {
  const int R = m_resp_card;
  if (m_logit) std::cerr << "update counters, level = " << i << " thresh = " << d << '\n';
  for (size_t j = 0; j < m_cur_genes.size(); ++j) {
    Matrix<std::vector<int>>& cnt = m_ec_counters[j];
    const int g = m_cur_genes[j];
    for (int c : m_dose_conds[d]) {
      const int e = m_gene_cond_ec[j][c], v = m_opti->m_disc_expr[c][g];
      if (m_logit) std::cerr << "cond = " << c << '\n' << "ec = " << e << '\n' << "out = " << v << '\n';
      ++cnt[e][i][v];
      // A negative R - 1 count, which a second move of the same dose level would cause, is fatal.
      if (--cnt[e][R - 1][v] < 0) FATAL_AT("DarOptiGraph", 348, "NEgative counter, " << cnt[e][R - 1][v]);
    }
  }
  // Every move is logged, including those at position 0, which no caller undoes; calc_edge_costs
  // clears the log for the next bin.
  m_undo.emplace_back(i, d);
}
