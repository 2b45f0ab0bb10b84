// Species phylogeny: the species-table and protein-length readers, the tree checks, the subtree
// sets with the left / right / up species split, and the lowest-common-ancestor table.
#include "model/phylogeny.h"

#include <climits>
#include <fstream>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/varuniverse.h"

namespace {
// Node ids size the subtree and species bit tables, n by n bits each of five: at the bound they
// take about 1 GB.
constexpr int kMaxNodeId = 40000;
}  // namespace

// Only the value space is kept; every table stays empty until read_tables.
SpeciesPhylogeny::SpeciesPhylogeny(ValSpaceBase* val_space) : m_val_space(val_space) {}

SpeciesPhylogeny::~SpeciesPhylogeny() {
  // Sharing species leave null entries, and deleting a null pointer does nothing, so the loop
  // needs no check.
  for (VarUniverse* u : m_univs) delete u;
}

void SpeciesPhylogeny::read_tables(std::istream& in, const std::string& source) {
  // The derived tables are appended to, so a phylogeny is read once.
  if (!m_parent.empty()) FATAL("Species phylogeny already holds a tree");
  // Indexed by node id and grown as ids appear. It rejects an id read twice, and check_tree uses
  // it to find ids below the largest one that no record named.
  std::vector<bool> has_record;
  TableReader table(in, source);
  // One record a line: id, name, kind, variable table, parent, level, two reals, a word and the
  // protein length table.
  while (table.next()) {
    const std::vector<std::string> w = table.words();
    // The id is parsed before the field count is checked so that the incomplete-record message can
    // name the node.
    const int id = table.to_int(w[0], "a node id", 0, kMaxNodeId);
    if (w.size() < 10)
      FATAL("Incomplete species record for node " << id << " (" << table.where() << ")");
    if (w.size() > 10)
      table.fail("a species record has 10 fields; found " + std::to_string(w.size()));
    const std::string& name = w[1];
    int kind = table.to_int(w[2], "a node kind");
    const std::string& var_table = w[3];
    const int parent = table.to_int(w[4], "a parent id", -1, kMaxNodeId);
    const int level = table.to_int(w[5], "a level");
    // The two reals are parsed only to reject malformed text; their values and the ninth field are
    // not kept.
    table.to_double(w[6], "a real");
    table.to_double(w[7], "a real");
    const std::string& plen_table = w[9];
    std::cerr << "read id " << id << "\n";
    if ((int)has_record.size() <= id) has_record.resize(id + 1, false);
    if (has_record[id]) FATAL("Node " << id << " has two records in the species table");
    has_record[id] = true;

    // The four node tables grow together, so they always share one length: the largest id read
    // plus one, which becomes n.
    if ((int)m_is_inner.size() <= id) {
      m_is_inner.resize(id + 1, false);
      m_parent.resize(id + 1, 0);
      m_level.resize(id + 1, 0);
      m_univ_map.resize(id + 1, -1);
    }
    // Kind 0 or below marks a species (a leaf). Species tables grow only for species ids, so S =
    // m_univs.size() is the largest species id plus one.
    if (kind <= 0) {
      if ((int)m_sp_names.size() <= id) m_sp_names.resize(id + 1);
      if ((int)m_univs.size() <= id) m_univs.resize(id + 1, nullptr);
      if (var_table == "map") {
        // A sharing species names its donor by kind -1 -> species 0, -2 -> species 1, ...
        if (kind == 0) FATAL("Species " << id << " of kind 0 cannot map to another universe");
        std::cerr << "will map for " << id << " inne " << -kind - 1 << "\n";
        // Example: kind -4 names donor 3. kind is then set to 0 so that the node counts as a
        // species, not an inner node.
        m_univ_map[id] = -kind - 1;
        m_univs[id] = nullptr;
        kind = 0;
      } else {
        if (kind < 0)
          FATAL("Species " << id << " of kind " << kind << " needs variable table map, not "
                           << var_table);
        // The universe is owned by the phylogeny and freed in the destructor; the stream is closed
        // when the inner block ends.
        VarUniverse* univ = new VarUniverse(m_val_space);
        m_univs[id] = univ;
        {
          std::ifstream vars;
          if (!open_table_file(vars, var_table))
            FATAL_AT("SpeciesPhylogeny", 40, "cannot open var table file " << var_table);
          univ->read_tabs(vars, vars, var_table);
        }
        if (univ->num_vars() == 0)
          FATAL(var_table << ": holds no gene record (the variable table of species " << id
                          << ", " << table.where() << ")");
        // A sharing species never reaches this branch, so its protein-length field is never
        // opened.
        if (plen_table != "none") {
          std::ifstream plen;
          if (!open_table_file(plen, plen_table))
            FATAL_AT("SpeciesPhylogeny", 44, "Cannot open plength table " << plen_table);
          read_prot_length(id, plen, plen_table);
        }
      }
      m_sp_names[id] = name;
    }
    m_parent[id] = parent;
    m_level[id] = level;
    m_is_inner[id] = kind != 0;
    // A second root overwrites m_root_node; check_tree counts the roots and rejects that case.
    if (parent == -1) {
      m_root_node = id;
    } else {
      // Child tables are sized by parent ids, so they can be shorter or longer than n. check_tree
      // treats a longer table as a parent without a record.
      if ((int)m_left.size() <= parent) {
        m_left.resize(parent + 1, -1);
        m_right.resize(parent + 1, -1);
      }
      // The first child read becomes the left one and the second the right one, so record order
      // alone decides the sides. A third child is fatal.
      if (m_left[parent] == -1)
        m_left[parent] = id;
      else if (m_right[parent] == -1)
        m_right[parent] = id;
      else
        FATAL_AT("SpeciesPhylogeny", 67, "Non binary tree at " << parent << " " << id);
    }
  }
  for (int i = 0; i < 3 && i < (int)m_univ_map.size(); ++i)
    std::cerr << "map of " << i << " is " << m_univ_map[i] << "\n";

  // A table without a record leaves no tree; the message names the table.
  if (m_parent.empty()) FATAL("Empty species table (" << source << ")");
  // The derived tables follow m_left and m_right down from the root, so the tree is checked before
  // they are built.
  check_tree(has_record);
  const int n = (int)m_parent.size();
  const int S = (int)m_univs.size();
  // Species carry no child entries when no record named them as parent.
  m_left.resize(n, -1);
  m_right.resize(n, -1);
  m_sub_nodes.resize(n, ds_bitvec(n));
  m_sub_leaves.resize(n, ds_bitvec(S));
  m_up_species.resize(n, ds_bitvec(S));
  m_left_species.resize(n, ds_bitvec(S));
  m_right_species.resize(n, ds_bitvec(S));
  // calc_rlu needs the tables sized above and fills m_sub_leaves, which calc_lca reads, so the
  // calls must come in this order.
  calc_rlu();
  calc_lca();
}

