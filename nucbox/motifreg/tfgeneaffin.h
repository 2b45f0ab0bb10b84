// Affinities of a list of transcription factors (TFs) for a list of genes, the target flags, and
// each TF's targets sorted into affinity bins.
//
// Affinities come from an affinity and a threshold stream per TF (read_affin_tab), from the best
// PSSM match in each promoter (init_from_pssmset) or from one experiment of a data set
// (init_from_expr); generate_bins then adds the forced targets of highest affinity and bins every
// TF's targets. The site-gene model keeps a pointer to the object; its optimisers read the flags
// (m_signif), the bins' genes (m_bin_genes) and each target's bin (m_affin_bin). Row i of every
// matrix is TF index i (position in m_tfs), column j gene index j (position in m_genes).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/matrix.h"

class PssmSet;
class StateDataSetReal;

class TfGeneAffinAParam {
 public:
  // Sizes every table for the TF and gene id lists: affinities 0, no targets, affin_card empty bins
  // per TF after generate_bins. forced_frac of all genes become targets of every TF there.
  TfGeneAffinAParam(const std::vector<int>& tfs, const std::vector<int>& genes, int affin_card,
                    float forced_frac);

  // One TF per pair of streams, each named in messages by its source. Threshold stream: the TF id,
  // then thresholds (the last stands). Affinity stream: the TF id, then (gene id, affinity) pairs;
  // an affinity strictly above the threshold flags the gene. Records of ids outside the lists are
  // skipped with a line each and a count; a record cut short, an id that is not a whole int or a
  // threshold or affinity that is not a finite number is fatal, naming the line, and so is a
  // stream without its TF id.
  void read_affin_tab(std::istream& affin, const std::string& affin_source, std::istream& thresh,
                      const std::string& thresh_source);
  // Affinity = the best window score of PSSM tf_pssm[i] in each gene's promoter (TFs with -1 are
  // skipped); a score strictly above tf_thresh[i] flags the gene.
  void init_from_pssmset(const PssmSet& pssms, const DnaSeqGenomePromoters<DnaSequence>& promoters,
                         const std::vector<int>& tf_pssm, const std::vector<float>& tf_thresh);
  // Affinity of TF index i = -log10 of each gene's value in experiment e; the flag is set when the
  // affinity is strictly above thresh and cleared otherwise (a missing or negative value gives a
  // not-a-number affinity and no flag).
  void init_from_expr(StateDataSetReal& dset, int i, int e, float thresh);
  // Flags the forced genes of highest affinity, cuts every TF's targets to the flagged prefix of its
  // affinity order (flags beyond the cut are cleared, so flags equal binned targets) and fills the
  // bins from the lowest affinity up.
  void generate_bins();

  std::vector<int> m_tfs;                             // TF ids by TF index
  std::vector<int> m_genes;                           // gene ids by gene index
  int m_affin_card;                                   // affinity bins per TF
  Matrix<float> m_affin;                              // [TF][gene] affinity
  Matrix<int> m_affin_bin;                            // [TF][gene] bin of a target
  std::vector<std::vector<std::vector<int>>> m_bin_genes;  // [TF][bin] gene indices
  std::vector<float> m_thresh;                        // [TF] threshold read from a stream
  Matrix<int> m_signif;                               // [TF][gene] 1 for a target
  float m_forced_frac;                                // fraction of genes forced in
};
