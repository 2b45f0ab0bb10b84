// Reading PSSM sets from their key and data tables (see pssmset.h).
#include "nucbox/pssmset.h"

#include <fstream>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

namespace {
// Ids and positions index dense tables: bounds far beyond any real motif collection keep a stray
// number from exhausting memory.
constexpr int kMaxPssmId = 10000000;
constexpr int kMaxPssmPos = 1000000;
}  // namespace

void PssmSet::read(const std::string& key_file, const std::string& data_file, int pos_offset,
                   int with_bic, float pseudo, bool logodds) {
  std::ifstream key(key_file), data(data_file);
  if (!key || !data) FATAL_AT("PssmSet", 11, "cannot open pssm files " << key_file << " " << data_file);
  read(key, data, pos_offset, with_bic, pseudo, logodds);
}

void PssmSet::read(std::istream& key, std::istream& data, int pos_offset, int with_bic,
                   float pseudo, bool logodds) {
  const int held = size();
  std::cerr << "read with bic id " << with_bic << '\n';

  // Key table.
  for (int record = 1;; ++record) {
    int id, bic = 0, from, to, direct;
    float score = 0;
    std::string name;
    if (!(key >> id)) break;
    if (with_bic) key >> bic;
    key >> name >> from >> to;
    if (with_bic) key >> score;
    key >> direct;
    if (!key) break;  // record cut short
    if (id < 0)
      FATAL("negative pssm id " << id << " in key record " << record << " (" << name << ")");
    if (id > kMaxPssmId - held)
      FATAL("pssm id " << id << " in key record " << record << " (" << name << ") is above "
                       << kMaxPssmId - held);
    id += held;
    if (id >= size()) {
      m_names.resize(static_cast<size_t>(id) + 1);
      m_pssms.resize(static_cast<size_t>(id) + 1);
      m_bic_ids.resize(static_cast<size_t>(id) + 1, 0);
    }
    std::cerr << "read id " << id << " bid " << bic << " sc " << score << " direct " << direct
              << '\n';
    DnaPSSM& p = m_pssms[id];
    p.m_dir = direct != 0;
    p.m_from = pos_offset + from;
    p.m_to = pos_offset + to;
    m_bic_ids[id] = bic;
    m_names[id] = name;
  }
  std::cerr << "done reading " << size() << " pssms \n" << "logodds is " << (logodds ? 1 : 0) << '\n';
  m_pssms.resize(m_names.size());

  // Data table: records of pssm id, position and the four values, one or more records a line.
  // Every field must be wholly a number; counts (not log-odds) may not be negative.
  TableReader table(data, "pssm data table");
  while (table.next()) {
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
      p.resize(pos + 1);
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
}

void PssmSet::write(std::ostream&, std::ostream&) {}
