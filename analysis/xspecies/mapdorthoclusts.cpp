// Edge-seeded DOC builder: the seeding loop with its used ranges, the growth of one candidate
// along the partner gene's edges, the paralogue limits, the identity test and the table.
#include "analysis/xspecies/mapdorthoclusts.h"

#include <algorithm>
#include <iostream>

#include "analysis/xspecies/phyloinfo.h"
#include "analysis/xspecies/speciesdorthograph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "stdalg/alg/stats.h"

MapDorthoClusts::MapDorthoClusts(SpeciesDorthoGraph& graph, options& opts,
                                 const std::string& scope)
    : sp_graph(graph), num_species(phylo_species_count(graph.phylo_)) {
  // Each species gets one list per gene, sized by that species' gene count, so that grow_edge can
  // index gene_docs[s][gid] for any gene it reaches.
  gene_docs.resize(num_species);
  max_dom_delta = opts.get_int(scope, "MaxDomDelta", true);
  wgt_margin = opts.get_float(scope, "WgtMargin", true);
  max_paralouges = opts.get_int(scope, "MaxParalouges", true);
  huge_paralouges = opts.get_int(scope, "HugeParalouges", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  for (int s = 0; s < num_species; ++s)
    gene_docs[s].resize(sp_graph.phylo_.get_specie_univ(s)->num_vars());
}

void MapDorthoClusts::calc() {
  for (int sp1 = 0; sp1 < num_species; ++sp1) {
    const int G = sp_graph.phylo_.get_specie_univ(sp1)->num_vars();
    for (int gid = 0; gid < G; ++gid) {
      if (logit) std::cerr << "building from gid " << gid << std::endl;
      // Must run before the partner loop: grow_edge tests reached genes against neig, which has to
      // hold the edges of this seed gene.
      init_neig(sp1, gid);
      for (int sp2 = 0; sp2 < num_species; ++sp2) {
        if (sp2 == sp1) continue;
        const std::list<DorthoEdge>& list = sp_graph.graphs_[sp1][sp2].edges[gid];
        std::vector<DorthoEdge> seeds(list.begin(), list.end());
        std::vector<float> weights;
        std::list<int> order;
        for (size_t k = 0; k < seeds.size(); ++k) {
          weights.push_back(seeds[k].weight);
          order.push_back((int)k);
        }
        // Only indices are sorted, so k still indexes both seeds and weights.
        order.sort(IndirectSort<float>(weights));

        // Near ranges already grown from: a seed inside one, widened by the tolerance, is skipped.
        std::vector<std::pair<int, int>> used;
        // used is declared inside the partner loop, so a range grown towards one species never
        // blocks seeds towards another.
        for (int k : order) {
          const DorthoEdge& e = seeds[k];
          const int s1 = e.start1, e1 = e.end1;
          bool inside = false;
          // The test is strict on both sides. With used (10,90) and MaxDomDelta 5, seed (6,94) is
          // skipped because 5 < 6 and 94 < 95, while seed (5,94) is grown.
          for (const auto& [us, ue] : used)
            if (us - max_dom_delta < s1 && e1 < ue + max_dom_delta) {
              inside = true;
              break;
            }
          if (inside) continue;
          if (logit)
            std::cerr << "growing from " << e.gid2 << " " << e.start2 << " " << e.end2
                      << std::endl;
          grow_edge(sp1, sp2, e);
          // The range is recorded whether grow_edge accepted the candidate or dropped it.
          used.emplace_back(s1, e1);
        }
      }
    }
  }
}

void MapDorthoClusts::init_neig(int sp, int gid) {
  // All edges are kept in the multimap, so a pair of genes joined by several domain edges offers
  // each one in turn to grow_edge.
  neig.clear();
  for (int s = 0; s < num_species; ++s)
    for (const DorthoEdge& e : sp_graph.graphs_[sp][s].edges[gid])
      neig.emplace(std::make_pair(s, (int)e.gid2), e);
}

void MapDorthoClusts::grow_edge(int sp1, int sp2, const DorthoEdge& e) {
  const int g1 = e.gid1, g2 = e.gid2;
  DorthoClust cand(&sp_graph.phylo_);
  cand.domains[sp1].push_back(OrDomain{e.gid1, e.start1, e.end1});
  cand.domains[sp2].push_back(OrDomain{e.gid2, e.start2, e.end2});
  // Marks the genes already in the candidate, so a gene is reached at most once, including the
  // walk back to the seed gene.
  std::map<std::pair<int, int>, int> member;
  member[{sp1, g1}] = 1;
  member[{sp2, g2}] = 1;

  for (int s = 0; s < num_species; ++s) {
    for (const DorthoEdge& f : sp_graph.graphs_[sp2][s].edges[g2]) {
      const int h = f.gid2;
      if (member.count({s, h})) continue;
      const auto range = neig.equal_range({s, h});
      if (range.first == range.second) {
        // The partner is tied more strongly than the seed edge to a gene the seed gene misses.
        if (f.weight > e.weight) return;
        continue;
      }
      // The partner's edge must cover the partner domain within the tolerance. With e.start2 10
      // and delta 5, f.start1 15 passes and 16 fails.
      if (!((int)f.start1 <= (int)e.start2 + max_dom_delta &&
            (int)f.end1 >= (int)e.end2 - max_dom_delta))
        continue;
      for (auto it = range.first; it != range.second; ++it) {
        const DorthoEdge& n = it->second;
        // One of the two edges must be nearly as heavy as the seed. With seed 1.0 and margin 0.5,
        // weights 0.4 and 0.4 fail, while a weight of 0.5 on either edge passes.
        const bool weight_ok = e.weight <= n.weight + wgt_margin || e.weight <= f.weight + wgt_margin;
        const bool covers = (int)n.start1 <= (int)e.start1 + max_dom_delta &&
                            (int)n.end1 >= (int)e.end1 - max_dom_delta;
        if (!weight_ok || !covers) continue;
        // The overlap of the two far ranges; kept as computed when they do not overlap.
        cand.domains[s].push_back(OrDomain{(unsigned short)h, std::max(f.start2, n.start2),
                                           std::min(f.end2, n.end2)});
        member[{s, h}] = 1;
        // Only the first passing edge of the seed gene adds a domain for gene h.
        break;
      }
    }
  }

  // A single species with between 1 and MaxParalouges domains makes the candidate eligible. Any
  // species above HugeParalouges drops it, and that species is logged even when Logit is 0.
  bool eligible = false, huge = false;
  for (int s = 0; s < num_species; ++s) {
    const int c = (int)cand.domains[s].size();
    if (c > 0 && c <= max_paralouges) eligible = true;
    if (c > huge_paralouges) {
      std::cerr << "is huge, ospid " << s << " size " << c << std::endl;
      huge = true;
    }
  }
  if (!eligible || huge) return;

  // Any identical DOC would already hold the seed gene's domain, so searching the seed gene's list
  // is enough.
  for (int d : gene_docs[sp1][g1])
    if (cand == docs[d]) {
      if (logit) std::cerr << "new oc is identical to " << d << " skip\n";
      return;
    }

  const int id = (int)docs.size();
  if (logit) {
    std::cerr << "new doc defined by " << sp1 << "-" << sp2 << " ";
    e.print(std::cerr);
    std::cerr << " id " << id << std::endl;
  }
  // Presence is computed before the copy is stored, so the stored DOC carries it.
  cand.compute_ancestral_presence();
  docs.push_back(cand);
  // The DOC is listed under every member gene, so later seeds from those genes can find it and
  // skip copies.
  for (int s = 0; s < num_species; ++s)
    for (const OrDomain& d : cand.domains[s]) gene_docs[s][d.gid].push_back(id);
}

void MapDorthoClusts::dump_table(std::ostream& out) {
  // This line goes to stderr whether or not Logit is set.
  std::cerr << "will dump table, docs size " << docs.size() << std::endl;
  for (size_t i = 0; i < docs.size(); ++i) docs[i].dump_to_table((int)i, out);
  out.flush();
  // Write errors only show after the flush, so the stream state is checked after it.
  if (!out) FATAL("cannot write the DOC table");
}
