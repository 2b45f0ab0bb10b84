// Species promoter sets: a species phylogeny extended with the promoters of every leaf species
// (one FASTA file each, named by a promoter index) and the pair-HMM parameters of every ordered
// pair of distinct leaf species. The multi-species alignment (malignprob.h) and the phylogenetic
// motif EM (phylomotifem.h) read it; neither writes into it.
//
// Pair (i, j) has the index i * n + j and reads the files B + name_i + name_j + "_subs.txt" and
// "_tran.txt", B being the base given to set_align_dir_base (used verbatim, no "/" added). The
// names are joined without a separator, so the pair (ab, c) and the pair (a, bc) share their
// files; give species names that cannot run together like that.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "model/phylogeny.h"
#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "protein/pairparams.h"

class SpeciesPhyloPromo : public SpeciesPhylogeny {
 public:
  explicit SpeciesPhyloPromo(ValSpaceBase* val_space) : SpeciesPhylogeny(val_space) {}

  // Reads the promoter index (lines "species name TAB fasta path", the last line of a name wins;
  // source names it in messages) and every named species' FASTA file at length len; a leaf species
  // the index does not name is reported ("no promofor ") and left as it was. An empty index, a
  // line without a TAB and a FASTA file of a leaf species that does not open are fatal.
  void read_promo(int len, std::istream& index, const std::string& source);
  // Stores the base and builds the prefixes of every pair of distinct leaf species.
  void set_align_dir_base(const std::string& base);
  // Reads the parameters of every pair with a prefix; a pair whose substitution file does not open
  // reads the two default files instead.
  void read_align_params();

  int species_count() const { return static_cast<int>(m_univs.size()); }

  std::vector<DnaSeqGenomePromoters<DnaSequence>> promoters;
  std::vector<PairAlignParams> pair_params;
  std::vector<std::string> pair_prefix;
  std::string align_dir_base;
};
