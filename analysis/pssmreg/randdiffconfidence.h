// Set-difference confidence scores: how far the overlap of two item sets A and B departs from
// chance within the universe of the ids outside a third set X (n = size(X) - |X|).
//
// RandDiffConfidenceIndep gives observed over expected overlap, RandDiffConfidenceMInfo the mutual
// information of the two memberships in nats, RandDiffConfidenceBinom minus the larger of the two
// binomial upper tails of the overlap. Frequencies are single-precision floats. A and B must have
// the same number of bits; the scorers do not remove X's members from them.
#pragma once

#include "stdalg/ds/bitvec.h"

class RandDiffConfidence {
 public:
  virtual ~RandDiffConfidence() = default;
  virtual float eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) = 0;
};

class RandDiffConfidenceIndep : public RandDiffConfidence {
 public:
  ~RandDiffConfidenceIndep() override = default;
  // 0 when either set has fewer than 3 members.
  float eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) override;

  ds_bitvec m_inter;
};

class RandDiffConfidenceMInfo : public RandDiffConfidence {
 public:
  ~RandDiffConfidenceMInfo() override = default;
  // 0 when either set is empty or holds every bit of its vector; a frequency of 0 or 1 adds 0
  // (0 ln 0 = 0).
  float eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) override;

  ds_bitvec m_b_only;
  ds_bitvec m_a_only;
  ds_bitvec m_inter;
};

class RandDiffConfidenceBinom : public RandDiffConfidence {
 public:
  ~RandDiffConfidenceBinom() override = default;
  // In [-1, 0]; 0 when either set is empty or holds every bit of its vector.
  float eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) override;

  ds_bitvec m_inter;
};
