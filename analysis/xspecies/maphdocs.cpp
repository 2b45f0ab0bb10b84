// Transitive DOC builder: construction and table, the breadth-first growth of one DOC, the
// seeding pass, and the gluing report.
#include "analysis/xspecies/maphdocs.h"

#include <iostream>
#include <set>

#include "analysis/xspecies/phyloinfo.h"
#include "analysis/xspecies/speciesdorthograph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

// Every option is read as required, including MaxDomDelta, MaxParalouges and HugeParalouges, which
// nothing here uses. gene_marks ends one longer than the largest gene count of any species. For
// example, species with 5 and 9 genes give 10 entries. It needs that length because grow_step
// indexes it by the gene id of whichever partner species an edge leads to.
MapHDocs::MapHDocs(SpeciesDorthoGraph& graph, options& opts, const std::string& scope)
    : sp_graph(graph), num_species(phylo_species_count(graph.phylo_)) {
  gene_docs.resize(num_species);
  max_dom_delta = opts.get_int(scope, "MaxDomDelta", true);
  wgt_margin = opts.get_float(scope, "WgtMargin", true);
  max_paralouges = opts.get_int(scope, "MaxParalouges", true);
  huge_paralouges = opts.get_int(scope, "HugeParalouges", true);
  max_doc_size = opts.get_int(scope, "MaxDocSize", true);
  only_complete = opts.get_int(scope, "OnlyComplete", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  for (int s = 0; s < num_species; ++s) {
    const int n = sp_graph.phylo_.get_specie_univ(s)->num_vars();
    gene_docs[s].resize(n);
    if ((int)gene_marks.size() <= n) gene_marks.resize(n + 1, 0);
  }
  prot_len_.resize(num_species);
  for (int s = 0; s < num_species; ++s) {
    // Each species must yield a protein-length vector, because full_length dereferences
    // prot_len_[sp] with no further check. Construction therefore stops here, not later during
    // growth.
    prot_len_[s] = species_prot_len(sp_graph.phylo_, s);
    if (!prot_len_[s])
      FATAL("Species " << s << " has no protein lengths for the full-length edge tests");
  }
}

// Both comparisons are strict. With length 100 and tolerance 10, an end spanning 1..99 is
// full-length. An end starting at 10 or ending at 90 is not, and neither is one spanning 20..50.
bool MapHDocs::full_length(int sp, int gene, int start, int end, int tol) const {
  return start < tol && end > (*prot_len_[sp])[gene] - tol;
}

// The tolerance belongs to the (sp1, sp2) pair graph. The first end is measured against sp1's
// protein lengths and the second against sp2's.
bool MapHDocs::complete(int sp1, int sp2, const DorthoEdge& e) const {
  const int tol = sp_graph.graphs_[sp1][sp2].graph_param;
  return full_length(sp1, e.gid1, e.start1, e.end1, tol) &&
         full_length(sp2, e.gid2, e.start2, e.end2, tol);
}

// Unkept DOCs are skipped and the rest are numbered consecutively. With kept flags 1, 0, 1, DOCs 0
// and 2 are written as 0 and 1. A failed stream is detected only after the flush.
void MapHDocs::dump_table(std::ostream& out) {
  std::cerr << "will dump table, docs size " << docs.size() << "\n";
  int k = 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (!doc_kept[i]) continue;
    std::cerr << "mapped " << i << " to " << k << "\n";
    docs[i].dump_to_table(k, out);
    ++k;
  }
  out.flush();
  if (!out) FATAL("cannot write the DOC table");
}

// ---- Growth of one DOC.

