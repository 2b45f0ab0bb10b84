// The motif substitution graph: a flow network whose nodes are the variants of one motif (DNA
// words of one length) and whose directed edges are observed substitutions between them.
//
// A sample table names the variants ("id name count [branch values] [frequency]", one per line);
// then either named edge records (both variant names, an amount turned into the edge's capacity, a
// weight, an extra value and a distance; or the product form whose weight is amount x factor) or
// id edge records (both node ids, one value per branch, an amount, a sample value and a distance)
// add the edges that pass the count, frequency, weight and distance filters. complete_ham_one adds
// the missing edges between variants one base apart; randomize shuffles the per-edge values among
// the out-edges of each node (a null model that keeps the topology).
//
// The cluster tools read the tables directly: `mot_counts` is the time for which a variant was
// observed; `edge_branch_vals` holds an edge's substitution counts per branch, indexed by tree node
// for the one-cluster rate and by virtual branch for the two-cluster rates; `edge_weights` is the
// time an edge's substitutions account for (for id edge records, the branch-weighted sum).
#pragma once

#include <climits>
#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "stdalg/ds/network.h"

class TableReader;

class SiteSubsGraph : public Network {
 public:
  SiteSubsGraph();

  // Sample table, then named edge records (plain form, or product form with prod_form). The
  // sources name the two tables in messages. Every token of an edge table belongs to a record: a
  // record cut short or a field that is not its whole (finite) number is fatal, naming the line.
  void read(std::istream& edges, const std::string& edges_source, std::istream& samples,
            const std::string& samples_source, bool prod_form);
  // Sample table, then id edge records of 5 + branch_num fields; an id the sample table did not
  // register is fatal.
  void read_ndx(std::istream& edges, const std::string& edges_source, std::istream& samples,
                const std::string& samples_source);
  // Sample records, one per line (fields after the last one read are ignored). A line with too
  // few fields, an id outside 0..19999999, a negative or non-finite count or frequency, or a
  // branch value that is not a number is fatal, naming the line.
  void read_samps(std::istream& samples, const std::string& source);
  // Shuffles edge_branch_vals and edge_weights among the out-edges of every node, d x factor swaps
  // for a node of d out-edges.
  void randomize(int factor);
  // Adds an edge, capacity 0 and zero values, between every pair of registered variants one base
  // (A, C, G or T) apart that are not yet linked in that direction.
  void complete_ham_one();

  // Parameters, set by the creator before the first read.
  std::vector<float> branch_weights;  // at least branch_num entries for read_ndx
  // Tables.
  std::map<std::string, int> mot_ids;
  std::vector<std::string> mot_names;
  std::vector<float> mot_counts;
  std::vector<float> mot_freqs;
  std::vector<std::vector<float>> edge_branch_vals;
  std::vector<float> edge_weights;
  std::vector<float> edge_extras;   // 0 for product-form records, which have no extra field
  std::vector<float> edge_amounts;
  // Parameters.
  float min_count = 0.0f;    // a record needs a source count strictly above it
  int cap_scale = 1;         // capacity = trunc(amount x cap_scale)
  bool skip_out = false;     // drop named records whose destination is "OUT"
  float min_weight = 0.0f;   // plain named records need at least this weight
  int max_dist = INT_MAX;    // named records need at most this distance
  float min_freq = -1.0f;    // both ends need this frequency; negative: no frequency field
  int branch_num = 0;        // branch values per id edge record and per sample record

 private:
  int register_name(const std::string& name, int& next_id, const TableReader& tr);
  void grow_nodes(int id, const TableReader& tr);
};

// Fatal unless every edge of the graph carries `branches` branch values and an edge weight, and
// every node a sample record: the rate estimators index these tables without bounds checks.
// `user` names the caller in the message.
void check_edge_branch_vals(const SiteSubsGraph& graph, size_t branches, const char* user);
