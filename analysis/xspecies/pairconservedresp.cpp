// Conserved responses of two species:
//   set-up and per-DOC response vectors (fill_rvecs, fill_vec1);
//   condition correlations (calc_corrs, calc_pair_corr);
//   pairing and the response table (pairing, write_table, read_table);
//   gene-pair correlations over DOCs and best one-species partners.
#include "analysis/xspecies/pairconservedresp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <set>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/error.h"
#include "base/options.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "stdalg/alg/numfunc.h"
#include "stdalg/alg/stats.h"
#include "stdalg/ds/bitvec.h"

PairConservedResp::PairConservedResp(int sp1, int sp2, SpeciesFuncDB& db, DorthoUniverse& du,
                                     options& opts, const std::string& scope)
    : sp1_(sp1),
      sp2_(sp2),
      phylo_(du.phylo),
      dortho_(du),
      func_db_(db),
      max_prop_val_(opts.get_float(scope, "MaxPropVal", true)),
      max_cor_pv_(opts.get_float(scope, "MaxCorPV", true)),
      min_prop_count_(opts.get_int(scope, "MinPropCount", true)),
      full_pair_log_(opts.get_int(scope, "FullPairLog", true) != 0),
      dump_pairs_(opts.get_int(scope, "DumpPairs", true) != 0),
      docor_tab_file_(opts.get_str(scope, "DocorTabFile", true)),
      pair_tab_file_(opts.get_str(scope, "PairTabFile", true)) {
  // Compares addresses, so both objects must refer to the very same phylogeny instance; an equal
  // but separate copy is rejected.
  if (&db.phylo_ != &du.phylo)
    FATAL("The species database and the DOC universe are built on different phylogenies");
  const int S = (int)db.dsets_.size();
  // Both species index the database's data-set vector, so each must lie in 0..S-1; sp1 equal to
  // sp2 is not rejected here.
  if (sp1 < 0 || sp1 >= S || sp2 < 0 || sp2 >= S)
    FATAL("Species " << sp1 << " or " << sp2 << " outside 0.." << S - 1);
  std::cerr << "PairConserv spids " << sp1 << " " << sp2 << std::endl;
}

std::string PairConservedResp::out_name(const std::string& stem) const {
  // Species names are joined with no separator: stem "pairs" with species names A and B gives
  // "pairs.AB".
  return stem + "." + phylo_.m_sp_names[sp1_] + phylo_.m_sp_names[sp2_];
}

void PairConservedResp::calc() {
  // The order matters: calc_corrs reads the vectors and orders fill_rvecs builds, pairing reads
  // calc_corrs' candidates, and calc_doc_corr correlates genes over the pairs pairing chose.
  fill_rvecs();
  calc_corrs();
  pairing();
  const std::string name = out_name(docor_tab_file_);
  std::ofstream out(name);
  if (!out) FATAL("cannot open output file " << name);
  calc_doc_corr(out);
  out.close();
  // Checked after close so that a failure while flushing the last buffered rows is also caught.
  if (out.fail()) FATAL("cannot write output file " << name);
}

// ---- Per-DOC response vectors.

float PairConservedResp::doc_mean(int doc, int s, int c, bool mark_cover,
                                  std::vector<char>* covered) const {
  const StateDataSetReal& ds = *func_db_.dsets_[s];
  float sum = 0;
  int count = 0;
  for (const OrDomain& d : dortho_.docs[doc].domains[s]) {
    if (mark_cover) {
      // Coverage is marked only on the condition-0 pass, so a warning means the gene lies in two
      // pair DOCs of species s, not that it was met again for another condition.
      if ((*covered)[d.gid])
        std::cerr << "Double cover of gene " << d.gid << " sp " << s << " doc " << doc
                  << std::endl;
      (*covered)[d.gid] = 1;
    }
    const float v = ds.get_var_s_state(c, d.gid);
    // Missing values are skipped, not averaged: values 0.2, missing and 0.6 give 0.4, and a DOC
    // whose genes are all missing yields -FLT_MAX.
    if (v == -FLT_MAX) continue;
    sum += v;
    ++count;
  }
  return count == 0 ? -FLT_MAX : sum / (float)count;
}

void PairConservedResp::ascending_order(const std::vector<float>& values, std::list<int>& target) {
  // doc_idx_ is sorted in place and kept, so each call starts from the previous ordering; it stays
  // a permutation of the pair-DOC positions 0..n-1.
  doc_idx_.sort(IndirectSort<float>(values));
  // Missing entries are -FLT_MAX, the smallest value, so they lead the ascending copy and are
  // popped from its front, leaving only DOCs with a value.
  target = doc_idx_;
  while (!target.empty() && !(values[target.front()] > -FLT_MAX)) target.pop_front();
}

