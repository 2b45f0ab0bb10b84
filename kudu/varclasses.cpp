// Reading the annotation class table from its key and membership tables.
//
// The key table fixes the number of classes (one more than its largest id); the membership table
// then fills the member vectors and the per-gene class lists. Genes off the chip are left out so
// that every count made on the table is a count over chip genes.
#include "kudu/varclasses.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "base/error.h"

bool VarClasses::read(const std::string& key_file, const std::string& data_file, int n,
                      const ds_bitvec* chip) {
  std::ifstream key(key_file);
  if (!key) {
    std::cerr << "Cannot open annok file " << key_file << std::endl;
    return false;
  }
  std::ifstream data(data_file);
  if (!data) {
    std::cerr << "Cannot open annod file " << data_file << std::endl;
    return false;
  }
  read(key, data, n, chip);
  return true;
}

void VarClasses::read(std::istream& key, std::istream& data, int n, const ds_bitvec* chip) {
  if (n < 0) FATAL("Negative gene count " << n << " for the class table");
  m_gene_classes.resize(n);

  // Key table. The first record always sets the length, so a table read twice is cut to the
  // classes of the second key table.
  int cur_len = -1;
  int id;
  while (key >> id) {
    if (id < 0) FATAL("Bad class id " << id << " in the class key table");
    std::string skip, cls_key, descr;
    std::getline(key, skip, '\t');
    std::getline(key, cls_key, '\t');
    std::getline(key, descr, '\t');
    int unused;
    bool more = static_cast<bool>(key >> unused);
    if (id >= cur_len) {
      m_members.resize(id + 1, ds_bitvec(n));
      m_descriptions.resize(id + 1);
      m_keys.resize(id + 1);
      cur_len = id + 1;
    }
    m_descriptions[id] = descr;
    m_keys[id] = cls_key;
    m_key_to_id[cls_key] = id;
    if (!more) break;  // a fourth field that is no number ends the table after its record
  }
  std::cerr << "max class id " << m_members.size() << std::endl;

  // Membership table.
  const unsigned n_cls = static_cast<unsigned>(m_members.size());
  int cls;
  while (true) {
    if (!(data >> cls)) {
      std::cerr << "out of here\n";
      break;
    }
    int gene;
    if (!(data >> gene)) FATAL("Bad membership record: class " << cls << " has no gene id");
    if (static_cast<unsigned>(cls) >= n_cls) {
      std::cerr << "Class " << cls << " size " << m_members.size() << std::endl;
      FATAL_AT("VarClasses", 64, "Table id mismatch");
    }
    if (chip && !chip->get_ind(gene)) continue;
    if (gene < 0 || gene >= n)
      FATAL("Gene id " << gene << " of class " << cls << " out of range [0.." << n << ")");
    m_members[cls].set_ind(gene);
    m_gene_classes[gene].push_back(cls);
  }
}

// ---- Agreement of the per-gene class lists with the member vectors.

VarClasses::Shape VarClasses::shape() const {
  Shape s;
  s.members = m_members.data();
  s.lists = m_gene_classes.data();
  s.n_classes = m_members.size();
  s.n_lists = m_gene_classes.size();
  s.member_total = 0;
  for (const ds_bitvec& m : m_members) s.member_total += m.on_bits();  // counts are cached
  s.entry_total = 0;
  for (const std::vector<int>& l : m_gene_classes) s.entry_total += static_cast<long long>(l.size());
  return s;
}

// Every entry names a class holding its gene, and every class has as many distinct listed genes
// as members: then the lists name exactly the members.
bool VarClasses::lists_match_members() const {
  const int n_cls = static_cast<int>(m_members.size());
  std::vector<int> last(n_cls, -1), listed(n_cls, 0);
  const int n_lists = static_cast<int>(m_gene_classes.size());
  for (int g = 0; g < n_lists; ++g) {
    for (int c : m_gene_classes[g]) {
      if (c < 0 || c >= n_cls || g >= m_members[c].size || !m_members[c].get_ind(g)) return false;
      if (last[c] == g) continue;
      last[c] = g;
      ++listed[c];
    }
  }
  for (int c = 0; c < n_cls; ++c)
    if (listed[c] != static_cast<int>(m_members[c].on_bits())) return false;
  return true;
}

void VarClasses::sync_gene_classes() {
  if (shape() == m_checked) return;
  if (!lists_match_members()) {
    int n = static_cast<int>(m_gene_classes.size());
    for (const ds_bitvec& m : m_members) n = std::max(n, m.size);
    m_gene_classes.assign(n, {});
    const int n_cls = static_cast<int>(m_members.size());
    for (int c = 0; c < n_cls; ++c)
      for (ds_bitvec_iter it(m_members[c]); it.valid; ++it) m_gene_classes[it].push_back(c);
  }
  m_checked = shape();
}
