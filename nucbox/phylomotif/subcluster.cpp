// Sub-cluster membership and the consensus matrix of its variants.
#include "nucbox/phylomotif/subcluster.h"

#include <algorithm>
#include <ostream>

#include "base/error.h"
#include "nucbox/phylomotif/sitegraph.h"
#include "nucbox/pssm.h"

SubCluster::SubCluster(SiteSubsGraph& graph)
    : graph(&graph), in_clust(static_cast<size_t>(graph.nodes_id_space_size()), false) {}

// Membership is copied whole, the flag vector included, so the left side takes the other cluster's
// flag count along with its list.
SubCluster& SubCluster::operator=(const SubCluster& other) {
  nodes = other.nodes;
  in_clust = other.in_clust;
  return *this;
}

// The range check comes first because in_clust is indexed without bounds checks; ids from 0 to the
// flag count less one are accepted.
void SubCluster::insert_node(int n) {
  if (n < 0 || n >= static_cast<int>(in_clust.size()))
    FATAL("Cluster node " << n << " outside the graph's " << in_clust.size() << " node ids");
  if (in_clust[n]) FATAL_AT("SubCluster", 7, "Trying to double insert " << n << " to the clust");
  // Flag and list change together, keeping the rule that a node appears in nodes exactly once
  // while its flag is set.
  in_clust[n] = true;
  nodes.push_back(n);
}

void SubCluster::remove_node(int n) {
  if (n < 0 || n >= static_cast<int>(in_clust.size()))
    FATAL("Cluster node " << n << " outside the graph's " << in_clust.size() << " node ids");
  if (!in_clust[n])
    FATAL_AT("SubCluster", 15, "Trying to remove non existing node " << n << " from the clust");
  in_clust[n] = false;
  // The set flag guarantees that std::find hits, so erase never gets end(); the search is linear
  // in the member count.
  nodes.erase(std::find(nodes.begin(), nodes.end(), n));
}

void SubCluster::clear() {
  nodes.clear();
  // Flags are reset rather than resized, so every id stays valid for later inserts.
  std::fill(in_clust.begin(), in_clust.end(), false);
}

void SubCluster::calc_consensus(DnaPSSM& pssm) const {
  // The all-zero prior is what gives the no-pseudocount rule.
  pssm.reset_prior({0.0f, 0.0f, 0.0f, 0.0f});
  const size_t cols = static_cast<size_t>(pssm.length());
  for (int n : nodes) {
    // Ids with no name are skipped rather than read past the end of mot_names.
    if (n >= static_cast<int>(graph->mot_names.size())) continue;
    const std::string& s = graph->mot_names[n];
    // Only the first cols letters are checked and counted, so a longer name counts by its prefix;
    // in the test, AC fits a 2-column matrix but not a 4-column one.
    if (s.size() < cols) continue;
    bool plain = true;
    for (size_t i = 0; i < cols && plain; ++i)
      plain = s[i] == 'A' || s[i] == 'C' || s[i] == 'G' || s[i] == 'T';
    if (!plain) continue;
    pssm.count(s.begin(), 1.0f, 1);
  }
  pssm.normalize();
}

std::ostream& operator<<(std::ostream& os, const SubCluster& c) {
  for (int n : c.nodes) os << ' ' << n;
  return os;
}
