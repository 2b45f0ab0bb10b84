// Profilers: train profile HMMs of a protein family by EM from many starting models.
//
// ProfilerStoreBase is what an initialiser reaches of its profiler: the family and the profile to
// fill. FamHMMProfiler trains one profile of the whole family and keeps the best EM result over
// the iterations its initialiser grants. SubFamHMMProfiler splits the family into K sub-families
// held as the copies of one K-copy profile HMM: each iteration replaces the weakest copy (or all,
// with probability RandomCopyFactor), retrains the mixture, and keeps the best; a worse mixture
// survives with probability exp(-CoolingFactor x iteration). A starting profile of length 0 (the
// initialiser found no match column) cannot be a copy: it is left out with a warning, its class
// stays empty until a later replacement fills it (a missing copy weighs 0, the weakest). It
// reports each sequence's class and, per class, the alignment of its members through the class
// profile.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "protein/hmmdecode.h"
#include "protein/hmmem.h"
#include "protein/kprofilehmm.h"
#include "protein/profilehmm.h"
#include "protein/profinit.h"
#include "protein/symbseq.h"

class options;

class ProfilerStoreBase {
 public:
  virtual const ProteinSequenceSet* get_seq_family() = 0;
  virtual ProfileHMM* get_target_profile() = 0;

 protected:
  ~ProfilerStoreBase() = default;
};

class FamHMMProfiler : public ProfilerStoreBase {
 public:
  // Options of the scope: "EMLogit" and "Logit" (int, required). Attaches the initialiser last.
  FamHMMProfiler(const ProteinSequenceSet& family, ProfileHMMInitBase* init, options& opts, const std::string& scope);
  FamHMMProfiler(const FamHMMProfiler&) = delete;
  FamHMMProfiler& operator=(const FamHMMProfiler&) = delete;

  const ProteinSequenceSet* get_seq_family() override { return m_family; }
  ProfileHMM* get_target_profile() override { return &m_profile; }

  // Iterations while the initialiser grants them: reinit, EM; a strictly better log-likelihood
  // replaces the best model (ties keep the earlier one).
  void profile();

  const ProfileHMM& get_best_profile() const { return m_best_profile; }
  float get_best_worst_seq_lp() const { return m_best_worst_seq_lp; }

  const ProteinSequenceSet* m_family;
  ProfileHMM m_profile;
  ProfileHMM m_best_profile;
  ProfileHMMInitBase* m_init;
  HMMEMBase m_em;
  float m_best_worst_seq_lp = 0;
  bool m_logit;
};

class SubFamHMMProfiler : public ProfilerStoreBase {
 public:
  // Options of the scope, all required: "TargetNumOfClasses" (K >= 1, fatal otherwise),
  // "EMLogit", "EMEpsilon", "RandomCopyFactor", "CoolingFactor", "Logit". Attaches the
  // initialiser last.
  SubFamHMMProfiler(const ProteinSequenceSet& family, ProfileHMMInitBase* init, options& opts, const std::string& scope);
  SubFamHMMProfiler(const SubFamHMMProfiler&) = delete;
  SubFamHMMProfiler& operator=(const SubFamHMMProfiler&) = delete;

  const ProteinSequenceSet* get_seq_family() override { return m_family; }
  ProfileHMM* get_target_profile() override { return &m_target; }

  // The annealed search; meant to run once on a fresh profiler.
  void profile();
  // The copy with the smallest start weight (lowest id on ties; a class without a copy weighs
  // 0); -1 when K is 0.
  int find_worst_class();
  // Every start transition of the working mixture gets 1/n.
  void force_start_prior();
  // Classifies every sequence by the copy its Viterbi path in the working mixture enters (-1 and
  // no count when it enters none).
  void calc_classif();
  // "Seq <name> class <c>" lines and per class its header and members' alignment (standard
  // output), classes and profiles both from the best mixture; a class without a copy reports
  // "EMPTY CLASS". Fatal before profile() kept one, and when out or standard output failed.
  void dump_m_align(std::ostream& out);

  int m_num_classes;
  const ProteinSequenceSet* m_family;
  KProfileHMM m_mix;
  KProfileHMM m_best_mix;
  ProfileHMM m_target;
  ProfileHMMInitBase* m_init;
  HMMEMBase m_em;
  ViterbiDecode m_viterbi;
  std::vector<int> m_seq_class;
  std::vector<int> m_class_count;
  float m_random_copy_factor;
  float m_cooling_factor;
  bool m_logit;
  bool m_have_best = false;  // profile() kept a best mixture

 private:
  void classify(KProfileHMM& mix, ViterbiDecode& viterbi);
  // Deletes copy c when it holds one.
  void drop_copy(int c);
  // Adds m_target as a copy (taking id c when it is free), or leaves a profile of length 0 out
  // with a warning line.
  void put_target(int c);
};
