// Normal, uniform and weighted samplers (see sampling.h), instantiated for short, int, float and
// double so that every instance exists whatever a user needs.
#include "stdalg/alg/sampling.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/error.h"
#include "stdalg/alg/random.h"

namespace {

// A real value as T: integer types truncate toward zero and wrap to their width; float rounds.
template <class T>
T from_real(double v) {
  if constexpr (std::is_integral_v<T>) {
    // Beyond the range of long long the value is meaningless anyway; keep the conversion defined.
    if (!(std::fabs(v) < 9.2e18)) return 0;
    return static_cast<T>(static_cast<long long>(v));
  } else {
    return static_cast<T>(v);
  }
}

}  // namespace

template <class T>
T DistribNormal<T>::sample() {
  static bool iset = false;
  static float gset = 0.0f;
  double z;
  if (iset) {
    iset = false;
    z = gset;
  } else {
    // A point uniform in the unit disc (rejection from the square): with r = x1^2 + x2^2,
    // x1 sqrt(-2 ln r / r) and x2 sqrt(-2 ln r / r) are two independent standard deviates.
    double x1, x2, r;
    do {
      x1 = 2.0 * rand_uniform() - 1.0;
      x2 = 2.0 * rand_uniform() - 1.0;
      r = x1 * x1 + x2 * x2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    gset = static_cast<float>(x1 * f);
    iset = true;
    z = x2 * f;
  }
  return from_real<T>(z * sd + mean);
}

template <class T>
T DistribNormal<T>::expectation() {
  return from_real<T>(mean);
}

template <class T>
DistribUni<T>::DistribUni(const T& range, const T& low) : range(range), low(low) {
  if constexpr (std::is_integral_v<T>) {
    if (range == 0) FATAL("DistribUni with an empty range");
  }
}

template <class T>
T DistribUni<T>::sample() {
  if constexpr (std::is_integral_v<T>) {
    // The modulo is taken unsigned on the sign-extended range; the sum wraps to T's width.
    unsigned r = static_cast<unsigned>(static_cast<int>(range));
    unsigned v = Random::bits() % r + static_cast<unsigned>(static_cast<int>(low));
    return static_cast<T>(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return rand_uniform() * range + low;
  } else {
    return static_cast<double>(rand_uniform()) * range + low;
  }
}

template <class T>
T DistribUni<T>::expectation() {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(range / 2 + low);
  } else {
    return static_cast<T>(0.5 * range + low);
  }
}

void DistribWgtSet::init_weights(std::vector<float>& w) {
  cumulative.resize(w.size());
  top_index = 0;
  long double s = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    // A negative weight would break the ordering of the cumulative sums the draw searches.
    if (!(w[i] >= 0.0f)) FATAL("DistribWgtSet: bad weight " << w[i] << " at index " << i);
    if (w[i] > w[top_index]) top_index = static_cast<int>(i);
    s += w[i];
    cumulative[i] = static_cast<float>(s);
  }
  total = static_cast<float>(s);
}

int DistribWgtSet::sample() {
  // With no weight there is no index to return.
  if (!(total > 0.0f)) FATAL("DistribWgtSet: sample from a set of no weight");
  float x = static_cast<float>(static_cast<double>(rand_uniform()) * total);
  return static_cast<int>(std::lower_bound(cumulative.begin(), cumulative.end(), x) -
                          cumulative.begin());
}

template class DistribNormal<short>;
template class DistribNormal<int>;
template class DistribNormal<float>;
template class DistribNormal<double>;
template class DistribUni<short>;
template class DistribUni<int>;
template class DistribUni<float>;
template class DistribUni<double>;
