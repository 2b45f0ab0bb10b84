// The domain-ortholog cluster (DOC): for every species of a species phylogeny, the protein
// domains of that species' genes that are orthologous to one another.
//
// The DOC builders (MapDorthoClusts, MapHDocs) create DOCs from the domain ortholog graphs, compare
// them with operator==, finish them with compute_ancestral_presence and write them with
// dump_to_table; DorthoUniverse reads a whole DOC table back. Readers use the public members.
//
// DOC table: one row per domain, five decimal integers: DOC id, species index, gene id, domain
// start, domain end. The writer separates them by TABs; readers accept any white space.
#pragma once

#include <iosfwd>
#include <limits>
#include <list>
#include <vector>

class SpeciesPhylogeny;

// One domain of one gene; the species is the index of the list that holds the domain.
struct OrDomain {
  unsigned short gid;
  unsigned short start;
  unsigned short end;
};

class DorthoClust {
 public:
  // An empty DOC: one empty domain list per species, presence 0 at every tree node, no ancestor.
  explicit DorthoClust(SpeciesPhylogeny* phylo);

  // Empties every species' list; lca, presence and score stay.
  void reset();
  // "appeared in <lca>", then one line "Sp<s>:" per species with " gid(start,end)" per domain.
  void print(std::ostream& out) const;
  // The DOC's rows of the DOC table under the given id, species by species, domains in list order.
  void dump_to_table(int id, std::ostream& out) const;
  // lca: the lowest common ancestor of the species holding domains (the candidate of largest
  // tree level); presence: 1 at every species under it. A DOC without domains keeps lca -1 and
  // gets no presence.
  void compute_ancestral_presence();

  SpeciesPhylogeny* phylo;
  float score = std::numeric_limits<float>::lowest();
  std::vector<std::list<OrDomain>> domains;  // by species index
  int lca = -1;
  std::vector<int> presence;  // by tree node
};

// True when, for every species of b's phylogeny, a and b hold as many domains and every gene of
// b's domains is among a's genes. Positions are not compared; with a gene repeated in one list the
// result can depend on the operand order.
bool operator==(const DorthoClust& a, const DorthoClust& b);
