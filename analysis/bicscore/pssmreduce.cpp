// PSSM reduction: set-up of the scorer chain (KELPCalc -> BicPssmScore -> BicMotifEM), PSSMs
// from bicluster patterns, the pattern-to-PSSM match test, the reduction walk and the tables.
#include "analysis/bicscore/pssmreduce.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "analysis/expbic/bicset.h"
#include "analysis/seqdb/expseqdb.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "base/options.h"
#include "nucbox/dnachar.h"

namespace {
// Reads the float keys in order, returning the stored string reference of PaddingString last.
float read_f(options& opts, const std::string& scope, const char* key) {
  // Every threshold key of the constructor's scope goes through this one lookup, with the required
  // flag set.
  return opts.get_float(scope, key, true);
}

// Probability of a pattern letter in a column: a plain or degenerate letter sums its bases'
// probabilities; -1 for a character naming no base.
float letter_prob(const DnaProbVec& col, char c) {
  DnaSeqDegChar d;
  d.set_char_encoding(c);
  // Only the four base bits are kept. A character whose code has none of them gives -1, which
  // is_match_pssms rejects just like a letter below MinPForMatch.
  const int code = d.code() & DnaSeqDegChar::Any;
  if (code == 0) return -1.0f;
  // Degenerate letters add up their bases. For a column 0.05/0.05/0.45/0.45, K (G or T) gives 0.45
  // + 0.45 = 0.9.
  float p = 0.0f;
  if (code & DnaSeqDegChar::A) p += col.m_prob[0];
  if (code & DnaSeqDegChar::C) p += col.m_prob[1];
  if (code & DnaSeqDegChar::G) p += col.m_prob[2];
  if (code & DnaSeqDegChar::T) p += col.m_prob[3];
  return p;
}
}  // namespace

// Members are built in their declaration order, so calc exists before pssm_score, which is built
// on it, and pssm_score exists before motif_em, which is built on pssm_score.
BicSetPssmizeReduce::BicSetPssmizeReduce(ExpSeqDB& d, options& opts, const std::string& scope)
    : db(d),
      calc(d.exp_graph, *d.exp_wgt_scheme, opts, "KELP", nullptr),
      pssm_score(calc, d.promoters, d.gene_mask, opts, "EM"),
      motif_em(pssm_score, d.promoters, opts, "EM"),
      var_group(opts.get_int("KELP", "VarGroup", true)),
      min_p_for_match(read_f(opts, scope, "MinPForMatch")),
      min_avg_p_for_match(read_f(opts, scope, "MinAvgPForMatch")),
      min_score((read_f(opts, scope, "IsSamePssmFrac"), read_f(opts, scope, "MinScore"))),
      min_reduce_score(read_f(opts, scope, "MinReduceScore")),
      max_gene_overlap(read_f(opts, scope, "MaxGeneOverlap")),
      max_reduce_factor(read_f(opts, scope, "MaxReduceFactor")),
      min_cond_reduce_score(read_f(opts, scope, "MinCondReduceScore")),
      seed_flank(opts.get_str(scope, "PaddingString", true)) {
  const std::string stat_name = opts.get_str("Tables", "score_tab", true);
  std::ifstream stat;
  // The score table is mandatory and a failed open ends the run. The global table's stream is only
  // checked to skip a leading byte-order mark, and it is handed to read_score_stat whether it
  // opened or not.
  if (!open_table_file(stat, stat_name)) FATAL("Cannot open score table " << stat_name);
  std::ifstream glob(opts.get_str("Tables", "glob_score_tab", true));
  if (glob) skip_byte_order_mark(glob);
  calc.read_score_stat(stat, glob, stat_name);
  std::cerr << "PSMize constructed" << std::endl;
}