void MapHDocs::grow(int spid, int gid, float w) {
  // All per-growth state lives in shared members, reset on every call. The seed is the only member
  // with value 0 and starts with no links. frontier is the breadth-first queue.
  members.clear();
  link_counts.clear();
  frontier.clear();
  frontier.emplace_back(spid, gid);
  members[{spid, gid}] = 0;
  link_counts[{spid, gid}] = 0;
  std::cerr << "will grow spid " << spid << " gid " << gid << " w " << w << "\n";

  // The front entry is expanded before it is popped. The size check therefore runs after every
  // expansion. An oversized growth returns at once and leaves members and link_counts as they
  // were. For example, with MaxDocSize 1, linking a0 and b0 gives 2 members after the seed's step,
  // so the growth is abandoned.
  while (!frontier.empty()) {
    const auto [sp, g] = frontier.front();
    grow_step(sp, g, w);
    // Compared as unsigned: a negative MaxDocSize sets no limit.
    if ((unsigned)members.size() > (unsigned)max_doc_size) return;
    frontier.pop_front();
  }

  const int n = (int)members.size();
  DorthoClust doc(&sp_graph.phylo_);
  bool transitive = true;
  // Map order is by species and then gene, so each species' domains come out in ascending gene id.
  // A member passes only when at least n - 1 expanded members reached it. For example, with links
  // x-y and x-z, x has a count of 2 but y and z have 1 each, against the 2 required for n = 3.
  for (const auto& [key, value] : members) {
    const int count = link_counts[key];
    std::cerr << key.first << " " << key.second << " " << count << "\n";
    if (count < n - 1) transitive = false;
    doc.domains[key.first].push_back(OrDomain{(unsigned short)key.second, 0, 0});
  }
  std::cerr << "done growing: dsize " << n;
  if (!transitive) {
    std::cerr << " NON TRAN\n";
    return;
  }
  std::cerr << "\n";

  // An identical DOC must contain the seed gene, so it is enough to check the DOCs already listed
  // under that gene.
  for (int j : gene_docs[spid][gid])
    if (docs[j] == doc) {
      if (logit) std::cerr << "new oc is identical to " << j << " skip\n";
      return;
    }
  // The new DOC's id is the current docs size. That id is registered under every one of its genes,
  // which is what the identity test and gluing later look up.
  doc.compute_ancestral_presence();
  const int k = (int)docs.size();
  for (int s = 0; s < num_species; ++s)
    for (const OrDomain& d : doc.domains[s]) gene_docs[s][d.gid].push_back(k);
  doc_kept.push_back(1);
  docs.push_back(std::move(doc));
}

// The threshold is computed in double precision, and each float weight is widened before the
// comparison. With w 1 and margin 0.25 the floor is 0.75: a weight of 0.75 is admitted and 0.74 is
// not.
void MapHDocs::grow_step(int spid, int gid, float w) {
  // The admission threshold, formed in double precision.
  const double floor_w = (double)w - (double)wgt_margin;
  // The loop includes s == spid, so edges inside the member's own species are followed too.
  for (int s = 0; s < num_species; ++s) {
    for (const DorthoEdge& e : sp_graph.graphs_[spid][s].edges[gid]) {
      const std::pair<int, int> key(s, e.gid2);
      // A reached gene counts once per partner species, however many edges lead to it.
      if (!gene_marks[e.gid2]) {
        gene_marks[e.gid2] = 1;
        marked_.push_back(e.gid2);
        ++link_counts[key];
      }
      if (only_complete && !complete(spid, s, e)) continue;
      // A gene already in members is never queued twice, so each member is expanded exactly once.
      if ((double)e.weight >= floor_w && !members.count(key)) {
        members[key] = 1;
        frontier.push_back(key);
      }
    }
    // Clears only the marks this species set, so an expansion costs its own edges.
    for (int g : marked_) gene_marks[g] = 0;
    marked_.clear();
  }
}

// ---- Seeding pass.

void MapHDocs::calc() {
  // Every gene of every species seeds one growth per partner species. The seed weight is that
  // partner's heaviest eligible edge, so a gene may grow several times with different weights.
  // Repeated identical results are dropped by the identity test in grow.
  for (int sp1 = 0; sp1 < num_species; ++sp1) {
    const int n = sp_graph.phylo_.get_specie_univ(sp1)->num_vars();
    for (int g = 0; g < n; ++g) {
      if (logit) std::cerr << "building from gid " << g << "\n";
      for (int sp2 = 0; sp2 < num_species; ++sp2) {
        if (sp2 == sp1) continue;
        const DomainOrthoGraph& P = sp_graph.graphs_[sp1][sp2];
        float best = 0.0f;
        // The incomplete edge is tracked only when OnlyComplete is set. Starting from -1 with a
        // strict comparison means weights of -1 or less are never picked, and among tied weights
        // the earliest edge stays.
        const DorthoEdge* incomplete = nullptr;  // best edge full-length at its first end only
        float incomplete_w = -1.0f;
        for (const DorthoEdge& e : P.edges[g]) {
          if (!only_complete || complete(sp1, sp2, e)) {
            if (e.weight > best) best = e.weight;
          } else if (full_length(sp1, e.gid1, e.start1, e.end1, P.graph_param) &&
                     e.weight > incomplete_w) {
            incomplete = &e;
            incomplete_w = e.weight;
          }
        }
        // best starts at 0 and only strictly greater weights replace it, so edges of zero or
        // negative weight never seed. The incomplete edge is reported only when no eligible edge
        // seeded.
        if (best > 0) {
          grow(sp1, g, best);
        } else if (incomplete) {
          std::cerr << "only incomp edge " << sp1 << " - " << sp2 << " ";
          incomplete->print(std::cerr);
          std::cerr << " l1 = " << (*prot_len_[sp1])[incomplete->gid1] << "\n\n";
        }
      }
    }
  }
  // Gluing runs once, after every seed has grown, so it sees all stored DOCs.
  glue_docs();
}

