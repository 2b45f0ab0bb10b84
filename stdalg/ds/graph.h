// Graph interface: the abstract directed multigraph of the library and its node and edge
// iterators. Every graph algorithm (statistics, flows, shortest paths, spanning trees, tours) is
// written against GraphBase only; the web graph (webgraph.h) is the concrete graph and the flow
// network (network.h) and the analysis graph views derive from it.
//
// Nodes and edges are int ids; ids below an id space size may be unused, and -1 means "none"
// (no edge, end of a walk) or, as an insertion's id argument, "choose a new id". A graph's edges
// can be read from and laid out for an options record ("Edges", "LineSize").
#pragma once

#include <iosfwd>
#include <vector>

class options;

// Walks the nodes of a graph; m_node is -1 past the end. Created by the graph, owned by the caller.
class GraphBaseNodeIter {
 public:
  virtual ~GraphBaseNodeIter() = default;
  virtual int operator++() = 0;
  virtual int operator--() = 0;
  virtual int first() = 0;
  virtual int last() = 0;

  int m_node = -1;
};

// Walks the edges of one node. Usual loop: restart (node, dir); while m_edge != -1: use m_edge
// and m_other; ++. Created by the graph, owned by the caller.
class GraphBaseEdgeIter {
 public:
  enum Direction { dir_out = 1, dir_in = 2, dir_both = 3 };

  virtual ~GraphBaseEdgeIter() = default;
  virtual void restart(int node) = 0;
  virtual void restart(int node, Direction dir) = 0;
  virtual int operator++() = 0;
  virtual int operator--() = 0;
  virtual int first() = 0;
  virtual int last() = 0;

  Direction m_dir = dir_both;
  int m_node = -1;
  int m_edge = -1;   // current edge, -1 when exhausted
  int m_part = 1;    // 1 while in the out-edges, 2 while in the in-edges
  int m_other = -1;  // the current edge's other end
};

class GraphBase {
 public:
  virtual ~GraphBase() = default;

  // Ints per edge record in the "Edges" option: edge id, source, destination.
  virtual int line_size() const { return 3; }
  // Inserts the edges of the "Edges" records of scope; the int and bool serve derived graphs.
  virtual void read_option(options& opt, const char* scope, int col, bool with_graph);
  // Writes edge id, source and destination of every edge into records at stride line_size ();
  // records must already hold line_size () * edges_num () ints.
  virtual void write_option(std::ostream& out, std::vector<int>& records, int col,
                            bool with_graph) const;

  virtual void clear() = 0;
  virtual int insert_node(int id) = 0;
  virtual void remove_node(int id) = 0;
  virtual int insert_edge(int source, int dest, int id) = 0;
  virtual int insert_edge_at(int source, int dest, int id) = 0;
  virtual void mark_edge(int id) = 0;
  virtual void unmark_node(int node, int axis) = 0;
  virtual void unmark_all() = 0;
  virtual void remove_edge(int id) = 0;
  virtual void rm_node_edges(int node) = 0;
  virtual void rm_node_out_edges(int node) = 0;
  virtual void rm_node_in_edges(int node) = 0;
  virtual int node_edges_num(int node) const = 0;
  virtual int node_out_edges_num(int node) const = 0;
  virtual int node_in_edges_num(int node) const = 0;
  virtual bool node_use(int node) const = 0;
  virtual bool edge_use(int edge) const = 0;
  virtual int nodes_num() const = 0;
  virtual int nodes_id_space_size() const = 0;
  virtual int edges_num() const = 0;
  virtual int edges_id_space_size() const = 0;
  virtual int get_edge(int source, int dest) const = 0;
  virtual int edge_source(int edge) const = 0;
  virtual int edge_dest(int edge) const = 0;
  virtual GraphBaseNodeIter* new_node_iter() const = 0;
  virtual GraphBaseEdgeIter* new_edge_iter(int node, GraphBaseEdgeIter::Direction dir) const = 0;
  virtual bool verify() = 0;
};