void PairConservedResp::fill_rvecs() {
  // Only independent DOCs at the lowest common ancestor are considered; an ancestor index outside
  // indep_docs leaves no pair DOCs at all.
  lca_ = phylo_.m_lca[sp1_][sp2_];
  const StateDataSetReal& ds1 = *func_db_.dsets_[sp1_];
  const StateDataSetReal& ds2 = *func_db_.dsets_[sp2_];
  // With no conditions in either species nothing is filled, and the later steps find empty lists.
  if (ds1.m_E == 0 || ds2.m_E == 0) return;
  const int E2 = ds2.m_E;
  vals2_.resize(E2);
  std::vector<char> covered(phylo_.get_specie_univ(sp2_)->num_vars(), 0);
  counts2_.resize(E2, 0);
  if (lca_ >= 0 && lca_ < (int)dortho_.indep_docs.size())
    for (int d : dortho_.indep_docs[lca_]) {
      const auto& doms = dortho_.docs[d].domains;
      // A DOC is a pair DOC only with domains in both species; the k-th entries of pair_docs_,
      // vals2_[c] and vals1_ all refer to the same DOC.
      if (doms[sp1_].empty() || doms[sp2_].empty()) continue;
      // Each DOC pushes its own position, so doc_idx_ starts as the identity 0..n-1 that
      // ascending_order later sorts.
      doc_idx_.push_back((int)doc_idx_.size());
      pair_docs_.push_back(d);
      for (int c = 0; c < E2; ++c) {
        // Passing c == 0 runs the coverage check once per DOC rather than once per condition.
        const float v = doc_mean(d, sp2_, c, c == 0, &covered);
        vals2_[c].push_back(v);
        if (v != -FLT_MAX) ++counts2_[c];
      }
    }
  const size_t n = pair_docs_.size();
  std::cerr << "got " << n << " pair docs " << std::endl;
  ranks1_.resize(n, 0.0f);
  ranks2_.resize(n, 0.0f);
  order2_.resize(E2);
  // One species-1 slot per pair DOC, matching vals2_[c]; vals2_[0] exists because E2 is nonzero
  // here.
  vals1_.resize(vals2_[0].size(), 0.0f);
  for (int c = 0; c < E2; ++c)
    if (counts2_[c] >= min_prop_count_) ascending_order(vals2_[c], order2_[c]);
}

void PairConservedResp::fill_vec1(int c1, int& count) {
  count = 0;
  for (size_t k = 0; k < pair_docs_.size(); ++k) {
    vals1_[k] = doc_mean(pair_docs_[k], sp1_, c1, false, nullptr);
    if (vals1_[k] != -FLT_MAX) ++count;
  }
  ascending_order(vals1_, order1_);
}

// ---- Condition correlations.

void PairConservedResp::calc_corrs() {
  const StateDataSetReal& ds1 = *func_db_.dsets_[sp1_];
  const StateDataSetReal& ds2 = *func_db_.dsets_[sp2_];
  const int E1 = ds1.m_E, E2 = ds2.m_E;
  if (E1 == 0 || E2 == 0) return;
  const std::string name = out_name(pair_tab_file_);
  std::ofstream pairs(name);
  if (!pairs) FATAL("cannot open output file " << name);
  // The family-wise cut: 1 / (E1 E2) in single precision, times MaxCorPV unrounded.
  const double cut = (double)max_cor_pv_ * (double)(1.0f / (float)(E1 * E2));
  for (int c1 = 0; c1 < E1; ++c1) {
    std::cerr << "calc corr pid1 " << c1 << std::endl;
    int m;
    // fill_vec1 overwrites vals1_ and order1_, which calc_pair_corr reads for every c2 of this c1,
    // so the c2 loop must follow it.
    fill_vec1(c1, m);
    if (m < min_prop_count_) {
      std::cerr << "out on too little props " << m << std::endl;
      continue;
    }
    for (int c2 = 0; c2 < E2; ++c2) {
      if (counts2_[c2] < min_prop_count_) continue;
      float r;
      int n;
      const double p = calc_pair_corr(c2, r, n);
      // Written as !(p < cut) so a NaN p-value is discarded as well.
      if (!(p < cut)) continue;
      cand_resps_.emplace_back();
      cand_resps_.back().init(sp1_, sp2_, c1, c2, p, r, n);
      // Each candidate's p-value, narrowed to float, is paired with its index in cand_resps_ for
      // the sort in pairing.
      cand_order_.emplace_back((float)p, (int)cand_resps_.size() - 1);
      if (dump_pairs_) {
        cand_resps_.back().print(pairs);
        pairs << "\t" << ds1.m_exp_names[c1] << "\t" << ds2.m_exp_names[c2] << "\n";
      }
    }
  }
  pairs.close();
  if (pairs.fail()) FATAL("cannot write output file " << name);
}