// ---- Gluing stage.

void MapHDocs::glue_docs() {
  // D is fixed before the loop, and gluing neither adds nor removes DOCs. members is refilled with
  // DOC i's genes because test_docs_con reads it as the DOC being joined to.
  const int D = (int)docs.size();
  for (int i = 0; i < D; ++i) {
    if (!doc_kept[i]) continue;
    members.clear();
    for (int s = 0; s < num_species; ++s)
      for (const OrDomain& d : docs[i].domains[s]) members[{s, d.gid}] = 1;

    // Genes outside the DOC reached through edges full-length at the member only.
    std::set<std::pair<int, int>> cand_genes;
    for (int s1 = 0; s1 < num_species; ++s1)
      for (const OrDomain& d : docs[i].domains[s1])
        for (int s2 = 0; s2 < num_species; ++s2) {
          const DomainOrthoGraph& P = sp_graph.graphs_[s1][s2];
          for (const DorthoEdge& e : P.edges[d.gid]) {
            if (members.count({s2, e.gid2})) continue;
            if (complete(s1, s2, e)) continue;
            if (full_length(s1, e.gid1, e.start1, e.end1, P.graph_param))
              cand_genes.insert({s2, e.gid2});
          }
        }
    // The DOCs holding a candidate gene, in ascending id (a set instead of one flag per DOC, so a
    // DOC costs its candidates, not the DOC count).
    std::set<int> marked;
    // Candidate genes are never members of DOC i, and DOC i holds only its members. DOC i
    // therefore never lists itself as a candidate.
    for (const auto& [s, g] : cand_genes)
      for (int j : gene_docs[s][g]) marked.insert(j);

    // Unkept DOCs are skipped. A successful test only prints both DOCs.
    for (int j : marked) {
      if (!doc_kept[j]) continue;
      std::cerr << "test join " << j << " dsize " << members.size() << std::endl;
      if (test_docs_con(j)) {
        std::cerr << "can join " << i << " " << j << std::endl;
        docs[i].print(std::cerr);
        std::cerr << "and" << std::endl;
        docs[j].print(std::cerr);
      }
    }
  }
}

// The function returns false at the first gene shared with the members. It also returns false at
// any edge into a member that is complete, or that is partial at the member's end. Otherwise
// degree counts edges, not distinct genes, per member reached. q is the total number of DOC j's
// domains.
bool MapHDocs::test_docs_con(int j) {
  std::map<std::pair<int, int>, int> degree;
  int q = 0;
  for (int s = 0; s < num_species; ++s) {
    q += (int)docs[j].domains[s].size();
    for (const OrDomain& d : docs[j].domains[s]) {
      if (members.count({s, d.gid})) return false;
      for (int s2 = 0; s2 < num_species; ++s2) {
        const DomainOrthoGraph& P = sp_graph.graphs_[s][s2];
        for (const DorthoEdge& e : P.edges[d.gid]) {
          if (!members.count({s2, e.gid2})) continue;
          if (complete(s, s2, e)) return false;
          if (!full_length(s2, e.gid2, e.start2, e.end2, P.graph_param)) return false;
          ++degree[{s2, e.gid2}];
        }
      }
    }
  }
  // Every member must be reached, and each one by exactly q edges. For example, with members a4
  // and b4 and a candidate c1, c2 whose genes each have one edge to both, the degrees are 2 and 2
  // with q = 2, so the DOCs may join. One extra c1-to-b4 edge raises b4 to 3 and fails the test.
  if (degree.size() != members.size()) {
    std::cerr << "no size match\n";
    return false;
  }
  std::cerr << "doc2_size " << q << std::endl;
  bool all_equal = true;
  for (const auto& [key, deg] : degree) {
    std::cerr << key.first << " " << key.second << " con deg " << deg << std::endl;
    if (deg != q) all_equal = false;
  }
  return all_equal;
}
