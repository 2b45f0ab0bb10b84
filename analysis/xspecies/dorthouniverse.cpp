// DOC universe: the DOC-table reader, ancestral nodes, the dependency graph with its one-pass
// reduction, the independent DOCs per node, the per-node gene-to-DOC map and randomisation.
#include "analysis/xspecies/dorthouniverse.h"

#include <iostream>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

DorthoUniverse::DorthoUniverse(SpeciesPhylogeny& phylo_, options&, const std::string&)
    : phylo(phylo_) {
  const int S = phylo_species_count(phylo);
  gene_docs.resize(S);
  for (int s = 0; s < S; ++s) gene_docs[s].resize(phylo.get_specie_univ(s)->num_vars());
}

namespace {
// The largest DOC id: the table holds every id up to the largest read, and an empty DOC costs
// about 200 bytes for three species (about 450 for ten), so a table at the bound stays within 1 GB.
constexpr int kMaxDocId = 2000000;
}  // namespace

void DorthoUniverse::read_tab(std::istream& in, const std::string& source) {
  TableReader r(in, source);
  const int S = (int)gene_docs.size();
  while (r.more()) {
    const int doc = r.int_field("a DOC id", 0, kMaxDocId);
    const int sp = r.int_field("a species", 0, S - 1);
    const int gid = r.int_field("a gene id", 0, 65535);
    if (gid >= (int)gene_docs[sp].size())
      r.fail("gene id " + std::to_string(gid) + " not below the gene count " +
             std::to_string(gene_docs[sp].size()) + " of species " + std::to_string(sp));
    const unsigned short start = (unsigned short)r.int_field("a domain start", 0, 65535);
    const unsigned short end = (unsigned short)r.int_field("a domain end", 0, 65535);
    if (doc >= (int)docs.size()) {
      if (doc % 1000 == 0) std::cerr << "id " << doc << std::endl;
      r.alloc("the DOC table", [&] { docs.resize((size_t)doc + 1, DorthoClust(&phylo)); });
    }
    docs[doc].domains[sp].push_back(OrDomain{(unsigned short)gid, start, end});
    gene_docs[sp][gid].push_back(doc);
  }
}

void DorthoUniverse::analyze() {
  calc_lcas();
  calc_dep_graph();
  calc_indep_docs();
}

void DorthoUniverse::calc_lcas() {
  doc_lcas.resize(docs.size(), 0);
  for (size_t d = 0; d < docs.size(); ++d) {
    int a = -1, f = -1;
    const auto& doms = docs[d].domains;
    for (int s = 0; s < (int)doms.size(); ++s) {
      if (doms[s].empty()) continue;
      if (f == -1) {
        f = a = s;
        continue;
      }
      const int cand = phylo.m_lca[s][f];
      if (phylo.m_level[cand] > phylo.m_level[a]) a = cand;
    }
    doc_lcas[d] = a;
  }
}

