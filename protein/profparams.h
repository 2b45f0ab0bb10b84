// Parameters from which a profile alignment builds the profile HMM of one sequence: transitions
// between the three kinds of profile state (M, I, D), the insert emissions, and the substitution
// table that gives each match state its emissions from the profile symbol at its position.
//
// Values are natural logs in float. The transition file holds three records "M", "I", "D" of
// three log probabilities (to M, I, D), kept as read; the substitution file holds probability
// rows, stored as logs and written normalised. A profile alignment also keeps one set as the
// accumulator of its expected counts.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "protein/profilehmm.h"

class SymbSubstMat;

class ProfAlignParams {
 public:
  // Transitions log 0, insert emissions ln(1/n), substitutions log 0.
  explicit ProfAlignParams(int n);

  // Three tran records "M", "I", "D" of three log probabilities (at most 0), then n subs rows
  // (index, n probabilities in [0, 1]); each table holds nothing more. A wrong key or row index, a
  // value that is not a whole number of its domain, a table cut short or one with more records is
  // fatal, naming the file (the sources) and line. Insert emissions are neither read nor written.
  void read(std::istream& subs, const std::string& subs_source, std::istream& tran,
            const std::string& tran_source);
  void write(std::ostream& subs, std::ostream& tran) const;
  void print(std::ostream& out) const;
  // Each transition row and each substitution row to a sum of 1.
  void normalize();
  // Transitions from a gap-opening and a gap-extension probability; substitutions from the logs of
  // the matrix's entries (i, j) for i, j < n. A matrix too small for n symbols is fatal.
  void init_tran_gap(const SymbSubstMat& m, float open, float ext);

  // Start reads as M and a to-type Fin as M; any other pair gives a quiet NaN (get) or is
  // ignored (add).
  float get_type_type_lp(ProfileHMM::StateType from, ProfileHMM::StateType to) const;
  void add_type_type_lp(ProfileHMM::StateType from, ProfileHMM::StateType to, float lp);

  float m_tran_lp[9];  // row-major, rows and columns M, I, D
  int m_num_symb;
  std::vector<float> m_ins_lp;
  std::vector<float> m_subs_lp;  // entry c * n + s

 private:
  // The index of the entry for the pair of types, -1 for none.
  static int tran_index(ProfileHMM::StateType from, ProfileHMM::StateType to);
};
