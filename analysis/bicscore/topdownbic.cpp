// Top-down binary biclustering: membership tables, the exhaustive property-set search, gene-set
// rebuilding, greedy gene additions, the dominance filter and the table writer.
#include "analysis/bicscore/topdownbic.h"

#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"
#include "stdalg/alg/stats.h"

namespace {
// A member cell: a present value strictly below zero (0.0, NaN and the missing marker are not).
bool is_member_val(float x) { return x != kMissingVal && x < 0.0f; }
}  // namespace

TopDownBinaryBic::TopDownBinaryBic(const StateDataSetReal& dset, ds_bitvec& genes, options& opts,
                                   const std::string& scope)
    : m_dset(dset), m_genes(genes), m_hg(100, 100) {
  m_min_bic_genes = opts.get_int(scope, "MinBicGenes", true);
  m_max_bic_pv = opts.get_float(scope, "MaxBicPV", true);
  m_max_stable_vid_pv = opts.get_float(scope, "MaxStableVidPV", true);
  m_max_dominating_bic_pv = opts.get_float(scope, "MaxDominatingBicPV", true);
  m_force_complete_prop_num = opts.get_int(scope, "ForceCompletePropNum", true);
  init();
}

void TopDownBinaryBic::init() {
  m_num_props = m_dset.m_E;
  m_num_genes = m_dset.num_vars();
  if (m_genes.size != m_num_genes)
    FATAL("Gene set of size " << m_genes.size << " differs from the " << m_num_genes
                              << " genes of the data set");
  m_cur_props = ds_bitvec(m_num_props);
  m_gene_deg.assign(m_num_genes, 0);
  m_gene_props.assign(m_num_genes, ds_bitvec(0));
  for (ds_bitvec_iter it(m_genes); it >= 0; ++it) m_gene_props[it] = ds_bitvec(m_num_props);
  m_prop_deg.assign(m_num_props, 0);
  m_N = 0;
  m_prop_genes.clear();
  for (int p = 0; p < m_num_props; ++p) {
    m_prop_genes.emplace_back(m_num_genes);
    for (ds_bitvec_iter it(m_genes); it >= 0; ++it) {
      int g = it;
      if (!is_member_val(m_dset.get_var_s_state(p, g))) continue;
      m_prop_genes[p].set_ind(g);
      m_gene_props[g].set_ind(p);
      ++m_gene_deg[g];
      ++m_prop_deg[p];
      ++m_N;
    }
  }
  m_gene_stack.assign(m_num_props + 1, ds_bitvec(m_num_genes));
  std::cerr << "m_N = " << m_N << '\n';
}

int TopDownBinaryBic::gene_deg_sum(const ds_bitvec& genes) const {
  int sum = 0;
  for (ds_bitvec_iter it(genes); it >= 0; ++it) sum += m_gene_deg[it];
  return sum;
}

void TopDownBinaryBic::go() {
  m_gene_stack[0] = m_genes;
  m_cur_props.set(false);
  m_cur_prop_deg = 0;
  dive(0, 1);
  std::cerr << "after dive, have " << m_bic_ids.size() << " bics" << '\n';
  filter();
}

// Pre-order walk over ascending property sequences: a prefix's common genes are a superset of an
// extension's, so pruning at MinBicGenes drops every extension of a failing set.
void TopDownBinaryBic::dive(int start, int depth) {
  for (int p = start; p < m_num_props; ++p) {
    m_cur_props.set_ind(p);
    ds_bitvec& entry = m_gene_stack[depth];
    entry = m_gene_stack[depth - 1];
    entry.andeq(m_prop_genes[p]);
    if (static_cast<int>(entry.on_bits()) >= m_min_bic_genes) {
      m_cur_prop_deg += m_prop_deg[p];
      if (depth > 2) attempt_add_bic(depth);
      dive(p + 1, depth + 1);
      m_cur_prop_deg -= m_prop_deg[p];
    }
    m_cur_props.clr_ind(p);
  }
}