double PairConservedResp::calc_pair_corr(int c2, float& corr, int& n) {
  // Reset so that DOCs cond_mid_ranking leaves unranked stay at -FLT_MAX and are skipped in the
  // sum below.
  std::fill(ranks1_.begin(), ranks1_.end(), -FLT_MAX);
  cond_mid_ranking(ranks1_, order1_, vals1_, vals2_[c2]);
  cond_mid_ranking(ranks2_, order2_[c2], vals2_[c2], vals1_);
  n = 0;
  float sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  // Only DOCs ordered for species 2, those with a species-2 value, are visited; the species-1 rank
  // then decides whether a DOC joins.
  for (int k : order2_[c2]) {
    const float x = ranks1_[k];
    if (x == -FLT_MAX) continue;
    const float y = ranks2_[k];
    // An included DOC's species-2 rank must be nonnegative; a negative or NaN rank is fatal.
    if (!(y >= 0)) FATAL_AT("PairConservedResp", 255, "Neg rank! " << y);
    sxy += x * y;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    ++n;
  }
  // At least 9 DOCs are needed; fewer report correlation 0 with p = 1.
  if (n <= 8) {
    corr = 0;
    return 1.0;
  }
  const float fn = (float)n;
  const float mx = sx / fn, my = sy / fn;
  const float vx = sxx / fn - mx * mx, vy = syy / fn - my * my;
  // Rank variance is E[x²] minus the squared mean; heavy ties shrink it, and 2 or less in either
  // species reports no correlation.
  if (!(vx > 2.0f && vy > 2.0f)) {
    corr = 0;
    return 1.0;
  }
  // Pearson correlation of the two rank vectors, that is, Spearman's coefficient over the shared
  // DOCs.
  const float r = (sxy / fn - mx * my) / std::sqrt(vx * vy);
  corr = r;
  if (r > 0.8f) {
    std::cerr << "high corr " << r << " num " << n << " vars " << vx << " " << vy << std::endl;
    for (int k : order2_[c2]) {
      if (ranks1_[k] == -FLT_MAX) continue;
      std::cerr << "vals\t" << k << "\t" << pair_docs_[k] << "\t" << ranks1_[k] << "\t" << ranks2_[k]
                << "\t" << vals1_[k] << "\t" << vals2_[c2][k] << std::endl;
    }
  }
  // Student's t with n - 2 degrees of freedom; r = +-1 gives q = 0, t infinite and p = 0.
  const float q = (1 + r) * (1 - r);
  // Example: r = 0.6 over n = 11 gives q = 0.64 and t = 0.6 * sqrt(9 / 0.64) = 2.25.
  const float t = r * std::sqrt((float)(n - 2) / q);
  const float d = (float)(n - 2);
  const double x = (double)d / ((double)d + (double)t * t);
  // The regularised incomplete beta at x = d / (d + t²) gives the two-sided t-test p-value; with d
  // = 9 and t = 2.25, x = 9 / 14.0625 = 0.64.
  const double p = betai(d * 0.5, 0.5, x);
  if (full_pair_log_)
    std::cerr << sp1_ << "\t" << sp2_ << "\t" << "TBA\t" << c2 << "\t" << n << "\t" << vx << "\t"
              << vy << "\t" << corr << "\t" << p << std::endl;
  return p;
}

// ---- Pairing and the response table.

void PairConservedResp::pairing() {
  // Sorting the (p, index) pairs orders candidates by ascending p, with equal p-values kept in
  // creation order.
  cand_order_.sort();
  const StateDataSetReal& ds1 = *func_db_.dsets_[sp1_];
  const StateDataSetReal& ds2 = *func_db_.dsets_[sp2_];
  std::vector<char> taken1(ds1.m_E, 0), taken2(ds2.m_E, 0);
  for (const auto& [p, i] : cand_order_) {
    const ConservedResp& r = cand_resps_[i];
    // Each condition of either species joins at most one chosen pair: candidates (0,3) p 1e-6,
    // (0,5) p 1e-5 and (2,3) p 1e-4 keep only (0,3).
    if (taken1[r.pid1] || taken2[r.pid2]) continue;
    best_resps_.push_back(r);
    std::cerr << "Best\t";
    r.print(std::cerr);
    std::cerr << "\t" << ds1.m_exp_names[r.pid1] << "\t" << ds2.m_exp_names[r.pid2] << "\n";
    taken1[r.pid1] = 1;
    taken2[r.pid2] = 1;
  }
}

