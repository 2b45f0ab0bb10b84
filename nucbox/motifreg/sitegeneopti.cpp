// The site-gene model optimiser: construction, the initial data sets and the cost bookkeeping
// (see sitegeneopti.h).
#include "nucbox/motifreg/sitegeneopti.h"

#include <iostream>
#include <string>

#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "nucbox/motifreg/tfactivities.h"
#include "nucbox/motifreg/tfgeneaffin.h"
#include "stdalg/alg/assignscore.h"
#include "stdalg/ds/assigniter.h"

// m_fit's initial value does not last: update_fits(-1), called at the end of
// prune_affin_init_dset, resets it to 0 and sums the gene fits.
SiteGeneModelDiscOpti::SiteGeneModelDiscOpti(const VarUniverse& univ, TfGeneAffinAParam& affin,
                                             std::vector<int>& genes, std::vector<int>& tfs,
                                             const StateDataSetReal& expr, TfActivities& activ,
                                             const ValSpaceBase& val_space, options& opts,
                                             const char* scope)
    : SiteGeneModel(univ, affin, genes, tfs, opts, scope),
      m_expr_data(&expr),
      m_disc_expr(expr.m_E, std::vector<int>(genes.size(), 0)),
      m_val_space(&val_space),
      m_tf_activ(&activ),
      m_num_conds(expr.m_E),
      m_expr_card(0),
      m_pos_cost_const(0.0f),
      m_loc_eval(nullptr),
      m_fit(1.7014117e38) {
  const int G = (int)m_genes.size(), T = (int)m_tfs.size();
  // The optimisers index the affinity and activity tables with this model's gene and TF indices.
  if (affin.m_genes != m_genes || affin.m_tfs != m_tfs)
    FATAL("the affinity parameters' gene and TF lists (" << affin.m_genes.size() << " genes, "
                                                          << affin.m_tfs.size()
                                                          << " TFs) differ from the model's ("
                                                          << G << " genes, " << T << " TFs)");
  if (activ.m_dose_card != m_dose_card)
    FATAL("the activity tables have " << activ.m_dose_card << " dose levels, DoseCard is "
                                      << m_dose_card);
  // With no TFs the activity tables are not checked; otherwise they need a dose row for each TF,
  // over exactly this data set's conditions.
  if (T > 0 && (activ.m_cond_dose.row_size() < T || activ.m_cond_dose.col_size() != m_num_conds ||
                (int)activ.m_dose_conds.size() < T))
    FATAL("the activity tables give dose levels for " << activ.m_cond_dose.row_size()
                                                      << " TFs over "
                                                      << activ.m_cond_dose.col_size()
                                                      << " conditions; the model needs " << T
                                                      << " TFs over " << m_num_conds
                                                      << " conditions (init_dose_id_spaces)");
  // Gene ids are row indices of the expression values, which prune_affin_init_dset reads per
  // condition.
  for (int v : m_genes)
    if (v < 0 || v >= expr.m_vals.row_size())
      FATAL("gene id " << v << " is not a variable of the expression data set ("
                       << expr.m_vals.row_size() << " variables)");

  m_expr_card = opts.get_int(scope, "ExpressionCard", true);
  // The graphs are only default-built here; init, further down, gives each one the scorer and the
  // cost constant, which must be read first.
  m_tf_graphs.assign(T, DarOptiGraph());
  m_tf_target_list.assign(T, {});
  m_gene_fit.assign(G, 0.0f);
  std::cerr << "in site model construction" << '\n';

  const int bits = opts.get_int(scope, "DSetPerVarBits", true);
  const int max_indeg = opts.get_int(scope, "MaxPossibIndeg", true);
  // A field holds a level plus one, 0 meaning open: narrower fields would drop levels.
  if (bits < 1 || bits > 10)
    FATAL("DSetPerVarBits must lie in 1..10 (an id of three fields fits 30 bits), got " << bits);
  // A field must code the larger of the two cardinalities: 2 bits code up to 3, enough for
  // ResponseCard 3 (levels 0..2 stored as 1..3) but not 4.
  if ((1 << bits) - 1 < m_resp_card || (1 << bits) - 1 < m_expr_card)
    FATAL("DSetPerVarBits " << bits << " cannot code ResponseCard " << m_resp_card
                            << " and ExpressionCard " << m_expr_card
                            << " levels: 2^DSetPerVarBits - 1 must reach both");
  if (m_expr_card < 1) FATAL("ExpressionCard must be at least 1, got " << m_expr_card);
  if (max_indeg < 2) FATAL("MaxPossibIndeg must be at least 2, got " << max_indeg);
  for (int g = 0; g < G; ++g) {
    int d = 0;
    for (int t = 0; t < T; ++t) d += affin.m_signif[t][g] != 0;
    // A gene with d flagged TFs uses id space d, so d must stay below MaxPossibIndeg, the size of
    // m_id_spaces.
    if (d >= max_indeg)
      FATAL("gene " << m_genes[g] << " has " << d << " flagged TFs, MaxPossibIndeg " << max_indeg
                    << " must exceed it");
  }
  // Index d gets d + 1 fields, the gene's d TFs plus the gene; index 0 keeps the three-field space
  // from the assign.
  m_id_spaces.assign(max_indeg, MultiDimIdSpace(bits, 3));
  for (int d = 1; d < max_indeg; ++d) m_id_spaces[d] = MultiDimIdSpace(bits, d + 1);

  std::cerr << "will resize gene dset " << '\n';
  // Every gene first gets a data set on id space 1; prune_affin_init_dset replaces each with one
  // sized to the gene's flagged TFs.
  m_gene_dsets.assign(G, DsetAssign(&m_id_spaces[1], m_resp_card, 1, m_num_conds, false));
  std::cerr << "done resizing gene dset" << '\n';

  const std::string eval_scope = opts.get_str(scope, "LocEvalScope", true);
  const std::string eval_type = opts.get_str(scope, "LocEvalType", true);
  // The scorer made here is owned by this model and deleted in the destructor.
  m_loc_eval = dset_assign_eval_gen().make(eval_type.c_str(), opts, eval_scope);

  m_pos_cost_const = opts.get_float(scope, "PosCostConst", true);
  // -1 selects the number of conditions, so 12 conditions give 12; each gene fit is this constant
  // minus the gene's local score.
  if (m_pos_cost_const == -1.0f) m_pos_cost_const = (float)m_num_conds;

  // Runs after the scorer and the constant are set, since init hands both to each graph.
  for (int i = 0; i < T; ++i) {
    m_tf_graphs[i].init(this, m_loc_eval, i, m_pos_cost_const);
    m_tf_graphs[i].m_logit = opts.get_int(scope, "Logit", true) != 0;
  }
  prune_affin_init_dset();
}