// Every cell of the path's block is a member cell, so its cell count is |Gc| x |Pc|.
bool TopDownBinaryBic::attempt_add_bic(int depth) {
  const ds_bitvec& gc = m_gene_stack[depth];
  int gdeg = gene_deg_sum(gc);
  int k = static_cast<int>(gc.on_bits()) * depth;
  float score = m_hg.log_hg(m_N, gdeg, m_cur_prop_deg, k);
  if (!(score < m_max_bic_pv)) return false;
  std::cerr << "inter " << k << " gdeg " << gdeg << " curprop " << m_cur_prop_deg << " pv = "
            << static_cast<double>(score) << '\n';
  int b = static_cast<int>(m_bic_pv.size());
  m_bic_ids.push_back(b);
  m_bic_props.push_back(m_cur_props);
  m_bic_prop_deg.push_back(m_cur_prop_deg);
  m_bic_gene_deg.push_back(gdeg);
  m_bic_genes.push_back(gc);
  m_bic_pv.push_back(score);
  m_bic_inter.push_back(k);
  stablize_bic(static_cast<int>(m_bic_ids.size()) - 1);
  return true;
}

// A gene joins when its properties are enriched for the bicluster's ones over all properties;
// small biclusters take only complete members, larger ones also genes missing one property.
void TopDownBinaryBic::stablize_bic(int bid) {
  const ds_bitvec& props = m_bic_props[bid];
  ds_bitvec& genes = m_bic_genes[bid];
  int np = static_cast<int>(props.on_bits());
  genes.set(false);
  int deg_sum = 0, cells = 0;
  for (ds_bitvec_iter it(m_genes); it >= 0; ++it) {
    int g = it;
    int ov = props.on_bits_and(m_gene_props[g]);
    if (ov < np - 1) continue;
    if (ov != np && np <= m_force_complete_prop_num) continue;
    float pv = m_hg.log_hg(m_num_props, m_gene_deg[g], np, ov);
    if (pv < m_max_stable_vid_pv) {
      std::cerr << "add " << g << " to " << bid << " inter " << ov << " prop " << np << " pv "
                << static_cast<double>(pv) << '\n';
      genes.set_ind(g);
      deg_sum += m_gene_deg[g];
      cells += ov;
    } else {
      std::cerr << "don't add " << g << " to " << bid << " inter " << ov << " prop " << np
                << " gdeg " << m_gene_deg[g] << " pv " << static_cast<double>(pv) << '\n';
    }
  }
  m_bic_gene_deg[bid] = deg_sum;
  m_bic_inter[bid] = cells;
}

// Adds the gene that lowers the block score most, one per pass, while the score strictly falls;
// only genes outside the bicluster that miss at most one of its properties are offered.
void TopDownBinaryBic::optimize_bic(int bid) {
  const ds_bitvec& props = m_bic_props[bid];
  ds_bitvec& genes = m_bic_genes[bid];
  int np = static_cast<int>(props.on_bits());
  int prop_deg = m_bic_prop_deg[bid];
  float best = m_bic_pv[bid];
  int deg_sum = m_bic_gene_deg[bid];
  int cells = m_bic_inter[bid];
  while (true) {
    float pass_best = best;
    int chosen = -1, chosen_ov = 0;
    for (ds_bitvec_iter it(m_genes); it >= 0; ++it) {
      int g = it;
      if (genes.get_ind(g)) continue;
      int ov = props.on_bits_and(m_gene_props[g]);
      if (ov < np - 1) continue;
      float pv = m_hg.log_hg(m_N, deg_sum + m_gene_deg[g], prop_deg, cells + ov);
      if (pv < pass_best) {
        pass_best = pv;
        chosen = g;
        chosen_ov = ov;
      }
    }
    if (!(pass_best < best)) break;
    std::cerr << "adding vid " << chosen << " new pv " << static_cast<double>(pass_best) << '\n';
    genes.set_ind(chosen);
    deg_sum += m_gene_deg[chosen];
    cells += chosen_ov;
    best = pass_best;
  }
  m_bic_gene_deg[bid] = deg_sum;
  m_bic_inter[bid] = cells;
  m_bic_pv[bid] = best;
}