void PairConservedResp::write_table(std::ostream& out) {
  for (size_t k = 0; k < best_resps_.size(); ++k) {
    // The row index comes first so that read_table can put each record back at the same position.
    out << k << "\t";
    best_resps_[k].print(out);
    out << std::endl;
  }
  out.flush();
  if (!out) FATAL("cannot write the response table");
}

namespace {
// The largest row index: the list holds every index up to the largest read, about 100 bytes
// each, so a table at the bound stays near 1 GB.
constexpr int kMaxRespIndex = 10000000;
}  // namespace

void PairConservedResp::read_table(std::istream& in, const std::string& source) {
  TableReader r(in, source);
  const int E1 = func_db_.dsets_[sp1_]->m_E, E2 = func_db_.dsets_[sp2_]->m_E;
  while (r.more()) {
    // All fields are read before the species filter, so rows of other species pairs are consumed
    // whole and then skipped.
    const int index = r.int_field("a row index", 0, kMaxRespIndex);
    const int s1 = r.int_field("a species");
    const int s2 = r.int_field("a species");
    const int c1 = r.int_field("a condition");
    const int c2 = r.int_field("a condition");
    const double pv = r.double_field("a p-value", TableReader::Domain::prob);
    // Read as a double and narrowed, as the table was written from the float.
    const float corr = (float)r.double_field("a correlation");
    r.check(corr, "the correlation", TableReader::Domain::finite);
    const int n = r.int_field("a pair count", 0);
    if (s1 != sp1_ || s2 != sp2_) continue;
    // Conditions are range-checked only for rows of this species pair, whose data sets set the
    // bounds.
    if (c1 < 0 || c1 >= E1 || c2 < 0 || c2 >= E2)
      r.fail("conditions " + std::to_string(c1) + " and " + std::to_string(c2) + " outside the " +
             std::to_string(E1) + " and " + std::to_string(E2) + " conditions of the data sets");
    // Records that an index gap creates hold species and conditions -1; a lower index shrinks the
    // list, so a written table read back leaves exactly its records.
    r.alloc("the response list", [&] { best_resps_.resize((size_t)index + 1); });
    best_resps_[index].init(sp1_, sp2_, c1, c2, pv, corr, n);
  }
}

// ---- Gene-level correlations.

float PairConservedResp::calc_gene_pair_corr(int, int g1, int g2, double& p, int& count, bool) {
  // count is not reset here; the caller must zero it first, as calc_doc_corr does.
  gene_vals1_.clear();
  gene_vals2_.clear();
  const StateDataSetReal& ds1 = *func_db_.dsets_[sp1_];
  const StateDataSetReal& ds2 = *func_db_.dsets_[sp2_];
  for (const ConservedResp& r : best_resps_) {
    if (r.sp1 < 0) continue;  // a record no table row set
    const float x = ds1.get_var_s_state(r.pid1, g1);
    const float y = ds2.get_var_s_state(r.pid2, g2);
    if (x == -FLT_MAX || y == -FLT_MAX) continue;
    ++count;
    gene_vals1_.push_back(x);
    // For a negatively correlated condition pair, y becomes 1 - y, which reverses its order so
    // that anti-correlated responses count as agreement.
    gene_vals2_.push_back(r.corr > 0 ? y : 1.0f - y);
  }
  // At least 10 condition pairs with both gene values are required.
  if (count <= 9) return -FLT_MAX;
  return spearman(gene_vals1_, gene_vals2_, gene_ranks1_, gene_ranks2_, p);
}

void PairConservedResp::calc_doc_corr(std::ostream& os) {
  // k indexes pair_docs_ directly, so DOCs are visited in collection order, not in the sorted
  // order of doc_idx_.
  for (size_t k = 0; k < doc_idx_.size(); ++k) {
    const int d = pair_docs_[k];
    std::cerr << "analyzing docor " << d << std::endl;
    const auto& doms = dortho_.docs[d].domains;
    for (const OrDomain& a : doms[sp1_])
      for (const OrDomain& b : doms[sp2_]) {
        double p = 1.0;
        int n = 0;
        const float r = calc_gene_pair_corr(d, a.gid, b.gid, p, n, false);
        if (r == -FLT_MAX) continue;
        // Columns: DOC, both species, both genes, correlation, p-value, domain counts of each
        // species, the ancestor and the number of condition pairs used.
        os << d << "\t" << sp1_ << "\t" << sp2_ << "\t" << a.gid << "\t" << b.gid << "\t" << r
           << "\t" << p << "\t" << doms[sp1_].size() << "\t" << doms[sp2_].size() << "\t" << lca_
           << "\t" << n << std::endl;
      }
  }
}

