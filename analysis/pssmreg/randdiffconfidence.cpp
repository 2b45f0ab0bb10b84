// Set-difference confidence scores. See randdiffconfidence.h.
#include "analysis/pssmreg/randdiffconfidence.h"

#include <cmath>

#include "stdalg/alg/numfunc.h"

namespace {

// -p ln p, 0 for p = 0 (its limit) and for anything that is not a frequency above 0.
float entropy_term(float p) { return p > 0 ? -p * std::log(p) : 0.0f; }

}  // namespace

// Returns observed over expected overlap, where expected is |A| |B| / n and n counts the ids
// outside X. For example, 3 in A and 4 in B over 6 ids expect 2, so an overlap of 2 scores 1.
float RandDiffConfidenceIndep::eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) {
  const unsigned a = A.on_bits(), b = B.on_bits();
  if (a < 3 || b < 3) return 0.0f;
  m_inter = A;
  m_inter.andeq(B);
  const float inter = static_cast<float>(m_inter.on_bits());
  const float n = static_cast<float>(X.size - static_cast<int>(X.on_bits()));
  const float prod = static_cast<float>(a) * static_cast<float>(b);
  const float expected = prod / n;
  return inter / expected;
}

float RandDiffConfidenceMInfo::eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) {
  const unsigned a = A.on_bits(), b = B.on_bits();
  // An empty or full set has no entropy, so the score is 0. Fullness is judged against the vector
  // size, not against n.
  if (a == 0 || b == 0 || static_cast<int>(a) == A.size || static_cast<int>(b) == B.size)
    return 0.0f;
  m_inter = A;
  m_inter.andeq(B);
  m_a_only = A;
  m_a_only.minus(B);
  m_b_only = B;
  m_b_only.minus(A);
  const float n = static_cast<float>(X.size - static_cast<int>(X.on_bits()));
  const float pA = static_cast<float>(a) / n, qA = 1.0f - pA;
  const float pB = static_cast<float>(b) / n, qB = 1.0f - pB;
  const float p11 = static_cast<float>(m_inter.on_bits()) / n;
  const float p10 = static_cast<float>(m_a_only.on_bits()) / n;
  const float p01 = static_cast<float>(m_b_only.on_bits()) / n;
  // The both-absent cell is what the other three leave of 1.
  const float p00 = ((1.0f - p11) - p10) - p01;
  // H(A) + H(B) - H(A, B).
  float h = 0.0f;
  h += entropy_term(qB);
  h += entropy_term(pB);
  h += entropy_term(qA);
  h += entropy_term(pA);
  for (float p : {p11, p01, p10, p00}) h -= entropy_term(p);
  return h;
}

float RandDiffConfidenceBinom::eval(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) {
  const unsigned a = A.on_bits(), b = B.on_bits();
  if (a == 0 || b == 0 || static_cast<int>(a) == A.size || static_cast<int>(b) == B.size)
    return 0.0f;
  const float n = static_cast<float>(X.size - static_cast<int>(X.on_bits()));
  const float pA = static_cast<float>(a) / n, pB = static_cast<float>(b) / n;
  m_inter = A;
  m_inter.andeq(B);
  const int inter = static_cast<int>(m_inter.on_bits());
  // The overlap is scored twice: at A's frequency over B's size, and at B's frequency over A's
  // size. Keeping the larger tail, negated, means a score near 0 needs both tails small.
  const double t1 = cummulative_binom(pA, static_cast<int>(b), inter);
  const double t2 = cummulative_binom(pB, static_cast<int>(a), inter);
  return static_cast<float>(t1 > t2 ? -t1 : -t2);
}
