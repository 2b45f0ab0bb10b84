// Cross-species annotation modules: the annotation walk, DOC selection and DOC scores.
#include "analysis/xspecies/crospmodset.h"

#include <cmath>
#include <iostream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/phyloinfo.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"
#include "stdalg/alg/stats.h"

// The constructor sizes discrims by the phylogeny's species count and doc_scores by the DOC count.
// Every later walk indexes them by species id and DOC id.
CrosPModSet::CrosPModSet(const SpeciesFuncDB& db, const DorthoUniverse& universe, options& opts,
                         const std::string& scope)
    : phylo(db.phylo_), func_db(db), rankings(db), doc_univ(universe) {
  const int S = phylo_species_count(phylo);
  discrims.resize(S);
  // A zero entry means the DOC has not yet been scored positive for the current module. docify
  // resets every entry to zero before each module.
  doc_scores.assign(doc_univ.docs.size(), 0.0f);
  max_gok = opts.get_int(scope, "MaxGok", true);
  min_gok = opts.get_int(scope, "MinGok", true);
  max_class_size = opts.get_int(scope, "MaxClassSize", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  const float sig_log_pv = opts.get_float(scope, "SigLogPV", true);
  const int step = opts.get_int(scope, "ScoreThreshEachStep", true);
  const bool sup_logit = opts.get_int(scope, "SupLogit", true) != 0;
  for (int s = 0; s < S; ++s) {
    const int genes = traced_univ(phylo, s)->num_vars();
    // ln of e^SigLogPV divided by the species' gene count.
    discrims[s].init(rankings, s, sig_log_pv - logf((float)genes), step);
    discrims[s].logit_ = sup_logit;
  }
}

void CrosPModSet::init_from_annots(std::ostream& heads, std::ostream& docs, std::ostream& props) {
  const AnnotsKey& key = func_db.annots_key_;
  const int n_annots = (int)key.descs.size();
  // MaxGok -1 walks every annotation id. The walk covers the half-open range from MinGok up to U.
  const int U = max_gok == -1 ? n_annots : max_gok;
  std::cerr << "max gok " << U << std::endl;
  if (min_gok < 0) FATAL("MinGok " << min_gok << " is below 0");
  if (U > n_annots) FATAL("MaxGok " << U << " lies beyond the " << n_annots << " annotation ids");
  const int S = (int)discrims.size();
  int M = 0;
  for (int a = min_gok; a < U; ++a) {
    if (logit) std::cerr << "at gok " << a << " goid " << key.keys[a] << std::endl;
    ModPhy module(phylo, doc_univ);
    // tested_ is rebuilt for each annotation. add_props and score_doc (through docify) read it, so
    // both must run before the next annotation overwrites it.
    tested_.assign(S, 0);
    int c = 0;
    for (int s = 0; s < S; ++s) {
      const VarClasses& classes = func_db.classes_[s];
      const auto it = classes.m_key_to_id.find(key.keys[a]);
      // A species whose classes lack this annotation key is neither tested nor counted.
      if (it == classes.m_key_to_id.end()) continue;
      const ds_bitvec& members = classes.m_members[it->second];
      const int size = (int)members.on_bits();
      // A class too large in one species leaves that species untested; later species still count,
      // so whether an annotation gives a module does not hang on the order of the species.
      if (size > max_class_size) continue;
      if (logit) std::cerr << "have goid for sp " << s << " #gene " << size << std::endl;
      module.sp_genes[s] = members;
      tested_[s] = 1;
      // A positive score from reset counts as support in this species. The same discriminator's
      // sig_props_ is what add_props reads below for this species.
      const float score = discrims[s].reset(members, nullptr);
      if (score > 0) {
        if (logit)
          std::cerr << "spid " << s << " gok " << a << " #g " << size << " support score = "
                    << (double)score << " " << key.descs[a] << std::endl;
        ++c;
      }
    }
    // With fewer than two supporting species nothing is written and M does not advance. M
    // therefore numbers only the modules actually written.
    if (c < 2) continue;
    // Properties are added for every tested species, including a tested species whose score was
    // not positive.
    for (int s = 0; s < S; ++s)
      if (tested_[s]) module.add_props(s, discrims[s].sig_props_);
    std::cerr << "gok " << a << " sup_count " << c << " " << key.descs[a] << std::endl;
    docify(module);
    heads << M << "\t" << "cross annotation from " << key.descs[a] << std::endl;
    module.print_tables(docs, props, M);
    ++M;
  }
  heads.flush();
  docs.flush();
  props.flush();
  // The streams are checked only once, after all modules and the flushes. A write failure at any
  // module is reported here.
  if (!heads || !docs || !props) FATAL("cannot write the module tables");
}

void CrosPModSet::docify(ModPhy& module) {
  std::cerr << "will docify" << std::endl;
  // A DOC that scored positive is skipped when reached again through another gene of the module. A
  // DOC scoring zero or less stays at zero and is scored again each time it is reached.
  cand_docs.clear();
  std::fill(doc_scores.begin(), doc_scores.end(), 0.0f);
  for (int s = 0; s < (int)module.sp_genes.size(); ++s) {
    if (logit) std::cerr << "spid " << s << std::endl;
    // The iterator yields the indices of set bits and turns into -1 after the last one.
    for (ds_bitvec_iter it(module.sp_genes[s]); (int)it != -1; ++it) {
      const int g = it;
      if (logit) std::cerr << "try gid " << g << std::endl;
      for (int d : doc_univ.gene_docs[s][g]) {
        if (doc_scores[d] > 0) continue;
        // Scoring happens while the module still holds the class genes, so each domain's delta is
        // computed against membership in the class.
        const float v = score_doc(d, module);
        if (logit) std::cerr << "score of " << d << " = " << v << std::endl;
        if (v > 0) {
          cand_docs.push_back(d);
          doc_scores[d] = v;
        }
      }
    }
  }
  std::cerr << "will sort" << std::endl;
  // Ascending score, not descending; equal scores keep their order of discovery.
  cand_docs.sort(IndirectSort<float>(doc_scores));
  // The genes are cleared only after all scoring, which needed them. Sorted candidates are then
  // taken in order, and a DOC that intersects the module is skipped.
  module.clear_all_genes();
  for (int d : cand_docs) {
    if (logit) std::cerr << "check intersect " << d << std::endl;
    if (!module.doc_intersect(d)) {
      if (logit) std::cerr << "will insert " << d << std::endl;
      module.add_doc(d);
    }
  }
}

// For each tested species, every domain of the DOC in that species adds its discriminator's delta.
// The flag passed is true when the domain's gene lies outside the module's genes.
float CrosPModSet::score_doc(int doc, ModPhy& module) {
  float sum = 0;
  const auto& domains = doc_univ.docs[doc].domains;
  for (size_t s = 0; s < tested_.size(); ++s) {
    if (!tested_[s]) continue;
    for (const OrDomain& d : domains[s])
      sum += discrims[s].delta_score_gene(d.gid, !module.sp_genes[s].get_ind(d.gid));
  }
  return sum;
}