void BicSetPssmizeReduce::reduce_bic_set(std::ostream& key_out, std::ostream& data_out,
                                         std::ostream& motif_out, std::ostream& pssm_key_out,
                                         std::ostream& pssm_data_out) {
  // The order of the phases matters: reduce_pssms sorts and walks the entries that pssmize_bics
  // has just appended.
  pssmize_bics();
  reduce_pssms(key_out, data_out, motif_out, pssm_key_out, pssm_data_out);
  // A failed write must not pass for a reduced set.
  if (!key_out.flush()) FATAL("Cannot write the reduced bicluster key table");
  if (!data_out.flush()) FATAL("Cannot write the reduced bicluster data table");
  if (!motif_out.flush()) FATAL("Cannot write the reduced bicluster motif table");
  if (!pssm_key_out.flush()) FATAL("Cannot write the PSSM key table");
  if (!pssm_data_out.flush()) FATAL("Cannot write the PSSM data table");
}

void BicSetPssmizeReduce::pssmize_bics() {
  const BicSet& s = *db.bic_set;
  const int n = static_cast<int>(s.bics.size());
  // Biclusters are taken in index order, so an earlier bicluster's PSSM can absorb a later
  // pattern. Inactive biclusters and those scoring below MinScore are skipped without a trace
  // line; a score equal to MinScore passes.
  for (int i = 0; i < n; ++i) {
    if (!s.active.get_ind(i)) continue;
    if (s.scores[i] < min_score) continue;
    // Only the first patterns.size() biclusters carry a pattern and range. The rest seed from the
    // literal pattern "none" with range ends of -1.
    const bool has_motif = i < static_cast<int>(s.patterns.size());
    const std::string pattern = has_motif ? s.patterns[i] : std::string("none");
    std::cerr << "PSSMize At bic " << i << " pat " << pattern;
    if (is_match_pssms(pattern)) {
      std::cerr << " Matched prev, cont" << std::endl;
      continue;
    }
    std::cerr << " no match" << std::endl;
    // Ranges are shifted by 1000: a bicluster range -995..-940 becomes 5..60, and a bicluster
    // without a pattern gets 999..999.
    const int start = (has_motif ? s.range_starts[i] : -1) + 1000;
    const int end = (has_motif ? s.range_ends[i] : -1) + 1000;
    const std::string seed = seed_flank + pattern + seed_flank;
    // EM runs twice on the same seed, first with the last flag false and then true. Each run
    // leaves its PSSM in motif_em and its genes, conditions and score in pssm_score.
    motif_em.optimize(seed, start, end, false);
    std::cerr << "em finished, pssm is " << motif_em.m_pssm << std::endl;
    const int k = static_cast<int>(pssms.size());
    // The first run is always stored as entry k. The second overwrites the same slot only when its
    // score is strictly higher, so the entry keeps the better of the two.
    add_pssm_from_em(k);
    motif_em.optimize(seed, start, end, true);
    if (pssm_score.cur_score > pssm_scores[k]) add_pssm_from_em(k);
    // Scores are negated so that the ascending sort in reduce_pssms walks the best entry first.
    pssm_order.emplace_back(-pssm_scores[k], k);
    std::cerr << "at index " << k + 1 << " cur genes " << pssm_genes[k].size() << " but "
              << pssm_score.bic_genes.size() << std::endl;
  }
}