void SpeciesPhylogeny::check_tree(const std::vector<bool>& has_record) const {
  const int n = (int)m_parent.size();
  const int S = (int)m_univs.size();
  // A child table longer than n means some record named a parent id above every record id.
  if ((int)m_left.size() > n)
    FATAL("Node " << m_left.size() - 1 << " is a parent but has no record");
  int roots = 0;
  for (int v = 0; v < n; ++v) {
    // Every id below n must have a record; a gap would leave a node with default tables.
    if (!has_record[v]) FATAL("Node " << v << " has no record in the species table");
    if (m_parent[v] == -1) ++roots;
  }
  if (roots != 1) FATAL("Species tree needs exactly one root, found " << roots);
  for (int v = 0; v < n; ++v) {
    const int left = v < (int)m_left.size() ? m_left[v] : -1;
    const int right = v < (int)m_right.size() ? m_right[v] : -1;
    if (m_is_inner[v]) {
      if (left == -1 || right == -1) FATAL("Inner node " << v << " lacks a child");
      // Species sets have S bits indexed by species id, so every inner id must lie at or above S.
      if (v < S) FATAL("Inner node " << v << " has an id below the species count " << S);
    } else {
      // A species is checked only for a left child, because a right child is set only after the
      // left one.
      if (left != -1) FATAL("Species " << v << " has a child " << left);
      const int donor = m_univ_map[v];
      // A donor must hold its own universe. A donor that itself shares has a null entry, so chains
      // of sharing are rejected.
      if (donor != -1 && (donor >= S || m_univs[donor] == nullptr))
        FATAL("Species " << v << " maps to " << donor << ", which has no universe of its own");
    }
  }
}

void SpeciesPhylogeny::read_prot_length(int species, std::istream& in, const std::string& source) {
  if (species < 0 || species >= (int)m_univs.size() || m_univs[species] == nullptr)
    FATAL("Species " << species << " has no universe of its own for protein lengths");
  // Rows are created only up to this species, so a species after the last one read here may have
  // no row at all.
  if ((int)m_prot_len.size() <= species) m_prot_len.resize(species + 1);
  const int nvars = m_univs[species]->num_vars();
  std::vector<int>& row = m_prot_len[species];
  // Genes with no pair keep length 0, and a gene named twice keeps its later length.
  row.resize(nvars, 0);
  // Pairs of a gene id and a length; line ends separate like blanks, a pair cut short is fatal.
  TableReader table(in, source);
  while (table.more()) {
    const int gene = table.int_field("a gene id");
    const int len = table.int_field("a protein length", 0, INT_MAX);
    if (gene < 0 || gene >= nvars)
      FATAL("Protein length of gene " << gene << " outside the universe of species " << species
                                      << " (" << nvars << " genes; " << table.where() << ")");
    row[gene] = len;
  }
}

