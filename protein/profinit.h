// Profile HMM initialisers: the starting models of the family and sub-family profilers.
//
// ProfileHMMInitBase is what a profiler calls: attach_profiler (from the profiler's constructor),
// reinit (write a fresh starting model into the profiler's target profile) and carry_on (whether
// another iteration is granted). ProfileHMMInitRandStar star-aligns the family around a random
// centre, takes the well-filled columns where the centre has a residue as match positions, and
// sets every probability of the target from the alignment's counts with pseudo-counts of 1.
#pragma once

#include "protein/multialign.h"
#include "protein/profilehmm.h"
#include "protein/substmat.h"
#include "protein/symbseq.h"

class ProfilerStoreBase;

class ProfileHMMInitBase {
 public:
  virtual ~ProfileHMMInitBase() = default;
  virtual void attach_profiler(ProfilerStoreBase* profiler) = 0;
  virtual void reinit() = 0;
  virtual bool carry_on() = 0;
};

class ProfileHMMInitRandStar : public ProfileHMMInitBase {
 public:
  // The star aligner truncates matrix entries to integer scores, so the matrix must hold score
  // values (an options matrix, say), not the probabilities a matrix stream holds. max_iter bounds
  // the iterations granted by carry_on; match_factor weighs the gaps in the match-column test.
  ProfileHMMInitRandStar(const SymbSubstMat& scores, int gap_score, int max_iter, float match_factor, bool logit);
  ~ProfileHMMInitRandStar() override;
  ProfileHMMInitRandStar(const ProfileHMMInitRandStar&) = delete;
  ProfileHMMInitRandStar& operator=(const ProfileHMMInitRandStar&) = delete;

  // Takes the profiler's family and target profile and creates the alignment over the family.
  void attach_profiler(ProfilerStoreBase* profiler) override;
  // Random centre (one draw of Random), star alignment, then the target rebuilt with one match
  // state per match column. An empty family is fatal.
  void reinit() override;
  // Counts one more iteration; true while the count is below the bound (never reset).
  bool carry_on() override;
  // The number of match columns: the centre has a residue and residues > gaps x match_factor.
  int calc_new_length() const;

  const SymbolSequenceSet* m_family = nullptr;
  SeqMultiAlign* m_align = nullptr;
  ProfileHMM* m_target = nullptr;
  StarMultiAlign m_star;
  int m_iter = 0;
  int m_max_iter;
  float m_match_factor;
  bool m_logit;

 private:
  bool is_match(const std::vector<int>& col) const;
};
