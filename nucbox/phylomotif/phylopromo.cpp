// Species promoter sets: the promoter index reader and the pair parameter files.
#include "nucbox/phylomotif/phylopromo.h"

#include <fstream>
#include <iostream>
#include <map>

#include "base/error.h"
#include "base/tablereader.h"

// Each entry keeps its index line so that a FASTA file that fails to open can be reported at its
// line.
void SpeciesPhyloPromo::read_promo(int len, std::istream& index, const std::string& source) {
  struct Entry {
    std::string path;
    LineNo line;
  };
  std::map<std::string, Entry> path_of;
  TableReader tr(index, source);
  while (tr.next()) {
    const std::vector<std::string> fields = tr.tab_fields();
    if (fields.size() < 2) tr.fail("expected a species name, a TAB and a promoter FASTA path");
    std::cerr << "promo of " << fields[0] << " is " << fields[1] << std::endl;
    // Later lines for the same species name overwrite earlier ones, so the last one wins.
    path_of[fields[0]] = {fields[1], tr.number()};
  }
  // The test comes after the loop, so an index holding only blank lines is also empty.
  if (path_of.empty()) FATAL(source << ": empty promoter index");
  const int n = species_count();
  // The table has one slot per tree node, but only leaf species named in the index are filled;
  // inner nodes and unnamed leaves keep whatever they held.
  promoters.resize(n);
  for (int i = 0; i < n; ++i) {
    if (m_is_inner[i]) continue;
    auto it = path_of.find(m_sp_names[i]);
    if (it == path_of.end()) {
      std::cerr << "no promofor " << m_sp_names[i] << std::endl;
      continue;
    }
    std::cerr << "will read spid " << i << std::endl;
    std::ifstream fasta;
    if (!open_table_file(fasta, it->second.path))
      FATAL(source << " line " << it->second.line << ": cannot open the promoter FASTA file \""
                   << it->second.path << "\" of species " << m_sp_names[i]);
    VarUniverse* univ = get_specie_univ(i);
    if (univ == nullptr) FATAL("Species " << i << " has no gene universe for its promoters");
    // The species' gene universe maps FASTA names to gene ids, and len sets the stored promoter
    // length.
    promoters[i].read_fasta(len, *univ, fasta, false, false, it->second.path);
  }
}

void SpeciesPhyloPromo::set_align_dir_base(const std::string& base) {
  align_dir_base = base;
  const int n = species_count();
  // The n * n table is indexed as i * n + j; the diagonal and every pair involving an inner node
  // keep an empty prefix, which read_align_params skips.
  pair_prefix.resize(static_cast<std::size_t>(n) * n);
  pair_params.resize(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    if (m_is_inner[i]) continue;
    for (int j = 0; j < n; ++j)
      if (j != i && !m_is_inner[j]) pair_prefix[i * n + j] = base + m_sp_names[i] + m_sp_names[j] + "_";
  }
}

void SpeciesPhyloPromo::read_align_params() {
  for (std::size_t k = 0; k < pair_prefix.size(); ++k) {
    if (pair_prefix[k].empty()) continue;
    std::string subs_name = pair_prefix[k] + "subs.txt";
    std::string tran_name = pair_prefix[k] + "tran.txt";
    std::ifstream subs(subs_name);
    std::ifstream tran(tran_name);
    if (subs) skip_byte_order_mark(subs);
    if (tran) skip_byte_order_mark(tran);
    // The pair's substitution file decides the branch: if it opens, the pair's transition file is
    // required, and otherwise both default files are read even when a pair transition file exists.
    if (subs) {
      if (!tran) FATAL_AT("SpeciesPhyloPromo", 79, "cannot open tran params for sp " << pair_prefix[k]);
      pair_params[k].read(subs, subs_name, tran, tran_name);
      continue;
    }
    subs_name = align_dir_base + "default_subs.txt";
    tran_name = align_dir_base + "default_tran.txt";
    std::cerr << "try defaults " << subs_name << " " << tran_name << "\n";
    std::ifstream dsubs(subs_name);
    std::ifstream dtran(tran_name);
    if (dsubs) skip_byte_order_mark(dsubs);
    if (dtran) skip_byte_order_mark(dtran);
    if (!dsubs) FATAL_AT("SpeciesPhyloPromo", 74, "cannot open subs params for sp " << pair_prefix[k]);
    if (!dtran) FATAL_AT("SpeciesPhyloPromo", 75, "cannot open tran params for sp " << pair_prefix[k]);
    pair_params[k].read(dsubs, subs_name, dtran, tran_name);
  }
}
