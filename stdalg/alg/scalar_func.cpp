// Scalar function kinds: constant, linear, delta and piecewise linear.
//
// The piecewise-linear curve is y[0] left of the first point, y[N-1] from the last point on, and
// the chord of the first segment [x[i-1], x[i]) holding x in between; a point at an inner x[i] is
// taken from the segment that starts there. A segment of zero width is never selected, so equal
// x values form a step without a division by zero.
#include "stdalg/alg/scalar_func.h"

#include "base/error.h"
#include "base/options.h"

float sf_const::eval(float) const { return m_val; }

void sf_const::init_from_options(options& opts, const std::string& scope) {
  m_val = opts.get_float(scope, "ConstVal", true);
}

float sf_linear::eval(float x) const { return m_k * x + m_y0; }

void sf_linear::init_from_options(options& opts, const std::string& scope) {
  m_y0 = opts.get_float(scope, "y0", true);
  m_k = opts.get_float(scope, "k", true);
}

float sf_delta::eval(float x) const { return x == m_point ? 1.0f : 0.0f; }

void sf_delta::init_from_options(options& opts, const std::string& scope) {
  m_point = opts.get_float(scope, "DeltaVal", true);
}

template <int N>
float sf_plinear<N>::eval(float x) const {
  if (x < m_x[0]) return m_y[0];
  for (int i = 1; i < N; ++i) {
    if (x < m_x[i])
      return m_y[i - 1] + (m_y[i] - m_y[i - 1]) * (x - m_x[i - 1]) / (m_x[i] - m_x[i - 1]);
  }
  return m_y[N - 1];  // at or past the last point, or not a number
}

template <int N>
void sf_plinear<N>::init_from_options(options& opts, const std::string& scope) {
  const std::vector<float>* pts = opts.get_floats(scope, "Points", true);
  const int have = pts ? static_cast<int>(pts->size()) : 0;
  if (have < 2 * N)
    FATAL("sf_plinear<" << N << "> of scope " << scope << ": Points holds " << have
                        << " numbers, needs " << 2 * N);
  for (int i = 0; i < N; ++i) {
    m_x[i] = (*pts)[2 * i];
    m_y[i] = (*pts)[2 * i + 1];
  }
}

template <int N>
void sf_plinear<N>::init(const std::vector<float>& xs, const std::vector<float>& ys) {
  if (xs.size() < N || ys.size() < N)
    FATAL("sf_plinear<" << N << ">::init needs " << N << " points, got " << xs.size() << " x and "
                        << ys.size() << " y");
  for (int i = 0; i < N; ++i) {
    m_x[i] = xs[i];
    m_y[i] = ys[i];
  }
}

template <int N>
float sf_plinear<N>::get_pt_x(int i) const {
  if (i < 0 || i >= N) FATAL("sf_plinear<" << N << "> point index " << i << " out of range");
  return m_x[i];
}

template <int N>
float sf_plinear<N>::get_pt_y(int i) const {
  if (i < 0 || i >= N) FATAL("sf_plinear<" << N << "> point index " << i << " out of range");
  return m_y[i];
}

template class sf_plinear<2>;
template class sf_plinear<3>;
template class sf_plinear<4>;