// a dominates b when they differ by one property and what b adds beyond a is not significant:
// with b inside a, b's genes outside a scored as their own block with b's properties; with a
// inside b, the added property's enrichment among a's genes.
bool TopDownBinaryBic::is_dominating_bic(int a, int b) {
  const ds_bitvec& pa = m_bic_props[a];
  const ds_bitvec& pb = m_bic_props[b];
  int na = static_cast<int>(pa.on_bits());
  int nb = static_cast<int>(pb.on_bits());
  if (na == nb + 1 && pa.on_bits_minus(pb) == 1) {
    std::cerr << "testing more prop dom " << a << " " << b << '\n';
    ds_bitvec rest = m_bic_genes[b];
    rest.minus(m_bic_genes[a]);
    int deg = 0, cells = 0;
    float score = 0.0f;
    if (rest.on_bits() >= 3) {
      for (ds_bitvec_iter it(rest); it >= 0; ++it) {
        deg += m_gene_deg[it];
        cells += pb.on_bits_and(m_gene_props[it]);
      }
      score = m_hg.log_hg(m_N, deg, m_bic_prop_deg[b], cells);
    }
    std::cerr << "bid " << a << " is masking? " << b << " inter " << cells << " deg minus " << deg
              << " tobid self pv " << static_cast<double>(score) << '\n';
    return score > m_max_dominating_bic_pv;
  }
  if (na == nb - 1 && pb.on_bits_minus(pa) == 1) {
    std::cerr << "testing less prop dom " << a << " " << b << '\n';
    int added = -1;
    for (ds_bitvec_iter it(pb); it >= 0; ++it)
      if (!pa.get_ind(it)) added = it;
    int d = m_bic_prop_deg[b] - m_bic_prop_deg[a];
    const ds_bitvec& ga = m_bic_genes[a];
    int ga_n = static_cast<int>(ga.on_bits());
    // The genes b adds the property to: a's genes that are members of it.
    int overlap = ga.on_bits_and(m_prop_genes[added]);
    float score = m_hg.log_hg(static_cast<int>(m_genes.on_bits()), d, ga_n, overlap);
    std::cerr << "bid " << a << " is masking? " << b << " deg diff " << d << " genes counts "
              << ga_n << " " << overlap << " prop inter pv " << static_cast<double>(score) << '\n';
    return score > m_max_dominating_bic_pv;
  }
  return false;
}

void TopDownBinaryBic::filter() {
  m_removed.assign(m_bic_pv.size(), 0);
  m_bic_ids.sort(IndirectSort<float>(m_bic_pv));
  for (int a : m_bic_ids) {
    if (static_cast<int>(m_bic_genes[a].on_bits()) < m_min_bic_genes) {
      m_removed[a] = 1;
      continue;
    }
    std::cerr << "BIC " << a << " survived" << " pv " << static_cast<double>(m_bic_pv[a]) << '\n';
    std::cerr << "props : " << m_bic_props[a] << '\n';
    std::cerr << "genes : " << m_bic_genes[a] << '\n';
    for (int b : m_bic_ids) {
      if (b == a || m_removed[b]) continue;
      if (!is_dominating_bic(a, b)) continue;
      if (m_bic_pv[b] > m_bic_pv[a] || !is_dominating_bic(b, a)) m_removed[b] = 1;
    }
  }
}

void TopDownBinaryBic::dump_bics(std::ostream& key_out, std::ostream& data_out) {
  int id = 0;
  for (int b = 0; b < static_cast<int>(m_removed.size()); ++b) {
    if (m_removed[b]) continue;
    std::cerr << "MAP\t" << b << "\t" << id << '\n';
    key_out << id << "\t0\n";
    for (ds_bitvec_iter it(m_bic_props[b]); it >= 0; ++it)
      data_out << id << "\t" << 0 << "\t" << static_cast<int>(it) << "\t0\t0\n";
    for (ds_bitvec_iter it(m_bic_genes[b]); it >= 0; ++it)
      data_out << id << "\t" << 1 << "\t" << static_cast<int>(it) << "\t0\t0\n";
    ++id;
  }
  // A failed write must not pass for a result.
  if (!key_out.flush()) FATAL("Cannot write the bicluster key table");
  if (!data_out.flush()) FATAL("Cannot write the bicluster data table");
}
