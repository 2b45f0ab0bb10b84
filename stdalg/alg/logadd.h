// Log-add: the sum of two probabilities held as natural logarithms, in single precision.
//
// Shared by the HMM decoders and EM training, the pair and profile alignments and the joint
// distributions of the Bayesian networks. Log 0 is either the most negative finite float or
// minus infinity; two log-0 operands give log 0 again.
#pragma once

#include <cmath>
#include <limits>

// log(exp(a) + exp(b)) = larger + logf(1 + expf(smaller - larger)). When the difference is below
// -17, expf of it is under half an ulp of 1, so 1 + expf(..) rounds to 1 and the result is the
// larger operand exactly: returning it directly changes no bit and skips expf and logf. A
// not-a-number operand gives not-a-number.
inline float log_add(float a, float b) {
  if (a > b) {
    const float d = b - a;
    if (d < -17.0f) return a;
    return a + logf(expf(d) + 1.0f);
  }
  if (a == -std::numeric_limits<float>::infinity()) return b;  // also both minus infinity
  const float d = a - b;
  if (d < -17.0f) return b;
  return b + logf(expf(d) + 1.0f);
}
