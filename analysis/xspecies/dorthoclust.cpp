// DOC record operations: printing, table rows, ancestral presence and equality.
#include "analysis/xspecies/dorthoclust.h"

#include <ostream>
#include <set>

#include "model/phylogeny.h"

DorthoClust::DorthoClust(SpeciesPhylogeny* phylo_)
    : phylo(phylo_), domains(phylo_->m_univs.size()), presence(phylo_->m_parent.size(), 0) {}

void DorthoClust::reset() {
  for (auto& l : domains) l.clear();
}

void DorthoClust::print(std::ostream& out) const {
  out << "appeared in " << lca << std::endl;
  for (size_t s = 0; s < domains.size(); ++s) {
    out << "Sp" << s << ":";
    for (const OrDomain& d : domains[s]) out << " " << d.gid << "(" << d.start << "," << d.end << ")";
    out << std::endl;
  }
}

void DorthoClust::dump_to_table(int id, std::ostream& out) const {
  const size_t S = phylo->m_univs.size();
  for (size_t s = 0; s < S && s < domains.size(); ++s)
    for (const OrDomain& d : domains[s])
      out << id << "\t" << s << "\t" << d.gid << "\t" << d.start << "\t" << d.end << "\n";
}

void DorthoClust::compute_ancestral_presence() {
  std::vector<int> held;
  for (size_t s = 0; s < domains.size(); ++s)
    if (!domains[s].empty()) held.push_back((int)s);
  presence.assign(phylo->m_parent.size(), 0);
  if (held.empty()) {
    lca = -1;
    return;
  }
  // Among the pairwise ancestors the one of largest level is the ancestor of all when levels grow
  // from every node to its parent; ties keep the current one.
  const std::vector<int>& level = phylo->m_level;
  lca = held[0];
  for (size_t x = 0; x < held.size(); ++x)
    for (size_t y = x + 1; y < held.size(); ++y) {
      const int a = phylo->m_lca[held[x]][held[y]];
      if (level[a] > level[lca]) lca = a;
    }
  for (int leaf : phylo->m_sub_species[lca]) presence[leaf] = 1;
}

bool operator==(const DorthoClust& a, const DorthoClust& b) {
  const size_t S = b.phylo->m_univs.size();
  for (size_t s = 0; s < S; ++s) {
    const size_t k = a.domains[s].size();
    if (k != b.domains[s].size()) return false;
    if (k <= 16) {
      // Short lists: a plain scan of a's genes for each of b's.
      for (const OrDomain& d : b.domains[s]) {
        bool found = false;
        for (const OrDomain& e : a.domains[s])
          if (e.gid == d.gid) {
            found = true;
            break;
          }
        if (!found) return false;
      }
      continue;
    }
    std::set<int> genes;
    for (const OrDomain& d : a.domains[s]) genes.insert(d.gid);
    for (const OrDomain& d : b.domains[s])
      if (!genes.count(d.gid)) return false;
  }
  return true;
}
