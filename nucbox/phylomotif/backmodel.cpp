// Order-k promoter background: training from k-mer counts, scoring and the text cache.
#include "nucbox/phylomotif/backmodel.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/varuniverse.h"
#include "nucbox/kmercount.h"
#include "stdalg/ds/bitvec.h"

PromoBackModelKMer::PromoBackModelKMer(int k, int from, int to)
    : order(k), range_from(from), range_to(to), key_buf(static_cast<std::size_t>(k) + 1, '\0') {}

void PromoBackModelKMer::init(VarUniverse& universe,
                              DnaSeqGenomePromoters<DnaSequence>& promoters) {
  const int nvars = universe.num_vars();
  ds_bitvec genes(nvars);
  genes.set(true);
  for (int id = 0; id < nvars; ++id)
    if (id >= promoters.id_space_size() || promoters.get_promoter(id).is_empty()) genes.clr_ind(id);
  KMerCounter<DnaSequence> c0(universe, promoters);
  KMerCounter<DnaSequence> c1(universe, promoters);
  c0.init(order, 0, 0, 0, genes, range_from, range_to);
  c1.init(order + 1, 0, 0, 0, genes, range_from, range_to);
  // Counter keys begin with the substitution-budget byte; the table keys are the bare words.
  for (auto it = c1.get_pat_begin(); it != c1.get_pat_end(); ++it) {
    const std::string& key = it->first;
    const std::string prefix = key.substr(0, key.size() - 1);
    const int n0 = c0.get_pat_count(prefix);
    kmer_logp[key.substr(1)] = logf(static_cast<float>(it->second) / n0);
  }
}

float PromoBackModelKMer::logp(std::string::const_iterator begin, std::string::const_iterator pos,
                               int n) {
  if (pos - begin < order) return n * logf(0.25f);
  float sum = 0;
  for (int i = 0; i < n; ++i) {
    key_buf.assign(pos + i - order, pos + i + 1);
    sum += kmer_logp[key_buf];  // an unseen word is entered with 0.0 (probability 1)
  }
  return sum;
}

void PromoBackModelKMer::write(std::ostream& out) const {
  for (const auto& [key, value] : kmer_logp) out << key << '\t' << static_cast<double>(value) << std::endl;
  out << "end " << kmer_logp.size() << std::endl;
}

void PromoBackModelKMer::read(std::istream& in, const std::string& source) {
  // A key is raw promoter text and may hold any byte but a newline (blanks, a lone carriage return
  // that a FASTA body kept, NUL slack), so a line splits at its last TAB and a "\r" inside it is
  // kept: the cache must read back what this program wrote. A cache saved with CR-only line ends
  // is still refused, as its first line then holds more than one word and value. The closing
  // "end <count>" line (no TAB) tells a complete cache from one cut short at a line end.
  TableReader tr(in, source);
  tr.keep_inner_carriage_returns();
  long long entries = 0;
  bool closed = false;
  while (tr.next()) {
    const std::string& text = tr.line();
    if (closed) FATAL("stale or corrupt cache " << tr.where() << ": text after the closing line");
    const std::size_t tab = text.rfind('\t');
    if (tab == std::string::npos && text.compare(0, 4, "end ") == 0) {
      long long count = -1;
      if (!parse_long(std::string_view(text).substr(4), count) || count != entries)
        FATAL("stale or corrupt cache " << tr.where() << ": closing line \"" << excerpt(text)
                                        << "\" after " << entries << " entries");
      closed = true;
      continue;
    }
    float v = 0;
    if (tab != static_cast<std::size_t>(order + 1) ||
        !parse_float(std::string_view(text).substr(tab + 1), v) || !std::isfinite(v) || v > 0.0f)
      FATAL("stale or corrupt cache " << tr.where() << ": expected a " << order + 1
                                      << "-character word, a TAB and a log value <= 0");
    kmer_logp[text.substr(0, tab)] = v;
    ++entries;
  }
  if (tr.number() == 0) FATAL("stale or corrupt cache " << source << ": empty file");
  if (!closed)
    FATAL("stale or corrupt cache " << source << ": cut short after line " << tr.number()
                                    << " (no closing \"end <count>\" line)");
}
