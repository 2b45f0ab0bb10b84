// The cross-species state of one multi-species property bicluster while it is carried over the
// species tree: per species the gene nodes and property nodes it holds in that species' property
// graph; the ortholog clusters that tie genes of several species together, each attached to a
// tree node, with per tree node the list of clusters attached there; an index from (species, gene
// node) to the cluster last indexed for the gene; and per species and property node the tree node
// at which the property was recorded (the one of smallest level seen).
//
// The joint greedy optimiser and the propagation over the tree own one each, read the public sets
// and clusters, and write growth results back through update_cur_oclust, update_oclust and
// update_node_spid_props. Ids passed in are the owners' own (tree node, species, property node,
// cluster id) and are not tested. print_tables writes the state as a member table and a cluster
// table.
#pragma once

#include <iosfwd>
#include <map>
#include <utility>
#include <vector>

#include "analysis/xspecies/orthocluster.h"
#include "stdalg/ds/bitvec.h"

class MultiPropVarGraph;
class SpeciesPhylogeny;

class Mophy {
 public:
  // Sizes every table from the graphs as they are now (build them first): N node lists; per
  // species its property-node and gene-node sets and its recorded-node table.
  explicit Mophy(const MultiPropVarGraph& graph);

  // Back to the state after construction, sizes kept.
  void reset();
  // Replaces cluster oc by c; nothing is indexed or attached.
  void update_cur_oclust(int node, int oc, const OrthoCluster& c);
  // Stores c at node over the cluster that holds one of its genes (the one found through the
  // highest-numbered species wins), or as a new cluster.
  void update_oclust(int node, const OrthoCluster& c);
  void add_oclust(int node, const OrthoCluster& c);
  // Enters every gene of c into the index under oc, overwriting earlier entries.
  void index_oc(const OrthoCluster& c, int oc);
  // Lists oc at node; moves the cluster's node there when node's level is greater.
  void attach_oclust(int node, int oc);
  // Records node for property prop of species sp unless a node of smaller or equal level was.
  void add_prop(int node, int sp, int prop);
  void update_node_spid_props(int node, int sp, const ds_bitvec& props);
  // Member table (one row per cluster gene, then one per recorded property) to data and one
  // cluster row per cluster to key; bid leads every row. A failed write is fatal.
  void print_tables(std::ostream& data, std::ostream& key, int bid) const;

  const MultiPropVarGraph& graph;
  SpeciesPhylogeny* phylo;
  std::vector<OrthoCluster> oclusts;
  std::vector<int> oc_node;                 // per cluster: its tree node
  std::vector<std::vector<int>> node_ocs;   // per tree node: attached cluster ids, repeats kept
  std::vector<std::vector<int>> sp_prop_node;  // [species][property node]: tree node or -1
  std::vector<ds_bitvec> sp_genes;          // per species: gene nodes
  std::vector<ds_bitvec> sp_props;          // per species: property nodes
  std::map<std::pair<int, int>, int> oc_index;  // (species, gene node) -> cluster id
};
