// Random-variate samplers over the process-wide generator: normal and uniform distributions of
// short, int, float and double values, and a discrete distribution over indices with given
// weights. The random core-network model draws normal integers; the expression-graph
// randomisation draws weighted indices.
#pragma once

#include <vector>

template <class T>
class DistribBase {
 public:
  virtual T sample() = 0;
};

// A distribution with parameters and an expectation.
template <class T>
class DistribParam : public DistribBase<T> {
 public:
  virtual T expectation() = 0;
};

// A distribution given by its values, with a most frequent value.
template <class T>
class DistribNoParam : public DistribBase<T> {
 public:
  virtual T frequent() = 0;
};

// Normal deviates by Marsaglia's polar method. The method makes deviates in pairs; the spare
// of a pair is kept per value type (shared by all objects of that type, in single precision)
// and serves the next call, rescaled by that call's own sd and mean.
template <class T>
class DistribNormal : public DistribParam<T> {
 public:
  DistribNormal(float mean, float sd) : mean(mean), sd(sd) {}
  // Replaces the parameters; a waiting spare deviate stays.
  void init(float mean, float sd) {
    this->mean = mean;
    this->sd = sd;
  }
  // z * sd + mean for a standard deviate z; integer types truncate toward zero.
  T sample() override;
  T expectation() override;

 private:
  double mean;
  double sd;
};

// Uniform values: integer types take (bits() mod range) + low, the range values low ..
// low + range - 1; real types take u * range + low, u uniform in (0, 1].
template <class T>
class DistribUni : public DistribParam<T> {
 public:
  DistribUni(const T& range, const T& low);
  T sample() override;
  // range / 2 + low (integer division for integer types).
  T expectation() override;

 private:
  T range;
  T low;
};

// Indices 0 .. n - 1 drawn with probability proportional to their weights.
class DistribWgtSet : public DistribNoParam<int> {
 public:
  DistribWgtSet() = default;
  // Replaces the weights (non-negative, not all 0).
  void init_weights(std::vector<float>& w);
  // The first index whose cumulative weight reaches u * total.
  int sample() override;
  // The index of the largest weight (the first of tied maxima).
  int frequent() override { return top_index; }

 private:
  int top_index = 0;
  float total = 0.0f;
  std::vector<float> cumulative;
};

extern template class DistribNormal<short>;
extern template class DistribNormal<int>;
extern template class DistribNormal<float>;
extern template class DistribNormal<double>;
extern template class DistribUni<short>;
extern template class DistribUni<int>;
extern template class DistribUni<float>;
extern template class DistribUni<double>;
