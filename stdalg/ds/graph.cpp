// Graph interface: the edge-record reader and writer shared by every graph ("Edges", "LineSize").
#include "stdalg/ds/graph.h"

#include <memory>

#include "base/error.h"
#include "base/options.h"

// Reads the "Edges" ints in records of line_size () ints each (edge id, source, destination),
// after "LineSize" has been checked against line_size (). An id of -1 lets the graph choose one;
// sources and destinations must be 0 or more.
void GraphBase::read_option(options& opt, const char* scope, int, bool) {
  const std::vector<int>* recs = opt.get_ints(scope, "Edges", true);
  const int L = opt.get_int(scope, "LineSize", true);
  if (L != line_size())
    FATAL("Number of entries ine dges array is " << L << " instead of " << line_size());
  const std::vector<int>& r = *recs;
  const int n = (int)r.size();
  // A trailing partial record would be read past the array's end.
  if (n % L != 0)
    FATAL("Edges array of " << n << " ints does not hold whole records of " << L << " ints");
  // Every record is checked before any edge is inserted, so a bad record stops the read with no
  // edge of the array added.
  for (int i = 0; i < n; i += L) {
    if (r[i] < -1 || r[i + 1] < 0 || r[i + 2] < 0)
      FATAL("Bad edge record " << r[i] << " " << r[i + 1] << " " << r[i + 2] << " in Edges");
  }
  // The record order (id, source, destination) is rearranged to insert_edge's (source,
  // destination, id).
  for (int i = 0; i < n; i += L) insert_edge(r[i + 1], r[i + 2], r[i]);
}

// Each edge is written once, from its source's out-edge walk, so the records follow node order and
// then each node's out-edge order.
void GraphBase::write_option(std::ostream&, std::vector<int>& records, int, bool) const {
  const int L = line_size();
  if ((long long)records.size() < (long long)L * edges_num())
    FATAL("Edge record array of " << records.size() << " ints cannot hold " << edges_num()
                                  << " records of " << L << " ints");
  std::unique_ptr<GraphBaseNodeIter> nodes(new_node_iter());
  std::unique_ptr<GraphBaseEdgeIter> edges(new_edge_iter(-1, GraphBaseEdgeIter::dir_out));
  size_t p = 0;
  // For example, edge 0 from 0 to 1 and edge 4 from 1 to 2 give {0, 0, 1, 4, 1, 2}.
  for (int n = nodes->m_node; n != -1; n = ++*nodes) {
    for (edges->restart(n, GraphBaseEdgeIter::dir_out); edges->m_edge != -1; ++*edges) {
      records[p] = edges->m_edge;
      records[p + 1] = n;
      records[p + 2] = edges->m_other;
      p += L;
    }
  }
}
