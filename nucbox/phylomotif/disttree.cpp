// Reading the species distance tree and the shape checks of its users.
#include "nucbox/phylomotif/disttree.h"

#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

// Largest node id: a record at the bound grows the ten per-node tables to about 700 MB.
constexpr int kMaxTreeNode = 9999999;

void DistTree::read(std::istream& in, const std::string& source) {
  TableReader tr(in, source);
  std::vector<bool> defined;
  std::vector<LineNo> def_line;
  while (tr.more()) {
    const int id = tr.int_field("a node id", 0, kMaxTreeNode);
    const LineNo line = tr.number();
    const int par = tr.int_field("a parent id", -1, kMaxTreeNode);
    const int flag = tr.int_field("an internal flag");
    const float len = tr.float_field("a branch length", TableReader::Domain::nonneg);
    std::string nm = tr.word("a node name");
    if (id >= node_count()) {
      const size_t n = static_cast<size_t>(id) + 1;
      tr.alloc("the node table", [&] {
        parent.resize(n, -1);
        right.resize(n, -1);
        left.resize(n, -1);
        left_length.resize(n, 0.0f);
        right_length.resize(n, 0.0f);
        length.resize(n, 0.0f);
        internal.resize(n, false);
        name.resize(n);
        defined.resize(n, false);
        def_line.resize(n, 0);
      });
    }
    name[id] = nm;
    internal[id] = flag != 0;
    parent[id] = par;
    length[id] = len;
    defined[id] = true;
    def_line[id] = line;
    std::cerr << "pred of " << id << " is " << par << std::endl;
  }
  // Where a node comes from, for the messages about the tree's shape.
  auto origin = [&](int i) {
    return defined[i] ? source + " line " + std::to_string(def_line[i])
                      : source + ": node " + std::to_string(i) + " has no record";
  };
  const int n = node_count();
  for (int i = 0; i < n; ++i) {
    const int p = parent[i];
    if (defined[i] && p != -1 && (p >= n || !defined[p]))
      FATAL(source << " line " << def_line[i] << ": parent " << p << " of node " << i
                   << " has no record");
  }
  root = -1;
  for (int i = 0; i < n; ++i) {
    const int p = parent[i];
    if (p == -1) {
      if (root != -1)
        FATAL_AT("DistTree", 40,
                 "Double root tree?, node " << i << " and " << root << " ("
                                            << origin(defined[root] ? i : root) << ")");
      root = i;
    } else if (left[p] == -1) {
      left[p] = i;
      left_length[p] = length[i];
    } else if (right[p] == -1) {
      right[p] = i;
      right_length[p] = length[i];
    } else {
      FATAL_AT("DistTree", 49, "More than two child to node " << p << " (" << origin(i) << ")");
    }
  }
  // With one root and every parent a node, a node that cannot reach the root lies on a cycle.
  std::vector<char> state(n, 0);  // 0 unseen, 1 on the current path, 2 reaches the root
  for (int i = 0; i < n; ++i) {
    int v = i;
    while (v != -1 && state[v] == 0) {
      state[v] = 1;
      v = parent[v];
    }
    if (v != -1 && state[v] == 1)
      FATAL(origin(v) << ": parent links of node " << v << " form a cycle");
    for (v = i; v != -1 && state[v] == 1; v = parent[v]) state[v] = 2;
  }
  std::cerr << "done reading " << n << " nodes " << std::endl;
  std::cerr << "root is " << root << std::endl;
}

void DistTree::check_binary(const char* user, bool post_order) const {
  const int n = node_count();
  for (int i = 0; i < n; ++i) {
    if ((internal[i] || left[i] != -1) && right[i] == -1)
      FATAL(user << ": node " << i << " of the distance tree needs two children");
    if (post_order && parent[i] != -1 && parent[i] <= i)
      FATAL(user << ": node " << i << " of the distance tree has parent " << parent[i]
                 << " with a smaller id; internal nodes must follow their descendants");
  }
}
