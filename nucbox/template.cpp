// Pattern templates, their pattern enumeration and the aggregation over promoters (template.h).
#include "nucbox/template.h"

#include <iostream>

#include "base/error.h"

void DnaSeqTemplatePattern::write(std::ostream& out) const {
  // Level 4 is written as "*", every other level as its digit.
  for (unsigned char l : m_levels) out << (l == 4 ? '*' : static_cast<char>('0' + l));
  out << ';';
}

void DnaSeqTemplatePattern::read(std::istream& in) {
  char c = 0;
  in >> c;
  // With skipws set, >> never yields "\n", so this check only matters for a stream that reads
  // whitespace.
  if (in && c == '\n') in >> c;
  if (!in) return;
  std::vector<unsigned char> levels;
  while (in && c != ';') {
    if (c == '*') levels.push_back(4);
    else if (c >= '1' && c <= '3') levels.push_back(static_cast<unsigned char>(c - '0'));
    else
      FATAL_AT("DnaSeqTemplatePattern", 41,
               "Bad pattern template char = " << static_cast<int>(c) << "\n\n");
    in >> c;
  }
  // An empty list, read from a lone ";", leaves the previous levels in place.
  if (!levels.empty()) m_levels = levels;
  std::cerr << "done reading, pattern is";
  write(std::cerr);  // no end of line: the template's own ";" closes the trace
}

void DnaSeqAlphabethIter::restart(const DnaSeqAlphabeth* alpha, int level, int base) {
  m_alpha = alpha;
  m_level = static_cast<unsigned char>(level);
  m_base = static_cast<unsigned char>(base);
  // The iterator then walks the list of sets for its own level.
  m_size = static_cast<unsigned>(alpha->m_levels[level].size());
  first();
}

void DnaSeqAlphabethIter::skip_to_containing() {
  const std::vector<DnaSeqDegChar>& list = m_alpha->m_levels[m_level];
  while (m_ind < m_size && (list[m_ind].m_code & m_base) == 0) ++m_ind;
  m_valid = m_ind < m_size;
  if (m_valid) m_cur = list[m_ind];
}

void DnaSeqAlphabethIter::first() {
  m_ind = 0;
  skip_to_containing();
}

void DnaSeqAlphabethIter::advance() {
  ++m_ind;
  skip_to_containing();
}

static const DnaSeqAlphabeth& shared_alphabet() {
  // A function-local static, built once on first use and shared by every iterator given no
  // alphabet.
  static const DnaSeqAlphabeth alpha;
  return alpha;
}

DnaSeqTemplatePatternIter::DnaSeqTemplatePatternIter(const DnaSeqAlphabeth* alpha)
    : m_alpha(alpha ? alpha : &shared_alphabet()) {}

void DnaSeqTemplatePatternIter::restart(const char* letters, const DnaSeqTemplatePattern& t) {
  m_iters.resize(t.m_levels.size());
  // base carries over between positions, so a letter that is not a base reuses the previous
  // position's base.
  int base = 1;  // a first letter that is no base counts as A
  m_valid = true;
  for (size_t i = 0; i < m_iters.size(); ++i) {
    switch (letters[i]) {
      case 'A': base = 1; break;
      case 'C': base = 4; break;
      case 'G': base = 2; break;
      case 'T': base = 8; break;
      default: std::cerr << "ERROR, set to DNA char " << letters[i] << std::endl;
    }
    m_iters[i].restart(m_alpha, t.m_levels[i], base);
    // The iterator is valid only if every position has at least one set containing its base.
    m_valid = m_valid && m_iters[i].m_valid;
  }
}

void DnaSeqTemplatePatternIter::first() {
  m_valid = true;
  for (DnaSeqAlphabethIter& r : m_iters) {
    r.first();
    m_valid = m_valid && r.m_valid;
  }
}

DnaSeqTemplatePatternIter& DnaSeqTemplatePatternIter::operator++() {
  // Odometer step: the last position advances; a position that runs out restarts and carries.
  for (size_t i = m_iters.size(); i-- > 0;) {
    // For two positions with two sets each, the order is (0,0), (0,1), (1,0), (1,1), then invalid
    // with every position back at its first set.
    m_iters[i].advance();
    if (m_iters[i].m_valid) return *this;
    m_iters[i].first();
  }
  m_valid = false;
  return *this;
}

void DnaSeqPatternAggragator::aggragate(const DnaSeqGenomePromoters<DnaSequence>& promoters,
                                        const std::vector<DnaSeqTemplatePattern>& templates,
                                        const ds_bitvec& genes) {
  const int nvars = promoters.id_space_size();
  // The empty set is grown so that new pattern sets copied from it cover every id.
  if (m_empty_set.size < nvars) m_empty_set.set_size(nvars);
  for (int v = 0; v < nvars; ++v) {
    if (v % 20 == 0) std::cerr << "Aggrag, proc vid =" << v << '\r';
    const DnaSeqPromoter<DnaSequence>& prom = promoters.get_promoter(v);
    // v is checked against genes.size before get_ind is called.
    if (prom.is_empty() || v >= genes.size || !genes.get_ind(v)) continue;
    const std::string& seq = prom.get_sequence();
    const int n = static_cast<int>(seq.size());
    for (const DnaSeqTemplatePattern& t : templates) {
      // Starts run to n - size, the last full fit; for a zero-length template, p < n leaves out
      // start n.
      for (int p = 0; p + t.size() <= n && p < n; ++p) {
        for (m_iter.restart(seq.data() + p, t); m_iter.valid(); ++m_iter) {
          // m_pat is reused, so every field is reset before each pattern is built.
          m_pat.m_pat.clear();
          m_pat.m_str.clear();
          m_pat.m_to_range = -1;
          m_pat.m_from_range = 0;
          m_pat.m_mismatch = 0;
          for (const DnaSeqAlphabethIter& r : m_iter.m_iters) {
            m_pat.m_str.push_back(r.m_cur.get_char_encoding());
            m_pat.m_pat.push_back(r.m_cur);
          }
          auto it = m_pat_genes.find(m_pat.m_str);
          if (it == m_pat_genes.end()) it = m_pat_genes.emplace(m_pat.m_str, m_empty_set).first;
          // Sets created in earlier calls with a smaller id space are grown before the gene's bit
          // is set.
          if (it->second.size < nvars) it->second.set_size(nvars);
          it->second.set_ind(v);
        }
      }
    }
  }
}
