// The species distance tree of the phylogenetic motif tools: per node its parent, at most two
// children (the smaller id on the left), the branch length to its parent, a name and a flag that
// tells internal nodes from leaf species.
//
// Read once from a table of records "id parent flag length name" (whitespace-separated, no header,
// -1 as the root's parent). The conserved-site scan walks it; the up/down parsimony and the cluster
// rate estimators read its lengths. Users read the members directly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

struct DistTree {
  int root = -1;                   // id of the node with parent -1; -1 before read / empty table
  std::vector<int> parent;         // -1 for the root
  std::vector<int> right;          // the child with the larger id, -1 if none
  std::vector<int> left;           // the child with the smaller id, -1 if none
  std::vector<float> left_length;  // length of the left child (0 without one)
  std::vector<float> right_length; // length of the right child (0 without one)
  std::vector<float> length;       // length of the branch to the parent, as read
  std::vector<bool> internal;      // the record's flag is not 0
  std::vector<std::string> name;

  // Fills the tree from the table (source names it in messages). Every token is part of a record:
  // a record cut short, a field that is not its whole number, a node id beyond 9999999 or a negative
  // branch length is fatal, naming the line. The table must describe one tree: ids from 0 without
  // gaps, one root, every parent a node of the table, at most two children per node, no cycle;
  // anything else is fatal too. Writes its progress on standard error.
  void read(std::istream& in, const std::string& source);

  int node_count() const { return static_cast<int>(internal.size()); }

  // Checks that users make at construction: every internal node has two children; with
  // post_order also that every node's parent has a larger id (the root is the last node).
  // `user` names the caller in the fatal message.
  void check_binary(const char* user, bool post_order) const;
};
