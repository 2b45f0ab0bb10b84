// Reading PSSM sets from their key and data tables (see pssmset.h).
#include "nucbox/pssmset.h"

#include <climits>
#include <fstream>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

namespace {
// Ids index the three PSSM tables (a name, an empty PSSM and a bicluster id, under 100 bytes an
// id): an id at the bound costs under 1 GB.
constexpr int kMaxPssmId = 10000000;
// Positions index the columns of one PSSM (32 bytes a column): a position at the bound costs 32 MB.
constexpr int kMaxPssmPos = 1000000;
}  // namespace

void PssmSet::read(const std::string& key_file, const std::string& data_file, int pos_offset,
                   int with_bic, float pseudo, bool logodds) {
  std::ifstream key, data;
  if (!open_table_file(key, key_file) || !open_table_file(data, data_file))
    FATAL_AT("PssmSet", 11, "cannot open pssm files " << key_file << " " << data_file);
  read(key, data, pos_offset, with_bic, pseudo, logodds, key_file, data_file);
}

void PssmSet::read(std::istream& key, std::istream& data, int pos_offset, int with_bic,
                   float pseudo, bool logodds, const std::string& key_source,
                   const std::string& data_source) {
  const int held = size();
  std::cerr << "read with bic id " << with_bic << '\n';

  // Key table: records of id, [bicluster id], name, from, to, [score], direct, in a stream of
  // tokens; a record cut short by the end of the table is fatal.
  TableReader keys(key, key_source);
  if (!keys.more()) FATAL(key_source << ": no pssm key record");
  while (keys.more()) {
    int id = keys.int_field("a pssm id", 0, kMaxPssmId - held);
    const int bic = with_bic ? keys.int_field("a bicluster id") : 0;
    const std::string name = keys.word("a pssm name");
    const long long from = pos_offset + static_cast<long long>(keys.int_field("a window start"));
    const long long to = pos_offset + static_cast<long long>(keys.int_field("a window end"));
    const float score = with_bic ? keys.float_field("a score") : 0;
    const int direct = keys.int_field("a strand flag");
    if (from < INT_MIN || from > INT_MAX || to < INT_MIN || to > INT_MAX)
      keys.fail("window " + std::to_string(from) + ".." + std::to_string(to) +
                " with the offset is outside the int range");
    id += held;
    if (id >= size()) {
      keys.alloc("the pssm table", [&] {
        m_names.resize(static_cast<size_t>(id) + 1);
        m_pssms.resize(static_cast<size_t>(id) + 1);
        m_bic_ids.resize(static_cast<size_t>(id) + 1, 0);
      });
    }
    std::cerr << "read id " << id << " bid " << bic << " sc " << score << " direct " << direct
              << '\n';
    DnaPSSM& p = m_pssms[id];
    p.m_dir = direct != 0;
    p.m_from = static_cast<int>(from);
    p.m_to = static_cast<int>(to);
    m_bic_ids[id] = bic;
    m_names[id] = name;
  }
  std::cerr << "done reading " << size() << " pssms \n" << "logodds is " << (logodds ? 1 : 0) << '\n';
  m_pssms.resize(m_names.size());

  // Data table: records of pssm id, position and the four values, one or more records a line.
  // Every field must be wholly a number; counts (not log-odds) may not be negative.
  TableReader table(data, data_source);
  bool any = false;
  while (table.next()) {
    any = true;
    const std::vector<std::string> words = table.words();
    if (words.size() % 6 != 0)
      FATAL(table.where() << ": a pssm data record is id, position and four values; "
                          << words.size() % 6 << " fields are left over");
    for (size_t w = 0; w < words.size(); w += 6) {
      int id = table.to_int(words[w], "a pssm id");
      const int pos = table.to_int(words[w + 1], "a pssm position");
      float v[4];
      for (int b = 0; b < 4; ++b) v[b] = table.to_float(words[w + 2 + b], "a pssm value");
      if (id < 0 || pos < 0)
        FATAL(table.where() << ": negative pssm id or pos: id " << id << " pos " << pos);
      if (pos > kMaxPssmPos)
        FATAL(table.where() << ": pssm position " << pos << " is above " << kMaxPssmPos);
      if (id > kMaxPssmId - held || id + held >= size())
        FATAL_AT("PssmSet", 68,
                 "Read data on pssm id " << static_cast<long long>(id) + held << " pos " << pos
                                         << " but max id is " << size() << " (" << table.where()
                                         << ")");
      id += held;
      if (!logodds)
        for (int b = 0; b < 4; ++b)
          if (v[b] < 0)
            FATAL(table.where() << ": negative count " << v[b] << " in pssm " << id
                                << " position " << pos);
      DnaPSSM& p = m_pssms[id];
      table.alloc("the pssm columns", [&] { p.resize(pos + 1); });
      DnaProbVec& col = p.m_cols[pos];
      if (!logodds) {
        for (int b = 0; b < 4; ++b) col.m_prob[b] = v[b] + pseudo;
        col.normalize();
      } else {
        for (int b = 0; b < 4; ++b) {
          col.m_prob[b] = 0;
          col.m_logp[b] = v[b];
        }
      }
    }
  }
  // A PSSM without columns matches nothing: a set read from an empty or partial data table would
  // scan with empty motifs. The PSSMs this key table named are those read now with a name (a name
  // is never empty; ids it skipped keep the empty one).
  if (!any) FATAL(data_source << ": no pssm data record");
  for (int id = held; id < size(); ++id)
    if (!m_names[id].empty() && m_pssms[id].length() == 0)
      FATAL(data_source << ": no data record of pssm " << id - held << " (" << m_names[id]
                        << "), named in " << key_source);
}

void PssmSet::write(std::ostream&, std::ostream&) {}