void BicSetPssmizeReduce::reduce_pssms(std::ostream& key_out, std::ostream& data_out,
                                       std::ostream& motif_out, std::ostream& pssm_key_out,
                                       std::ostream& pssm_data_out) {
  // Pairs compare the negated score first and the entry index second, so equal scores are walked
  // in index order, whatever order they were appended in.
  pssm_order.sort();
  const int var_num = db.exp_graph.vars_num;
  // Rankings are made over every gene a reduced scoring can see: the focus genes now, and the
  // entries' genes the walk hands back after withholding them.
  ds_bitvec rank_over = pssm_score.genes;
  for (const std::vector<int>& genes : pssm_genes)
    for (int g : genes) rank_over.set_ind(g);
  // There is one ranking slot per entry; it is filled the first time that entry is rescored and
  // reused afterwards.
  std::vector<std::list<BicPssmScore::MlHit>> rankings(pssms.size());
  std::vector<bool> ranked(pssms.size(), false);
  int id = 0;
  for (auto p = pssm_order.begin(); p != pssm_order.end(); ++p) {
    const int pk = p->second;
    // An entry whose conditions were all cleared by earlier rescorings is not written, withholds
    // no genes and takes no id, so the written ids stay consecutive.
    if (pssm_cond_sets[pk].on_bits() == 0) continue;
    std::cerr << "new pssm is " << pk << " score " << p->first << " pssm " << pssms[pk]
              << std::endl;
    dump_bic(id, pk, key_out, data_out, motif_out, pssm_key_out, pssm_data_out);
    // The written entry's genes are withheld from the scorer's focus set while every later entry
    // is rescored.
    ds_bitvec withheld(var_num);
    for (int g : pssm_genes[pk]) {
      withheld.set_ind(g);
      pssm_score.genes.clr_ind(g);
    }
    const float held = static_cast<float>(withheld.on_bits());
    for (auto q = std::next(p); q != pssm_order.end();) {
      const int qk = q->second;
      std::cerr << "looking at " << qk << std::endl;
      int inter_n = 0;
      for (int g : pssm_genes[qk])
        if (withheld.get_ind(g)) ++inter_n;
      const float inter = static_cast<float>(inter_n);
      // Overlap is the shared genes over the larger of the two gene counts. Entries {0,7,8,9} and
      // {0,1} share 1 of max(4, 2), which gives 0.25; that survives a bound of 0.25 because the
      // test is strict.
      const float size = std::max(static_cast<float>(pssm_genes[qk].size()), held);
      if (inter / size > max_gene_overlap) {
        std::cerr << "will erase " << qk << " inter " << inter << " size " << size << std::endl;
        q = pssm_order.erase(q);
        continue;
      }
      // Both branches leave the reduced score, the chosen conditions and the condition scores in
      // pssm_score; the ranking branch only avoids scanning the promoters again.
      if (!reuse_rankings) {
        pssm_score.score(pssms[qk]);
      } else {
        if (!ranked[qk]) {
          rankings[qk] = pssm_score.rank_matches(pssms[qk], rank_over);
          ranked[qk] = true;
        }
        pssm_score.score_ranking(pssms[qk], rankings[qk]);
      }
      const float reduced = pssm_score.cur_score;
      std::cerr << "pssm " << qk << " reduced socre " << reduced << std::endl;
      // An entry is erased when its reduced score falls below the absolute bound or below
      // MaxReduceFactor times its own stored score; a score equal to either bound stays.
      if (reduced < min_reduce_score || reduced < pssm_scores[qk] * max_reduce_factor) {
        std::cerr << "will erase " << qk << std::endl;
        q = pssm_order.erase(q);
        continue;
      }
      // Surviving entries lose each chosen condition whose reduced score is at or below
      // MinCondReduceScore. An entry emptied this way is skipped later by the outer loop.
      for (int c : pssm_score.bic_conds)
        if (pssm_score.cond_scores[c] <= min_cond_reduce_score) pssm_cond_sets[qk].clr_ind(c);
      ++q;
    }
    // The withheld genes go back into the focus set before the next entry is written.
    for (int g : pssm_genes[pk]) pssm_score.genes.set_ind(g);
    ++id;
  }
}

void BicSetPssmizeReduce::add_pssm_from_em(int k) {
  // Every table grows to k + 1 entries. Calling again with the same k keeps the size and only
  // overwrites slot k, as pssmize_bics does after the second EM run.
  const size_t n = static_cast<size_t>(k) + 1;
  const int conds_n = db.exp_graph.max_exp_node;
  pssms.resize(n);
  pssm_genes.resize(n);
  pssm_conds.resize(n);
  pssm_cond_sets.resize(n, ds_bitvec(conds_n));
  pssm_cond_groups.resize(n);
  pssm_gene_contribs.resize(n);
  pssm_cond_scores.resize(n);
  pssm_thresholds.resize(n, 0.0f);
  pssm_scores.resize(n, 0.0f);
  pssms[k] = motif_em.m_pssm;
  pssm_genes[k] = pssm_score.bic_genes;
  pssm_conds[k] = pssm_score.bic_conds;
  pssm_cond_groups[k] = pssm_score.bic_cond_groups;
  pssm_gene_contribs[k] = pssm_score.gene_contrib;
  pssm_cond_scores[k] = pssm_score.cond_scores;
  pssm_thresholds[k] = motif_em.m_match_threshold;
  pssm_scores[k] = pssm_score.cur_score;
  // The condition set is rebuilt from scratch, so a slot overwritten by the second run drops
  // conditions that only the first run had chosen.
  pssm_cond_sets[k] = ds_bitvec(conds_n);
  for (int c : pssm_conds[k]) pssm_cond_sets[k].set_ind(c);
}

