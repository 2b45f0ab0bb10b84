// Real functions of one float variable whose parameters come from the options store.
//
// The probabilistic value spaces of the model library and the ChIP-evidence model hold their
// response curves as sf_plinear objects behind scalar_func pointers, choosing the point count
// (2, 3 or 4) from the length of the "Points" array. The constant, linear and delta kinds complete
// the family.
#pragma once

#include <string>
#include <vector>

class options;

class scalar_func {
 public:
  virtual ~scalar_func() = default;
  virtual float eval(float x) const = 0;
  // Same value as eval; kinds override eval only.
  virtual float operator()(float x) const { return eval(x); }
  // Reads the kind's parameters (all required) from the scope.
  virtual void init_from_options(options& opts, const std::string& scope) = 0;
};

// The constant "ConstVal".
class sf_const : public scalar_func {
 public:
  float eval(float x) const override;
  void init_from_options(options& opts, const std::string& scope) override;
  float m_val = 0;
};

// k * x + y0, from the keys "y0" and "k".
class sf_linear : public scalar_func {
 public:
  float eval(float x) const override;
  void init_from_options(options& opts, const std::string& scope) override;
  float m_y0 = 0;
  float m_k = 0;
};

// 1 at exactly "DeltaVal", 0 elsewhere.
class sf_delta : public scalar_func {
 public:
  float eval(float x) const override;
  void init_from_options(options& opts, const std::string& scope) override;
  float m_point = 0;
};

// Piecewise-linear curve through N points with ascending x, flat beyond the end points.
// Instantiated for N = 2, 3, 4. The points are undefined until init or init_from_options runs.
template <int N>
class sf_plinear : public scalar_func {
 public:
  float eval(float x) const override;
  // "Points" holds x1, y1, x2, y2, ...; the first 2N items are used.
  void init_from_options(options& opts, const std::string& scope) override;
  virtual void init(const std::vector<float>& xs, const std::vector<float>& ys);
  float get_pt_x(int i) const;
  float get_pt_y(int i) const;

  float m_x[N] = {};
  float m_y[N] = {};
};

extern template class sf_plinear<2>;
extern template class sf_plinear<3>;
extern template class sf_plinear<4>;
