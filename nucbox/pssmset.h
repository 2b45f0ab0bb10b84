// Numbered, named sets of PSSMs loaded from a key table and a data table.
//
// Key table records (whitespace-separated, line breaks carry no meaning): id, [bicluster id], name,
// from, to, [score], direct; the bracketed fields only when the file carries bicluster columns.
// Data table records (whole records on a line, one or more a line): id, column pos, and the four
// values of A, C, G, T (counts, or log scores).
// Every read appends after the PSSMs already held. The expression-sequence database and the
// property-graph motif layer read their PSSMs this way.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/pssm.h"

class PssmSet {
 public:
  // Opens both files (fatal when either cannot be opened) and reads them.
  void read(const std::string& key_file, const std::string& data_file, int pos_offset,
            int with_bic, float pseudo, bool logodds);
  // pos_offset is added to every from and to; with_bic says the key records carry the bicluster
  // id and score; pseudo is added to every count; logodds stores the values as logs (probabilities
  // 0). Each data record resizes its PSSM to pos + 1 columns, so a lower pos after a higher one
  // drops the columns above it. An empty key table, a record cut short, a field that is not
  // wholly a number where one stands, a negative id or pos, an id or pos above its bound, a
  // negative count, or a data id beyond the named PSSMs is fatal, naming the table (key_source,
  // data_source: the file names) and line; so are an empty data table and a PSSM of the key table
  // that no data record fills.
  void read(std::istream& key, std::istream& data, int pos_offset, int with_bic, float pseudo,
            bool logodds, const std::string& key_source = "pssm key table",
            const std::string& data_source = "pssm data table");
  // Writes nothing: sets are only read.
  void write(std::ostream& key, std::ostream& data);

  int size() const { return static_cast<int>(m_names.size()); }
  const std::string& get_name(int id) const { return m_names[id]; }
  const DnaPSSM& get_pssm(int id) const { return m_pssms[id]; }
  DnaPSSM& get_pssm(int id) { return m_pssms[id]; }
  int get_bic_id(int id) const { return m_bic_ids[id]; }

  std::vector<std::string> m_names;
  std::vector<DnaPSSM> m_pssms;
  std::vector<int> m_bic_ids;
};