// Post-order: both children are filled before their union is taken. A node without a left child is
// a species, and its id is also its bit in the S-bit leaf set. Inner nodes add their own bit to
// the node set but not to the leaf set. Recursion depth is the height of the tree.
void SpeciesPhylogeny::dive_subtree(int v) {
  const int left = m_left[v];
  if (left == -1) {
    m_sub_leaves[v].set_ind(v);
    m_sub_nodes[v].set_ind(v);
    return;
  }
  const int right = m_right[v];
  dive_subtree(left);
  dive_subtree(right);
  m_sub_nodes[v] = m_sub_nodes[left];
  m_sub_nodes[v].oreq(m_sub_nodes[right]);
  m_sub_nodes[v].set_ind(v);
  m_sub_leaves[v] = m_sub_leaves[left];
  m_sub_leaves[v].oreq(m_sub_leaves[right]);
}

void SpeciesPhylogeny::calc_rlu() {
  const int n = (int)m_parent.size();
  const int S = (int)m_univs.size();
  dive_subtree(m_root_node);
  // With exactly one root, a node the root does not reach leads into a cycle of parent links; the
  // node count of the root's subtree catches it.
  if ((int)m_sub_nodes[m_root_node].on_bits() != n)
    FATAL("Species tree has nodes that are not below the root " << m_root_node);
  m_sub_species.resize(n);
  m_out_species.resize(n);
  for (int v = 0; v < n; ++v) {
    const ds_bitvec& leaves = m_sub_leaves[v];
    // Species ids in ascending order, split into those below v and the rest.
    for (int j = 0; j < leaves.size; ++j) {
      if (leaves.get_ind(j))
        m_sub_species[v].push_back(j);
      else
        m_out_species[v].push_back(j);
    }
    ds_bitvec left(S), right(S), up(S);
    // Example with species 0 and 1 under node 3, and species 2 and node 3 under root 4: root 4
    // gets left {2}, right {0, 1} and nothing up; node 3 gets left {0}, right {1} and up {2}.
    if (v == m_root_node && m_is_inner[v]) {
      left = m_sub_leaves[m_left[v]];
      right = m_sub_leaves[m_right[v]];
    } else if (!m_is_inner[v]) {
      // A species splits into itself on both sides; everything else is up. A root that is a
      // species (a one-species table) has nothing up.
      left = leaves;
      right = leaves;
      up.set(true);
      up.clr_ind(v);
    } else {
      left = m_sub_leaves[m_left[v]];
      right = m_sub_leaves[m_right[v]];
      up.set(true);
      up.minus(left);
      up.minus(right);
    }
    m_left_species[v] = left;
    m_right_species[v] = right;
    m_up_species[v] = up;
    std::cerr << "node " << v << "\n";
    std::cerr << "U:" << up << "\n";
    std::cerr << "R:" << right << "\n";
    std::cerr << "L:" << left << "\n";
  }
}

void SpeciesPhylogeny::calc_lca() {
  const int n = (int)m_parent.size();
  // The table is allocated once and filled with 0. Rows and columns of inner nodes are never
  // written and stay 0.
  if ((int)m_lca.size() < n) m_lca.resize(n, std::vector<int>(n, 0));
  for (int v = 0; v < n; ++v) {
    // A species is its own ancestor; its other entries are written while the inner nodes are
    // visited.
    if (!m_is_inner[v]) {
      m_lca[v][v] = v;
      continue;
    }
    // Every pair of species parts at exactly one node: the one whose two subtrees hold them.
    const ds_bitvec& lset = m_sub_leaves[m_left[v]];
    const ds_bitvec& rset = m_sub_leaves[m_right[v]];
    // For node 3 with subtrees {0} and {1}, m_lca[0][1] and m_lca[1][0] both become 3. Each loop
    // ends when its iterator reads -1.
    for (ds_bitvec_iter a(lset); (int)a != -1; ++a)
      for (ds_bitvec_iter b(rset); (int)b != -1; ++b) {
        m_lca[a][b] = v;
        m_lca[b][a] = v;
      }
  }
}

VarUniverse* SpeciesPhylogeny::get_specie_univ(int i) {
  std::cerr << "get sp for " << i << "\n";
  // m_univ_map covers all n nodes but m_univs only S, so an inner node id fails here as well.
  if (i < 0 || i >= (int)m_univ_map.size() || i >= (int)m_univs.size())
    FATAL("No species " << i << " in the phylogeny (" << m_univs.size() << " species)");
  const int donor = m_univ_map[i];
  // The map is followed only once; check_tree has already made sure the donor has its own
  // universe.
  if (donor != -1) {
    std::cerr << "will return " << donor << "\n";
    if (donor >= (int)m_univs.size())
      FATAL("Species " << i << " maps to " << donor << ", outside the species table");
    return m_univs[donor];
  }
  return m_univs[i];
}
