// Property bicluster sets: numbered property biclusters over one property graph and weight scheme,
// each with an active flag, a score, a motif pattern and a range; read from the bicluster key
// ("bick"), data ("bicd") and motif ("bicm") tables, filled from a list, or grown one bicluster at
// a time. PBicSetJoinProps extends the active biclusters of a set with the best further property
// of every property number and appends the extended copies to another set.
//
// Tables are read to their ends as streams of fields separated by any white space:
//   key    bicluster id, score
//   data   bicluster id, kind (1 gene, other property), id within group, group, margin (unused)
//   motif  bicluster id, pattern word, range from, range to
// A bad row (a field that is not a whole number of its kind, a row cut short, a bicluster id
// beyond kMaxBicId or outside the set, a node the graph lacks or one named twice in a bicluster)
// is fatal naming the source (the table's file name) and the line.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

#include "analysis/propbic/propbiclust.h"

class PBicSet {
 public:
  PBicSet(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme);

  // Opens and reads both tables; an unopenable one is reported and gives false, the set unchanged.
  bool read(const std::string& key_path, const std::string& data_path);
  void read(std::istream& key, std::istream& data, const std::string& key_source,
            const std::string& data_source);
  bool read_bicm(const std::string& path);
  void read_bicm(std::istream& motifs, const std::string& source);
  // The largest bicluster id a table may name: 100,000 empty biclusters of a graph of 60,000
  // nodes hold about 1 GB of node sets.
  static constexpr int kMaxBicId = 99999;
  // Appends copies of the list's biclusters, all active.
  void init(const std::list<PropVarBiclust>& list);
  // Appends one empty, active bicluster (score 0, pattern "", range 0 0) and returns it.
  PropVarBiclust& add_bic();

  const PropVarGraphBase& graph;
  PropWgtSchemeBase& scheme;
  std::vector<PropVarBiclust> bics;
  ds_bitvec active;
  std::vector<float> scores;
  std::vector<std::string> patterns;
  std::vector<int> range_from;
  std::vector<int> range_to;
};

class PBicSetJoinProps {
 public:
  PBicSetJoinProps(const PropVarGraphBase& graph, const PBicSet& source, const ds_bitvec& prop_nodes);

  // For every active source bicluster: per property number the node of prop_nodes (not yet in the
  // bicluster) with the largest positive margin; a bicluster with any such node is copied into
  // target with all of them added, its weight as score, and its source id in source_bic.
  void compute_delta(PBicSet& target);

  const PropVarGraphBase& graph;
  const PBicSet& source;
  ds_bitvec prop_nodes;
  std::vector<int> source_bic;
};