void DorthoUniverse::calc_dep_graph() {
  const int D = (int)docs.size();
  const int S = (int)gene_docs.size();
  dep_children.resize(D);
  dep_parents.resize(D);

  // Gene index: (species, gene) -> DOCs holding it, once per domain, in ascending DOC order.
  std::vector<std::vector<std::vector<int>>> index(S);
  for (int s = 0; s < S; ++s) index[s].resize(gene_docs[s].size());
  for (int d = 0; d < D; ++d)
    for (int s = 0; s < S; ++s)
      for (const OrDomain& dom : docs[d].domains[s]) index[s][dom.gid].push_back(d);

  // The current DOC's gene set as flags per (species, gene); marks per DOC. Both are cleared
  // through the lists of what was set, so one DOC costs its own domains and candidates only.
  std::vector<std::vector<char>> in_set(S);
  for (int s = 0; s < S; ++s) in_set[s].assign(gene_docs[s].size(), 0);
  std::vector<char> mark(D, 0);
  std::vector<int> marked;

  for (int d = 0; d < D; ++d) {
    const auto& doms = docs[d].domains;
    for (int s = 0; s < S; ++s)
      for (const OrDomain& dom : doms[s]) in_set[s][dom.gid] = 1;
    for (int e : marked) mark[e] = 0;
    marked.clear();

    for (int s = 0; s < S; ++s)
      for (const OrDomain& dom : doms[s])
        for (int e : index[s][dom.gid]) {
          if (mark[e]) continue;
          mark[e] = 1;
          marked.push_back(e);
          if (e == d) continue;
          bool contained = true;
          for (int t = 0; t < S && contained; ++t)
            for (const OrDomain& x : docs[e].domains[t])
              if (!in_set[t][x.gid]) {
                contained = false;
                break;
              }
          if (contained) {
            dep_children[d].push_back(e);
            dep_parents[e].push_back(d);
          }
        }

    for (int s = 0; s < S; ++s)
      for (const OrDomain& dom : doms[s]) in_set[s][dom.gid] = 0;
  }

  // One ordered pass: an edge x -> y implied by x -> i -> y is removed, the removals of earlier
  // DOCs i holding for later ones.
  for (int i = 0; i < D; ++i)
    for (int x : dep_parents[i])
      for (int y : dep_children[i]) {
        dep_children[x].remove(y);
        dep_parents[y].remove(x);
      }
}

void DorthoUniverse::calc_indep_docs() {
  const int N = phylo_node_count(phylo);
  indep_docs.resize(N);
  std::vector<char> covered(N, 0);
  for (int d = 0; d < (int)docs.size(); ++d) {
    const int a = doc_lcas[d];
    // A DOC without domains appeared nowhere.
    if (a < 0) continue;
    const std::list<int>& parents = dep_parents[d];
    if (parents.size() == 1 && doc_lcas[parents.front()] == a) continue;
    covered.assign(N, 0);
    const std::list<int>& children = dep_children[d];
    const bool one_on_own_node = children.size() == 1 && doc_lcas[children.front()] == a;
    if (!one_on_own_node)
      for (int c : children) {
        const int cn = doc_lcas[c];
        if (cn < 0) continue;
        for (ds_bitvec_iter it(phylo.m_sub_nodes[cn]); (int)it != -1; ++it) covered[(int)it] = 1;
      }
    for (ds_bitvec_iter it(phylo.m_sub_nodes[a]); (int)it != -1; ++it) {
      const int n = it;
      if (!covered[n] && phylo.m_is_inner[n]) indep_docs[n].push_back(d);
    }
  }
  for (int n = 0; n < N; ++n)
    std::cerr << "INDEP\t" << n << "\t" << indep_docs[n].size() << std::endl;
}

void DorthoUniverse::calc_ancest_vid_doc_map() {
  const int S = phylo_species_count(phylo);
  ancest_vid_doc_map.resize(indep_docs.size());
  for (size_t n = 0; n < indep_docs.size(); ++n) {
    auto& node_map = ancest_vid_doc_map[n];
    node_map.resize(S);
    for (int s = 0; s < S; ++s) node_map[s].resize(phylo.get_specie_univ(s)->num_vars(), -1);
    for (int d : indep_docs[n])
      for (int s = 0; s < S; ++s)
        for (const OrDomain& dom : docs[d].domains[s]) node_map[s][dom.gid] = d;
  }
}

void DorthoUniverse::randomize() {
  const int S = phylo_species_count(phylo);
  // A domain's gene id is a 16-bit field: draws over a larger species would wrap.
  for (int s = 0; s < S; ++s) {
    const int g = species_gene_count(phylo, s);
    if (g > 65536)
      FATAL("cannot randomize the DOC universe: species " << phylo.m_sp_names[s] << " (" << s
                                                           << ") has " << g
                                                           << " genes, beyond the 65,536 gene ids "
                                                              "a domain holds");
  }
  for (DorthoClust& doc : docs)
    for (int s = 0; s < S; ++s) {
      const int g = phylo.get_specie_univ(s)->num_vars();
      for (OrDomain& dom : doc.domains[s]) dom.gid = (unsigned short)rand_index(g);
    }
}
