// Graph statistics, walks and randomisation over the graph interface (stdalg/ds/graph.h):
//   CalcClustCoeff        mean clustering coefficient
//   CalcConnectivityComp  connected components of a flow network over edges whose capacity
//                         reaches a threshold
//   FixedDegSeqRandomize  destination swaps that keep every node's in- and out-degree
//   GraphRandWalk         probability mass spread along edges in discrete time steps
// Each holds the graph it works on (not owned); only the randomiser changes it.
#pragma once

#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/graph.h"
#include "stdalg/ds/network.h"

class CalcClustCoeff {
 public:
  // The neighbour set spans the graph's node id space at construction.
  explicit CalcClustCoeff(const GraphBase& graph);
  float calc();

 private:
  const GraphBase& m_graph;
  ds_bitvec m_neigh;
};

class CalcConnectivityComp {
 public:
  explicit CalcConnectivityComp(const Network& net);
  void go(float threshold);

  const std::vector<int>& comp_of() const { return m_comp_of; }
  const std::vector<int>& comp_ends() const { return m_comp_ends; }
  const std::vector<int>& comp_size() const { return m_comp_size; }
  int comp_num() const { return m_comp_num; }

 private:
  const Network& m_net;
  std::vector<int> m_comp_of;
  std::vector<int> m_comp_ends;
  int m_comp_num = 0;
  std::vector<int> m_comp_size;
};

class FixedDegSeqRandomize {
 public:
  // factor: swaps per edge id.
  FixedDegSeqRandomize(GraphBase& graph, float factor);
  void randomize();

 private:
  GraphBase& m_graph;
  float m_factor;
};

class GraphRandWalk {
 public:
  GraphRandWalk(const GraphBase& graph, float dt);

  void init_probs(const std::vector<float>& rates);
  void simulate(int start, float t_end);
  void cont_simulate(float t_end);
  void step();

  const std::vector<float>& probs() const { return m_prob; }
  float plogp() const { return m_plogp; }

 private:
  const GraphBase& m_graph;
  std::vector<float> m_edge_prob;
  std::vector<float> m_prob;
  std::vector<float> m_prev;
  float m_dt;
  float m_plogp = 0;
};
