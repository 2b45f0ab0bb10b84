// Relation node cost of a gene against the dynamic property bicluster.
#include "analysis/propbic/binrelcost.h"

#include <algorithm>
#include <iostream>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pdynbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"

namespace {
int read_min_br_deg(options& opts, const std::string& scope) {
  return opts.get_int(scope, "MinBrDeg", true);
}
// Logs before the table is built, because it runs inside the initializer list while hg_table is
// being constructed.
int read_cache_m(options& opts, const std::string& scope) {
  std::cerr << "will init hg" << std::endl;
  return opts.get_int(scope, "HGCacheTableM", true);
}
}  // namespace

BinRelGlobNodeCost::BinRelGlobNodeCost(PDynBiclust& bic, options& opts, const std::string& scope)
    : bicluster(bic),
      rel_graph(bic.m_br_graph),
      min_br_deg(read_min_br_deg(opts, scope)),
      hg_table(bic.m_graph->univ.num_vars(), read_cache_m(opts, scope)),
      genes_num(bic.m_graph->univ.num_vars()) {
  // Checked after the initializers, so the table is built even when the bicluster has no relation
  // graph.
  if (!rel_graph) FATAL("A relation node cost needs a bicluster with a relation graph");
  std::cerr << "done ini hg " << std::endl;
}

double BinRelGlobNodeCost::get_node_cost(int gene, int count, bool is_member) {
  if (count < min_br_deg) return 0.0;
  // n counts the genes in the bicluster. A member leaves itself out and then needs at least count
  // others.
  int n = static_cast<int>(bicluster.m_var_nodes.on_bits());
  if (is_member) {
    n -= 1;
    if (n < count) return 0.0;
  }
  const GraphWeb& glob = rel_graph->get_glob_graph();
  // A gene beyond the global graph's id space, or not in use, has degree 0.
  const int d = gene < glob.nodes_id_space_size() && glob.node_use(gene) ? glob.node_edges_num(gene)
                                                                          : 0;
  // d * n / genes_num is the shared count expected by chance, computed in 64 bits so the product
  // cannot overflow an int. A count below it costs nothing.
  if (static_cast<long long>(d) * n / genes_num > count) return 0.0;
  const int M = std::max(d, n), m = std::min(d, n);
  // More shared genes than the smaller set holds has no probability (a pair related both ways
  // announces its neighbour twice): no cost.
  if (count > m) return 0.0;
  // The cost is the log hypergeometric term over a population of 3 * M minus the term over all
  // genes, clamped at 0.
  const float a = hg_table.log_hg(3 * M, M, m, count);
  const float b = hg_table.log_hg(genes_num, M, m, count);
  const float c = a - b;
  return c >= 0.0f ? c : 0.0;
}