void PairConservedResp::calc_one_sp_best_corr(std::ostream& out, int s, std::ostream& dump) {
  const int G = phylo_.get_specie_univ(s)->num_vars();
  ds_bitvec genes(G);
  std::vector<int> gene_doc(G, 0);
  // Gene pairs that share a pair DOC, keyed lower gene first.
  std::set<std::pair<int, int>> same_doc;
  if (lca_ >= 0 && lca_ < (int)dortho_.indep_docs.size())
    for (int d : dortho_.indep_docs[lca_]) {
      const auto& doms = dortho_.docs[d].domains;
      if (doms[sp1_].empty() || doms[sp2_].empty()) continue;
      for (auto a = doms[s].begin(); a != doms[s].end(); ++a) {
        genes.set_ind(a->gid);
        // A gene in several pair DOCs keeps the last DOC seen, which is what the dump's Doc_id
        // column shows.
        gene_doc[a->gid] = d;
        for (auto b = std::next(a); b != doms[s].end(); ++b)
          same_doc.insert({std::min<int>(a->gid, b->gid), std::max<int>(a->gid, b->gid)});
      }
    }
  const StateDataSetReal& D = *func_db_.dsets_[s];
  std::vector<int> conds;  // the condition of s of every chosen pair that a table row set
  for (const ConservedResp& r : best_resps_)
    if (r.sp1 >= 0) conds.push_back(r.sp1 == s ? r.pid1 : r.pid2);
  const bool dumping = (bool)dump;
  if (dumping) {
    dump << "Var_id\tDoc_id";
    for (int c : conds) dump << "\t" << D.m_exp_names[c];
    dump << std::endl;
  }
  std::vector<int> list;
  std::vector<std::vector<float>> series;
  for (ds_bitvec_iter it(genes); (int)it != -1; ++it) {
    const int g = it;
    list.push_back(g);
    series.emplace_back();
    if (dumping) dump << g << "\t" << gene_doc[g];
    for (int c : conds) {
      const float v = D.get_var_s_state(c, g);
      series.back().push_back(v);
      if (dumping) dump << "\t" << v;
    }
    if (dumping) dump << "\n";
  }

  // A series without missing values keeps its mid-ranks from pair to pair: the ranks spearman
  // would compute for it against any other complete series.
  const int m = (int)list.size();
  std::vector<char> complete(m, 1);
  std::vector<std::vector<float>> ranks(m);
  for (int i = 0; i < m; ++i) {
    for (float v : series[i])
      if (v == -FLT_MAX) complete[i] = 0;
    if (!complete[i]) continue;
    std::list<int> order;
    for (int k = 0; k < (int)series[i].size(); ++k) order.push_back(k);
    order.sort(IndirectSort<float>(series[i]));
    ranks[i].resize(series[i].size());
    mid_ranking(ranks[i], order, series[i]);
  }
  std::vector<float> best_p(m, 1.0f), best_partner(m, -1.0f);
  for (int i = 0; i < m; ++i) {
    std::cerr << "test gene " << i << " " << list[i] << std::endl;
    for (int j = i + 1; j < m; ++j) {
      if (same_doc.count({list[i], list[j]})) continue;
      double q = 1.0;
      // Two complete series reuse their precomputed ranks; otherwise spearman is called on the raw
      // series with the shared scratch rank vectors.
      if (complete[i] && complete[j])
        spearman_from_ranks(ranks[i], ranks[j], q);
      else
        spearman(series[i], series[j], gene_ranks1_, gene_ranks2_, q);
      // The strict comparison keeps the first partner reaching the lowest p; a gene with no q
      // below 1 keeps p 1 and partner -1.
      if ((double)best_p[i] > q) {
        best_p[i] = (float)q;
        best_partner[i] = (float)j;
      }
      if ((double)best_p[j] > q) {
        best_p[j] = (float)q;
        best_partner[j] = (float)i;
      }
    }
  }
  for (int i = 0; i < m; ++i) {
    // best_partner holds positions in list stored as floats; -1 means no partner and is printed as
    // -1 rather than as a gene id.
    const int pos = (int)best_partner[i];
    out << sp1_ << "\t" << sp2_ << "\t" << s << "\t" << list[i] << "\t" << best_p[i] << "\t"
        << (pos < 0 ? -1 : list[pos]) << std::endl;
  }
  out.flush();
  if (!out) FATAL("cannot write the best-partner table");
}
