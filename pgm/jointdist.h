// Joint distributions: the posterior containers of inference queries.
//
// A caller hands a prototype to a query, which keeps one clone per query; the inference engines
// count enumerated or sampled assignments into the clones and the caller reads probabilities back
// with density, which normalises on demand. JDVector (one variable, plain counts), JDLogVector
// (one variable, counts as natural logarithms) and JDTabular (up to nine variables, plain or log
// space, with a pseudo-count prior). Log 0 is the most negative finite float.
//
// vals holds variable values; positions picks, in order, the entries of vals that are this
// distribution's variables; the forms without positions take them from the front of vals. A cell
// outside the distribution is fatal.
#pragma once

#include <ostream>
#include <vector>

template <class T>
class JointDist {
 public:
  virtual ~JointDist();

  virtual bool is_log_space() = 0;
  // An independent copy, owned by the caller.
  virtual JointDist<T>* clone() = 0;
  // Unit counts and weighted counts (the weight a natural logarithm in log space).
  virtual void count(std::vector<T>& vals, std::vector<int>& positions) = 0;
  virtual void count(std::vector<T>& vals) = 0;
  virtual void count(std::vector<T>& vals, std::vector<int>& positions, float weight) = 0;
  virtual void count(std::vector<T>& vals, float weight) = 0;
  // The addressed cell after normalising (when not normalised yet).
  virtual float density(std::vector<T>& vals, std::vector<int>& positions) = 0;
  virtual float density(std::vector<T>& vals) = 0;
  // Cells divided by the total (log space: the total subtracted); a distribution without mass is
  // left as it is.
  virtual void normalize() = 0;
  // Writes "NYI for this JointDist derivation" on standard error.
  virtual void print(std::ostream& out);
};

// Shared by the three kinds: cells, total and the counting arithmetic of one space.
class JDCells : public JointDist<int> {
 public:
  bool is_log_space() override { return m_log_space; }
  void count(std::vector<int>& vals, std::vector<int>& positions) override;
  void count(std::vector<int>& vals) override;
  void count(std::vector<int>& vals, std::vector<int>& positions, float weight) override;
  void count(std::vector<int>& vals, float weight) override;
  float density(std::vector<int>& vals, std::vector<int>& positions) override;
  float density(std::vector<int>& vals) override;
  void normalize() override;

  float get_total() const { return m_total; }

 protected:
  explicit JDCells(bool log_space);
  // The cell addressed by the values (positions null: the front of vals); fatal outside.
  virtual long long cell_of(const std::vector<int>& vals, const std::vector<int>* positions) = 0;
  virtual std::vector<float>& cells() = 0;
  void add(long long cell, float amount);
  bool normalised() const;

  float m_total;
  bool m_log_space;
};

class JDVector : public JDCells {
 public:
  // n cells of 0, total 0.
  explicit JDVector(int n);
  JointDist<int>* clone() override { return new JDVector(*this); }
  // " value" per cell, no line end.
  void print(std::ostream& out) override;

  std::vector<float> m_vec;

 protected:
  JDVector(int n, bool log_space);
  long long cell_of(const std::vector<int>& vals, const std::vector<int>* positions) override;
  std::vector<float>& cells() override { return m_vec; }
};

class JDLogVector : public JDVector {
 public:
  // n cells and the total at log 0.
  explicit JDLogVector(int n);
  JointDist<int>* clone() override { return new JDLogVector(*this); }
};

class JDTabular : public JDCells {
 public:
  // A table over the variables of cards (at most 9), the first varying fastest; cells and total 0,
  // or log 0 in log space.
  explicit JDTabular(std::vector<int>& cards, bool log_space = false);
  JointDist<int>* clone() override { return new JDTabular(*this); }
  // Sets every cell to prior (a log in log space); the total becomes their sum, so that normalised
  // cells sum to 1.
  void init_prior(float prior);

  int m_id_factor[10];
  std::vector<float> m_table;

 protected:
  long long cell_of(const std::vector<int>& vals, const std::vector<int>* positions) override;
  std::vector<float>& cells() override { return m_table; }

 private:
  int m_num_vars;
};

extern template class JointDist<int>;
extern template class JointDist<float>;