SiteGeneModelDiscOpti::~SiteGeneModelDiscOpti() { delete m_loc_eval; }

// For each gene, the flagged TFs enter in TF order as variables with every condition at response
// 0, then the gene's discretised expression enters as the base variable; the loop also records
// each TF's targets and fills m_disc_expr before the first full fit.
void SiteGeneModelDiscOpti::prune_affin_init_dset() {
  const int G = (int)m_genes.size(), T = (int)m_tfs.size(), R = m_resp_card;
  const Matrix<int>& signif = m_affin_param->m_signif;

  // Every TF variable starts at response level 0 in every condition.
  std::vector<ds_bitvec> start(R, ds_bitvec(m_num_conds));
  for (auto& b : start) b.set(false);
  if (R > 0) start[0].set(true);
  // P and Rp are pointer views over the bit sets, the form insert_var and insert_base_var take;
  // the same start sets serve every TF and gene.
  std::vector<const ds_bitvec*> P(R);
  for (int r = 0; r < R; ++r) P[r] = &start[r];
  std::cerr << "will resize mat" << '\n' << "done resizing" << '\n';

  std::vector<ds_bitvec> resp(R, ds_bitvec(m_num_conds));
  std::vector<const ds_bitvec*> Rp(R);
  for (int r = 0; r < R; ++r) Rp[r] = &resp[r];
  std::vector<int> L;
  for (int g = 0; g < G; ++g) {
    const int v = m_genes[g];
    L.clear();
    for (int t = 0; t < T; ++t)
      if (signif[t][g] != 0) L.push_back(t);
    const int d = (int)L.size();
    std::cerr << "gene " << v << " Dset params are : resp card " << R << " deg " << d
              << " max cond " << m_num_conds << '\n';
    // Id space d has d + 1 fields, for the d TFs and the gene.
    m_gene_dsets[g] = DsetAssign(&m_id_spaces[d], R, d + 1, m_num_conds, false);
    std::cerr << "dset ok" << '\n';
    for (int t : L) {
      // Genes are visited in index order, so each TF's target list is ascending.
      m_tf_target_list[t].push_back(g);
      m_gene_dsets[g].insert_var(t, P);
    }
    // The expression bit sets are reused from gene to gene and must be cleared first.
    for (auto& b : resp) b.set(false);
    std::cerr << "gene fps" << '\n';
    for (int c = 0; c < m_num_conds; ++c) {
      const float x = m_expr_data->get_var_s_state(c, v);
      const int s = m_val_space->get_state_of_val(x);
      std::cerr << "gene " << v << " rval " << (double)x << " state " << s << '\n';
      m_disc_expr[c][g] = s;
      // The base variable has R bit sets, so a level outside 0..R-1 would have no set to go into.
      if (s < 0 || s >= R)
        FATAL_AT("SiteGeneModelDiscOpti", 110,
                 "Discretize out of range, rval = " << (double)x << " val = " << s);
      // The graphs and the one-factor optimiser count expression levels in rows of ExpressionCard.
      if (s >= m_expr_card)
        FATAL("gene " << v << " condition " << c << ": expression level " << s
                      << " is not below ExpressionCard " << m_expr_card);
      std::cerr << "rval = " << (double)x << " val " << s << '\n';
      // After both checks each condition sets exactly one bit, so the R sets partition the
      // conditions.
      resp[s].set_ind(c);
    }
    std::cerr << "done conds" << '\n';
    m_gene_dsets[g].insert_base_var(v, Rp);
    std::cerr << "base var inserted" << '\n';
  }
  update_fits(-1);
}

// tf -1 rescores every gene from zero; any other tf rescores only the genes flagged for it and
// moves m_fit by each change, so a gene going from 5 to 3 lowers m_fit by 2.
void SiteGeneModelDiscOpti::update_fits(int tf) {
  if (tf == -1) {
    m_fit = 0.0;
    for (float& f : m_gene_fit) f = 0.0f;
  }
  const Matrix<int>& signif = m_affin_param->m_signif;
  DsetAssignIter it;
  for (size_t g = 0; g < m_genes.size(); ++g) {
    if (tf != -1 && signif[tf][g] == 0) continue;
    const float old = m_gene_fit[g];
    it.restart(&m_gene_dsets[g]);
    m_gene_fit[g] = m_pos_cost_const - m_loc_eval->eval(it);
    m_fit += (double)m_gene_fit[g] - (double)old;
  }
  std::cerr << "After updat fits, fit = " << m_fit << '\n';
}
