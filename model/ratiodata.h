// Ratio expression data set: replicate experiments averaged into condition columns.
//
// RatioExperDataSetReal reads an experiment key table whose fifth and sixth fields name the
// condition of each experiment, and a table of (experiment, variable, value) records; it keeps,
// per universe variable and condition, the mean over the condition's replicates (a replicate
// without a value counts as 0, no change of the ratio). The condition-state generator reads its
// conditions and values.
#pragma once

#include <iosfwd>
#include <vector>

#include "model/dataset.h"
#include "stdalg/ds/matrix.h"

class VarUniverse;

class RatioExperDataSetReal {
 public:
  explicit RatioExperDataSetReal(VarUniverse* univ) : universe(univ) {}
  virtual ~RatioExperDataSetReal() = default;

  // default_value is accepted and not used: every cell starts at 0.
  virtual void read(std::istream& key, std::istream& data, float default_value);
  // Key records (one a line: eid, name, word, series, two condition keys) and value records (one
  // a line: eid, vid, value; "NA" and "nan" are missing replicates). A line that is not a record
  // is fatal; the sources name the tables in messages (their file names).
  void read(std::istream& key, const std::string& key_source, std::istream& data,
            const std::string& data_source);
  // Each condition column to mean 0 and (population) deviation 1.
  void cond_standartize();
  void reset() { values.resize(0, 0, 0.0f); }

  VarUniverse* universe;
  Matrix<float> values;                     // variable x condition
  std::vector<StateDataSeriesInfo> series;  // per series: the condition of each key record
  std::vector<int> cond_series;
  std::vector<int> cond_key1;
  std::vector<int> cond_key2;
  int n_cond = 0;
};
