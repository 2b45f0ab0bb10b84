// Order-k promoter background: training from k-mer counts, scoring and the text cache.
#include "nucbox/phylomotif/backmodel.h"

#include <cmath>
#include <iostream>
#include <vector>

#include "base/error.h"
#include "base/numparse.h"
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
}

void PromoBackModelKMer::read(std::istream& in, const std::string& source) {
  // A key is raw promoter text and may hold any byte but a newline (blanks, carriage returns of
  // CRLF FASTA bodies, NUL slack), so a line splits at its last TAB; only the value may carry the
  // carriage return of a CRLF cache file.
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    const std::size_t tab = text.rfind('\t');
    std::string value = tab == std::string::npos ? "" : text.substr(tab + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    float v = 0;
    if (tab != static_cast<std::size_t>(order + 1) || !parse_float(value, v) ||
        !std::isfinite(v) || v > 0.0f)
      FATAL("stale or corrupt cache " << source << " line " << line << ": expected a "
                                      << order + 1 << "-character word, a TAB and a log value <= 0");
    kmer_logp[text.substr(0, tab)] = v;
  }
  if (in.bad()) FATAL("stale or corrupt cache " << source << ": read error");
}
