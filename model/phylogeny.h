// The species phylogeny: a rooted full binary species tree whose leaves are the species, each with
// its gene universe, name and protein lengths, and the per-node tables derived from the tree
// (subtree nodes and species, the species outside a subtree, the left / right / up split of the
// species at every node, and the lowest common ancestor of every two species).
//
// A creator builds it with the value space for its universes, calls read_tables once with the
// species table and then reads the members directly: the cross-species conservation and orthology
// analyses, the phylogenetic promoter data (which extends this class) and the regulatory
// phylogeny all walk these tables.
//
// Numbering: species are nodes 0 .. S-1 (S = m_univs.size()), inner nodes S .. n-1
// (n = m_parent.size()). The species sets are bit vectors of S bits, the node sets of n bits.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stdalg/ds/bitvec.h"

class ValSpaceBase;
class VarUniverse;

class SpeciesPhylogeny {
 public:
  // Every table starts empty; the value space is handed to the universes read later, not owned.
  explicit SpeciesPhylogeny(ValSpaceBase* val_space);
  ~SpeciesPhylogeny();  // destroys the universes it created
  SpeciesPhylogeny(const SpeciesPhylogeny&) = delete;
  SpeciesPhylogeny& operator=(const SpeciesPhylogeny&) = delete;

  // Reads the species table to its end (records of ten whitespace-separated fields: node id,
  // name, kind, variable table, parent, level, two reals, a word, protein-length table), the
  // variable and protein-length tables it names, checks that the records form one full binary
  // tree and computes the derived tables. A variable table that holds no gene record is fatal. A
  // phylogeny reads one table.
  // source names the table in messages (its file name).
  void read_tables(std::istream& in, const std::string& source = "species table");
  // Reads (gene id, length) pairs into the row of a species that has its own universe.
  void read_prot_length(int species, std::istream& in,
                        const std::string& source = "protein length table");

  // Derived tables: subtree sets from node down (post-order), then the per-node species lists
  // and left / right / up sets, then the lowest common ancestors.
  void dive_subtree(int node);
  void calc_rlu();
  void calc_lca();

  // The universe of species i, following the sharing map; traced on standard error.
  VarUniverse* get_specie_univ(int i);

  ValSpaceBase* m_val_space;
  std::vector<VarUniverse*> m_univs;           // by species; null for a sharing species
  std::vector<int> m_univ_map;                 // by node; -1 or the species whose universe it uses
  std::vector<std::string> m_sp_names;         // by species
  std::vector<bool> m_is_inner;                // by node
  std::vector<std::vector<int> > m_prot_len;   // by species, then gene id
  int m_root_node = -1;
  std::vector<int> m_parent;                   // by node; -1 at the root
  std::vector<int> m_right;                    // second child read, or -1
  std::vector<int> m_left;                     // first child read, or -1
  std::vector<int> m_level;                    // by node, as the table gives it
  std::vector<std::vector<int> > m_lca;        // n by n; lca of two species
  std::vector<std::vector<int> > m_sub_species;
  std::vector<std::vector<int> > m_out_species;
  std::vector<ds_bitvec> m_sub_nodes;          // n bits each
  std::vector<ds_bitvec> m_sub_leaves;         // S bits each
  std::vector<ds_bitvec> m_left_species;
  std::vector<ds_bitvec> m_right_species;
  std::vector<ds_bitvec> m_up_species;

 private:
  // Fatal unless the records read form one full binary tree with species below inner ids and
  // every sharing species pointing at a species with a universe of its own.
  void check_tree(const std::vector<bool>& has_record) const;
};
