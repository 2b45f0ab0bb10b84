// Variable network: the directed graph of discrete random variables on which every Bayesian network
// is built.
//
// A Net maps the caller's external variable ids to dense ids (0 .. n - 1 in order of addition),
// keeps each variable's cardinality and its parent and child lists in edge-insertion order, numbers
// the edges and publishes every edge change on its event dispatcher. It computes Markov blankets
// (Gibbs sampling) and a topological order (exact inference), and reads its variables from a node
// stream. BNet (pgm/bnet.h) derives from it; so does the regulatory phylogeny's network.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/dispatch.h"

class TableReader;

// Reads the next record "number vid card" of a node stream (fields may span lines); record is its
// 1-based number, for messages. False at the end of input. Every field is a whole int; a record
// cut short, a text line, an external id outside 0 .. Net::kMaxVarId and a cardinality outside
// 1 .. Net::kMaxCard are fatal, naming file and line.
bool read_node_record(TableReader& in, int record, int& vid, int& card);

class Net {
 public:
  // Largest external id a node stream may give: the id table holds 4 bytes per id up to it
  // (400 MB at the bound).
  static constexpr int kMaxVarId = 100000000;
  // Largest cardinality a node stream may give: a soft-logic distribution keeps c * c floats
  // (400 MB at the bound).
  static constexpr int kMaxCard = 10000;

  Net();
  // Not virtual: a network is destroyed through its own type.
  ~Net() = default;
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Adds a variable with external id vid (>= 0) and cardinality card; returns its dense id, the
  // number of variables before the call. Takes the next four event ids. Adding a vid again adds a
  // second variable, which the vid then names.
  virtual int add_rand_var(int vid, int card);

  // Appends to the child list of from and the parent list of to, numbers the edge and publishes
  // the parent-added event of to, then the child-added event of from. The third argument is unused.
  void insert_edge(int from, int to, int);
  // Removes edge e and the entry of its pair in the edge map; an id that was removed already or
  // never handed out is fatal.
  void remove_edge(int e);
  // Removes the edge the edge map names for from -> to (the newest inserted) and the pair's entry;
  // a pair without an entry is fatal.
  void remove_edge(int from, int to);

  const std::list<int>& get_parents(int rvid) const { return m_parents[rvid]; }
  const std::list<int>& get_children(int rvid) const { return m_children[rvid]; }
  int get_rvar_card(int rvid) const { return m_card[rvid]; }
  int get_num_rvars() const { return static_cast<int>(m_rvid2vid.size()); }
  // Dense id of an external id, -1 when the id was never added (negative ids included).
  int get_rvid(int vid) const {
    return static_cast<unsigned>(vid) < m_vid2rvid.size() ? m_vid2rvid[vid] : -1;
  }
  int get_vid(int rvid) const { return m_rvid2vid[rvid]; }
  // Edge id the edge map names for from -> to (the newest inserted), -1 when the pair has no entry.
  int get_edge_id(int from, int to) const;
  int get_num_edges() const { return static_cast<int>(m_edge_live.size()); }

  // Edge events, for subscribers: the dispatcher, each variable's four event ids and the edge of
  // the change being published.
  event_dispatch& get_edge_dispatch() { return m_edge_dispatch; }
  int get_parent_add_event(int rvid) const { return m_parent_add_event[rvid]; }
  int get_child_add_event(int rvid) const { return m_child_add_event[rvid]; }
  int get_parent_rm_event(int rvid) const { return m_parent_rm_event[rvid]; }
  int get_child_rm_event(int rvid) const { return m_child_rm_event[rvid]; }
  int get_last_from() const { return m_last_from; }
  int get_last_to() const { return m_last_to; }
  const std::vector<int>& get_vid2rvid() const { return m_vid2rvid; }

  // One list per dense id: its parents, its children and its children's other parents, ascending.
  // Traces each blanket on standard error.
  void compute_markov_blankets(std::vector<std::list<int> >& blankets);
  // All dense ids, each after all of its parents: roots in ascending id order, ancestors reached
  // depth first in parent-list order. A cycle in the parent graph is fatal.
  void compute_topo_order(std::list<int>& order);
  // Appends rvid after its not yet visited ancestors (visited: 0 new, 1 in progress, 2 placed).
  void topo_order_dive(std::list<int>& order, int rvid, std::vector<int>& visited);

  // Adds the variables of a node stream: records "number vid card", the first field ignored, up to
  // the end of input; source names the stream in messages. A bad record is fatal
  // (read_node_record), and so is a failed allocation of the tables it grows.
  void add_all_nodes(std::istream& in, const std::string& source);

 protected:
  std::vector<int> m_vid2rvid;  // dense id of each external id, -1 where none
  std::vector<int> m_rvid2vid;
  std::vector<int> m_card;
  std::vector<std::list<int> > m_parents;
  std::vector<std::list<int> > m_children;
  std::vector<std::list<int>::iterator> m_edge_child_pos;   // target's entry in the child list
  std::vector<std::list<int>::iterator> m_edge_parent_pos;  // source's entry in the parent list
  std::map<std::pair<int, int>, int> m_edge_ids;
  event_dispatch m_edge_dispatch;
  bool m_events_on;
  int m_next_event;
  std::vector<int> m_parent_add_event;
  std::vector<int> m_child_add_event;
  std::vector<int> m_parent_rm_event;
  std::vector<int> m_child_rm_event;
  int m_last_from;
  int m_last_to;
  // Per edge id: still in the lists. Removed ids keep their stale positions and are never reused.
  std::vector<char> m_edge_live;

 private:
  void unlink_edge(int e);
};
