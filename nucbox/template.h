// Pattern templates and the aggregation of template patterns over promoters.
//
// A template gives every pattern position a degeneracy level: 1 a single base, 2 a two-base set,
// 3 a three-base set, 4 the wildcard. Laid on a place of a promoter, a template stands for every
// degenerate pattern of its shape that the letters there match; DnaSeqTemplatePatternIter
// enumerates them, and DnaSeqPatternAggragator collects, for every such pattern text, the genes
// whose promoter holds it somewhere: an index from degenerate patterns to gene sets for pattern
// enrichment.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "nucbox/dnachar.h"
#include "nucbox/pattern.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class DnaSeqTemplatePattern {
 public:
  // One character per position ("*" for level 4, else the level), then ";".
  void write(std::ostream& out) const;
  // Reads characters up to ";" (whitespace skipped as the stream is set): "*", "1", "2", "3";
  // anything else is fatal. A lone ";" keeps the template; a failed stream changes nothing.
  // Reports the template read on standard error.
  void read(std::istream& in);

  int size() const { return static_cast<int>(m_levels.size()); }

  std::vector<unsigned char> m_levels;
};

// One template position: walks the sets of its level that contain the position's base.
class DnaSeqAlphabethIter {
 public:
  void restart(const DnaSeqAlphabeth* alpha, int level, int base);
  // The first set of the level containing the base.
  void first();
  // The next containing set; m_valid false when the level's list runs out.
  void advance();

  const DnaSeqAlphabeth* m_alpha = nullptr;
  unsigned m_ind = 0;
  unsigned m_size = 0;
  unsigned char m_level = 0;
  unsigned char m_base = 0;
  DnaSeqDegChar m_cur;
  bool m_valid = false;

 private:
  void skip_to_containing();
};

// All patterns of a template's shape matching the letters at one place, in odometer order (the
// last position fastest, each position through its level's sets in list order).
class DnaSeqTemplatePatternIter {
 public:
  // alpha null: a process-wide alphabet shared by all iterators.
  explicit DnaSeqTemplatePatternIter(const DnaSeqAlphabeth* alpha = nullptr);

  // Binds to the letters from the pointer (as many as the template is long). A letter that is no
  // base is reported and takes the base of the position before it (A for the first position).
  void restart(const char* letters, const DnaSeqTemplatePattern& t);
  void first();
  DnaSeqTemplatePatternIter& operator++();
  bool valid() const { return m_valid; }

  const DnaSeqAlphabeth* m_alpha;
  std::vector<DnaSeqAlphabethIter> m_iters;
  bool m_valid = false;
};

class DnaSeqPatternAggragator {
 public:
  explicit DnaSeqPatternAggragator(const DnaSeqAlphabeth* alpha = nullptr) : m_iter(alpha) {}

  // For every gene of genes with a read promoter, every template and every start where the
  // template fits (the last full one included): the gene joins the set of every pattern text the
  // template yields there. Accumulates over calls; sets are sized to the promoter table.
  void aggragate(const DnaSeqGenomePromoters<DnaSequence>& promoters,
                 const std::vector<DnaSeqTemplatePattern>& templates, const ds_bitvec& genes);

  std::map<std::string, ds_bitvec> m_pat_genes;
  DnaSeqTemplatePatternIter m_iter;
  ds_bitvec m_empty_set;
  DnaSeqPattern m_pat;
};
