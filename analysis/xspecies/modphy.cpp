// Module of DOCs: gene and property sets, DOC insertion and the two module tables.
#include "analysis/xspecies/modphy.h"

#include <ostream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/phyloinfo.h"
#include "model/varuniverse.h"

// Gene sets take each species' gene count through traced_univ. Property sets start empty and grow
// on demand in add_prop.
ModPhy::ModPhy(const SpeciesPhylogeny& phylo_, const DorthoUniverse& universe)
    : phylo(phylo_), doc_univ(universe) {
  const int n = phylo_species_count(phylo);
  sp_genes.resize(n);
  sp_props.resize(n);
  for (int s = 0; s < n; ++s) sp_genes[s].set_size(traced_univ(phylo, s)->num_vars());
}

// Returns true on the first domain gene found in its species' set. An empty DOC gives false.
bool ModPhy::doc_intersect(int doc) const {
  const auto& domains = doc_univ.docs[doc].domains;
  for (size_t s = 0; s < sp_genes.size(); ++s)
    for (const OrDomain& d : domains[s])
      if (sp_genes[s].get_ind(d.gid)) return true;
  return false;
}

// Sets the bits without checking for overlap, and appends the DOC id even if it was added before.
void ModPhy::add_doc(int doc) {
  const auto& domains = doc_univ.docs[doc].domains;
  for (size_t s = 0; s < sp_genes.size(); ++s)
    for (const OrDomain& d : domains[s]) sp_genes[s].set_ind(d.gid);
  doc_ids.push_back(doc);
}

void ModPhy::add_prop(int s, int p) {
  // Resizes only when p is out of range. For example, p = 7 on a 3-bit set gives 8 bits.
  if (sp_props[s].size <= p) sp_props[s].set_size(p + 1);
  sp_props[s].set_ind(p);
}

void ModPhy::add_props(int s, const std::list<int>& props) {
  for (int p : props) add_prop(s, p);
}

void ModPhy::clear_all_genes() {
  for (ds_bitvec& g : sp_genes) g.set(false);
  doc_ids.clear();
}

// Iteration over each property set stops when the iterator converts to -1. Species with no
// properties print no line.
void ModPhy::print_tables(std::ostream& docs_out, std::ostream& props_out, int m) const {
  for (int d : doc_ids) docs_out << m << "\t" << d << std::endl;
  for (size_t s = 0; s < sp_props.size(); ++s)
    for (ds_bitvec_iter it(sp_props[s]); (int)it != -1; ++it)
      props_out << m << "\t" << s << "\t" << (int)it << std::endl;
}
