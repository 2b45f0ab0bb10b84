// Node web: nodes that hang on one root per axis, each root heading a doubly linked list of its
// nodes on that axis. The web graph (webgraph.h) is its one user: graph nodes are the roots (the
// same id on both axes) and graph edges are the web nodes, axis 0 being the source side and axis 1
// the destination side, so every edge sits in its source's out-list and its destination's in-list.
//
// Ids are small ints; id spaces only grow. Besides appending at a list's tail, a node can be
// inserted after a cached position per root, which keeps lists in increasing id order in constant
// time when ids are inserted in increasing order (mark a node, then insert after it).
#pragma once

#include <iosfwd>
#include <vector>

#include "stdalg/ds/ralist.h"

// Head of one root's list of nodes. how_many is -1 in a slot never created as a root.
struct RootNode {
  int head = -1;
  int tail = -1;
  int how_many = -1;
};

std::ostream& operator<<(std::ostream& os, const RootNode& r);

// Link record of one web node: per axis, its neighbours in its root's list and the root.
template <int N>
struct WebNode {
  struct Link {
    int next = 0;
    int prev = 0;
    int root = -1;  // -1 while the node slot is unused
  };
  Link ax[N];
};

template <int N>
std::ostream& operator<<(std::ostream& os, const WebNode<N>& n);

template <int N>
class Web {
 public:
  Web(int n, bool keep_ids);
  Web(const Web& other);
  Web& operator=(const Web& other) = default;

  void clear();

  // Roots.
  int add_root(int axis, int id);
  void remove_root(int axis, int id);
  void remove_root_nodes(int axis, int id);

  // Nodes. Both insertions hang the node on m_cur_roots[a] on every axis a.
  int insert_node(int id);
  int insert_node_at(int id);
  void remove_node(int id);
  void mark(int id);
  void unmark(int root, int axis) { m_cached_pos[axis][root] = -1; }
  void unmark_all();

  // Plain reads; ids must be valid unless stated.
  int how_many() const { return m_how_many; }
  int root_size(int axis, int root) const { return m_roots[axis][root].how_many; }
  int axis_size(int axis) const { return m_roots[axis].get_size(); }
  int root_id_space_size() const { return m_roots[0].get_id_space_size(); }
  int free_root_id(int axis) const { return m_roots[axis].get_id_space_size(); }
  bool root_in_use(int axis, int root) const {
    return (unsigned)root < (unsigned)m_roots[axis].get_id_space_size() &&
           m_roots[axis].is_member(root);
  }
  int axis_head(int axis) const { return m_roots[axis].get_front_id(); }
  int axis_tail(int axis) const { return m_roots[axis].get_back_id(); }
  int root_next(int axis, int root) const { return m_roots[axis].get_next_id(root); }
  int root_prev(int axis, int root) const { return m_roots[axis].get_prev_id(root); }
  int root_head(int axis, int root) const { return m_roots[axis][root].head; }
  int root_tail(int axis, int root) const { return m_roots[axis][root].tail; }
  int node_id_space_size() const { return (int)m_nodes.size(); }
  int free_node_id() const { return m_node_ids.get_id_space_size(); }
  bool node_in_use(int id) const {
    return (unsigned)id < (unsigned)m_nodes.size() && m_nodes[id].ax[0].root != -1;
  }
  int node_root(int axis, int id) const { return m_nodes[id].ax[axis].root; }
  int next_node(int axis, int id) const { return m_nodes[id].ax[axis].next; }
  int prev_node(int axis, int id) const { return m_nodes[id].ax[axis].prev; }

  // A number that every change of the lists (insertion, removal, clear, a new root) replaces by
  // one no web has had before, and that a copy takes along: equal stamps mean equal lists, so a
  // reader may keep copies of some lists for as long as the stamp stays. (node_record bypasses
  // it.)
  unsigned long long stamp() const { return m_stamp; }

  // Consistency checks: report on the error stream and return false, never end the process.
  bool verify() const;
  bool verify_node(int id) const;

  void print_node(std::ostream& os, int id) const;
  void print_array(std::ostream& os) const;
  void print_nodes(std::ostream& os, int axis) const;

  // Test access to one link record (used to damage a web on purpose).
  WebNode<N>& node_record(int id) { return m_nodes[id]; }

  // The roots the next inserted node hangs on; set by the owner before each insertion.
  int m_cur_roots[N];

 private:
  int take_id(int id);
  void restamp();

  std::vector<RaList<RootNode>> m_roots;        // per axis
  std::vector<std::vector<int>> m_cached_pos;   // per axis, indexed by root id
  RaList<int> m_node_ids;                       // ids in use, newest first (when m_keep_ids)
  bool m_keep_ids;
  std::vector<WebNode<N>> m_nodes;              // indexed by node id
  int m_how_many;
  unsigned long long m_stamp;
};
