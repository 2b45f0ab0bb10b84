// Promoter background models: the log-probability of promoter text where no motif sits. The
// order-k model conditions each character on the k before it, with ln(c(w) / c(prefix)) from the
// (k+1)-mer and k-mer counts of one species' promoters (no smoothing). The phylogenetic motif EM
// keeps one per species and caches it as text, one "word TAB value" line per entry and a closing
// line "end <count>".
#pragma once

#include <iosfwd>
#include <map>
#include <string>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"

class VarUniverse;

class PromoBackModel {
 public:
  // Natural log of the probability of the n characters from pos on; begin is the sequence start.
  virtual float logp(std::string::const_iterator begin, std::string::const_iterator pos, int n) = 0;

 protected:
  ~PromoBackModel() = default;
};

class PromoBackModelKMer : public PromoBackModel {
 public:
  PromoBackModelKMer(int k, int from, int to);

  // Counts the k- and (k+1)-mers of every non-empty promoter in [from, to) (to -1: whole
  // promoters) and sets ln(c1 / c0) for every counted (k+1)-mer; other entries stay.
  void init(VarUniverse& universe, DnaSeqGenomePromoters<DnaSequence>& promoters);
  // Fewer than k characters before pos: n ln 0.25. Otherwise the sum of the table entries of the n
  // (k+1)-mers ending at pos .. pos + n - 1; an unseen word counts 0 and is entered with 0.
  float logp(std::string::const_iterator begin, std::string::const_iterator pos, int n) override;

  // One line per entry in key order: key, TAB, value; then "end " and the number of entries.
  void write(std::ostream& out) const;
  // Adds the entries of a written table (source names it). Every line but the closing one must be
  // a key of k + 1 characters, a TAB and a whole number that is finite and at most 0; an empty
  // file, a missing closing line (a cache cut short), a count that does not match and any other
  // line are fatal, naming the cache and the line.
  void read(std::istream& in, const std::string& source);

  int order;
  int range_from;
  int range_to;
  std::map<std::string, float> kmer_logp;
  std::string key_buf;
};
