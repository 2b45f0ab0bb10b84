// Log-add (see logadd.h).
#include "stdalg/alg/logadd.h"

#include <cmath>
#include <limits>

float log_add(float a, float b) {
  constexpr float kMinusInf = -std::numeric_limits<float>::infinity();
  // -inf - -inf would be NaN: an infinite log 0 leaves the other operand.
  if (a == kMinusInf) return b;
  if (b == kMinusInf) return a;
  if (a > b) return a + logf(expf(b - a) + 1.0f);
  return b + logf(expf(a - b) + 1.0f);
}
