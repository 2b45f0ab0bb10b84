// Gene provision network: construction, gene capacities and the minimum-cut provision.
#include "analysis/expbic/provision.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/genesim.h"
#include "model/varuniverse.h"

namespace {

// The absolute similarity of the ordered pair, 0 when the matrix does not hold it.
float abs_sim(const GeneSimMat& m, int i, int j) {
  auto it = m.similar.find({i, j});
  return it == m.similar.end() ? 0.0f : std::fabs(it->second);
}

}  // namespace

GeneSimProvisNet::GeneSimProvisNet(const GeneSimMat& sim1, const GeneSimMat& sim2,
                                   float gene_capacity, float min_sim1, float max_sim2,
                                   float min_diff, options& opts, const std::string& scope)
    : GraphWeb(0, false), Network(0) {
  logit = opts.get_int(scope, "Logit", true) != 0;
  insert_node(0);
  insert_node(1);
  net_data->source = 0;
  net_data->sink = 1;
  const int factor = opts.get_int(scope, "IntegerFactor", true);
  // With a pair capacity at or above the pair-to-gene capacity a pair could stand on the source
  // side without its genes.
  if (factor >= kPairGeneCapacity)
    FATAL("IntegerFactor " << factor << " must be below " << kPairGeneCapacity);
  const int n = sim1.universe.num_vars();
  node_types.assign(n + 2, GeneNode);
  node_gene.assign(n + 2, 0);
  gene_node.assign(n, 0);
  node_types[0] = SourceNode;
  node_types[1] = SinkNode;
  for (int g = 0; g < n; ++g) {
    const int v = g + 2;
    node_types[v] = GeneNode;
    insert_node(v);
    node_gene[v] = g;
    gene_node[g] = v;
    insert_net_edge(v, 1, g, 1, 0);
  }
  gene_edges_num = n;
  int next_node = n + 2, next_edge = n, xor_edges = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const float s1 = abs_sim(sim1, i, j), s2 = abs_sim(sim2, i, j);
      if (s1 > 1.0f || s2 > 1.0f || min_sim1 > s1 || s2 > max_sim2 ||
          min_diff > std::fabs(s1 - s2))
        continue;
      std::cerr << "xor edge " << i << " " << j << " sim1 " << s1 << " sim2 " << s2 << std::endl;
      const int v = next_node++;
      insert_node(v);
      insert_net_edge(0, v, next_edge++, factor, 0);
      node_types.resize(v + 1, GeneNode);
      node_types[v] = XorNode;
      insert_net_edge(v, gene_node[i], next_edge++, kPairGeneCapacity, 0);
      insert_net_edge(v, gene_node[j], next_edge++, kPairGeneCapacity, 0);
      xor_edges += 3;
    }
  std::cerr << "Num of xor edges is " << xor_edges << std::endl;
  adjust_capacities(gene_capacity);
}

GeneSimProvisNet::~GeneSimProvisNet() = default;

// Every flow goes back to 0: a lowered capacity cuts its edge's flow without restoring the
// balance at the edge's ends, and a solver's init starts from the flows it finds, so a second
// maximum flow over the old ones read a wrong cut.
void GeneSimProvisNet::adjust_capacities(float gene_capacity) {
  const int c = static_cast<int>(gene_capacity);
  for (int e = 0; e < gene_edges_num; ++e) set_capacity(e, c);
  net_data->clear_flow();
}

bool GeneSimProvisNet::get_provision(ds_bitvec& provision, int& xor_num) const {
  provision.clear();
  xor_num = 0;
  const int slots = nodes_id_space_size();
  ds_bitvec side(slots);
  if (!get_mincut(&side)) {
    std::cerr << "dont have it" << std::endl;
    return false;
  }
  for (int v = 0; v < slots && v < static_cast<int>(node_types.size()); ++v) {
    if (!side.get_ind(v)) continue;
    if (node_types[v] == XorNode) {
      ++xor_num;
    } else if (node_types[v] == GeneNode) {
      if (logit) std::cerr << "node " << v << " gene " << node_gene[v] << " in provis" << std::endl;
      provision.set_ind(node_gene[v]);
    }
  }
  return true;
}