// Every placement of the pattern inside the PSSM is tried, the one ending on its last column
// included.
bool BicSetPssmizeReduce::is_match_pssms(const std::string& pattern) {
  const int L = static_cast<int>(pattern.size());
  if (L == 0) return false;
  for (size_t j = 0; j < pssms.size(); ++j) {
    const int n = pssms[j].length();
    // o + L <= n admits the placement that ends on the last column, and gives no placement at all
    // when the pattern is longer than the PSSM.
    for (int o = 0; o + L <= n; ++o) {
      float sum = 0.0f;
      bool ok = true;
      for (int t = 0; t < L && ok; ++t) {
        const float p = letter_prob(pssms[j].m_cols[o + t], pattern[t]);
        // A single letter below MinPForMatch, or one naming no base, rules out this placement.
        if (p < 0.0f || p < min_p_for_match)
          ok = false;
        else
          sum += p;
      }
      if (!ok) continue;
      const float avg = sum / static_cast<float>(L);
      // The average must be strictly above the bound. With MinAvgPForMatch 0.5, letters at 0.5 and
      // 0.5 fail, while 0.5 and 0.7 (average 0.6) match. The first matching placement ends the
      // search.
      if (avg > min_avg_p_for_match) {
        std::cerr << "Matched pssm " << j << " aver p " << avg << std::endl;
        return true;
      }
    }
  }
  return false;
}

void BicSetPssmizeReduce::dump_bic(int id, int k, std::ostream& key_out, std::ostream& data_out,
                                   std::ostream& motif_out, std::ostream& pssm_key_out,
                                   std::ostream& pssm_data_out) {
  DnaPSSM& pssm = pssms[k];
  // Each written entry adds one line under the same id to the key, motif and PSSM key tables. The
  // motif line refers to its PSSM by that id and carries the EM match threshold.
  key_out << id << "\t" << pssm_scores[k] << std::endl;
  motif_out << id << "\t" << pssm.get_consensus() << "\t" << pssm.m_from << "\t" << pssm.m_to
            << "\tPSSM\t" << id << "\t" << pssm_thresholds[k] << std::endl;
  pssm_key_out << id << "\tBic" << id << "\t" << pssm.m_from << "\t" << pssm.m_to << "\t"
               << (pssm.m_dir ? 1 : 0) << std::endl;
  std::cerr << "will tab report pssm id " << id << " pssm is " << pssm << std::endl;
  pssm.write_tab(pssm_data_out, id);
  const std::vector<int>& conds = pssm_conds[k];
  // Conditions keep the order EM chose, and pssm_cond_groups runs parallel to that list by index
  // j, while condition scores are indexed by condition number c. Conditions cleared during the
  // reduction are left out.
  for (size_t j = 0; j < conds.size(); ++j) {
    const int c = conds[j];
    if (!pssm_cond_sets[k].get_ind(c)) continue;
    data_out << id << "\t0\t" << c << "\t" << pssm_cond_groups[k][j] << "\t"
             << pssm_cond_scores[k][c] << "\n";
  }
  // Gene rows have type 1, all carry the KELP VarGroup, and their contributions are indexed by
  // gene number.
  for (int g : pssm_genes[k])
    data_out << id << "\t1\t" << g << "\t" << var_group << "\t" << pssm_gene_contribs[k][g] << "\n";
}
