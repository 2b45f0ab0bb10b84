// Bicluster sets and the bicluster table files.
//
// A BicSet is a numbered collection of biclusters of one graph and weight scheme, with a score,
// an active flag, a pattern and a range per bicluster id. It reads the bicluster key table
// ("id score" per bicluster), the data table ("id kind id-within-kind group margin" per member
// node; kind 1 a gene, any other a condition; a node is named by its (group, id) pair) and the
// motif table ("id pattern start end"); fields are separated by any white space, line ends
// included. ExpVarBiclust::dump_to_tables writes the key and data rows. The expression-sequence
// database loads one set; the set reductions replace merged biclusters with replace_bic.
//
// Every table is read to its end: a field that is not a whole number of its kind, a row cut short,
// a bicluster id beyond kMaxBicId or outside the key table, a node the graph lacks or a node named
// twice in one bicluster is fatal, naming the table and the line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/expbic/biclust.h"
#include "stdalg/ds/bitvec.h"

class BicSet {
 public:
  BicSet(const ExpVarGraphBase& graph, WgtSchemeBase& scheme);

  // False (with a line on standard error, the set unchanged) when a file does not open.
  bool read(const std::string& key_path, const std::string& data_path);
  // The sources name the tables in messages (their file names).
  void read(std::istream& key, std::istream& data, const std::string& key_source,
            const std::string& data_source);
  bool read_bicm(const std::string& path);
  void read_bicm(std::istream& in, const std::string& source);

  // The largest bicluster id a table may name: 100,000 empty biclusters of a graph of 60,000
  // nodes hold about 1 GB of node sets.
  static constexpr int kMaxBicId = 99999;
  // Refills bicluster id from condition (group, id) pairs and genes of one gene group, and sets
  // its pattern and range; the tables grow to hold the id.
  void replace_bic(int id, const std::vector<int>& exp_ids, const std::vector<int>& exp_groups,
                   const ds_bitvec& genes, int var_group, const std::string& pattern,
                   int range_start, int range_end);

  const ExpVarGraphBase& graph;
  WgtSchemeBase& scheme;
  std::vector<ExpVarBiclust> bics;
  ds_bitvec active;
  std::vector<float> scores;
  std::vector<std::string> patterns;
  std::vector<int> range_starts;
  std::vector<int> range_ends;

 private:
  int exp_node_of(int group, int exp_id, const char* where) const;
  int var_node_of(int group, int var_id, const char* where) const;
  void grow_bics(int n);
  void grow_motifs(int n);
};
