// Test helpers of the expression biclustering library: a value space with fixed probabilities,
// small data sets and graph options written as options-file text. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

#include "base/options.h"
#include "base/options_testing.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace expbic_test {

// States 0 (zero), 1 (up), 2 (down). Each value listed in probs has the given state
// probabilities; any other value is a sure zero. The missing mark gets a sure "down", as a
// probabilistic space puts it in its lowest bin, so tests see whether the graph passes it over.
class StubValSpace : public ValSpaceBase {
 public:
  StubValSpace() { max_state_id = 3; }
  float get_val_state_prob(int state, float v) const override {
    if (v == kMissingVal) return state == 2 ? 1.0f : 0.0f;
    auto it = probs.find(v);
    if (it == probs.end()) return state == 0 ? 1.0f : 0.0f;
    return it->second[state];
  }
  int get_state_of_val(float v) const override { return v > 0.5f ? 1 : (v < -0.5f ? 2 : 0); }
  std::map<float, std::array<float, 3>> probs;
};

// A universe of genes and a data set of conditions over the stub space, every cell 0.
struct SmallData {
  StubValSpace space;
  VarUniverse univ{&space};
  StateDataSetReal data{&univ};
  SmallData(int genes, int conds) {
    univ.init_idspace(genes);
    data.set_max_eid(conds, 0.0f);
  }
  void set(int gene, int cond, float v) { data.m_vals[gene][cond] = v; }
};

// Graph options under scope G: cardinality 2 for both kinds, both orientations, group pairs
// (0,0) and (1,1) state 1 ("up"), (0,1) and (1,0) state 2 ("down"); extra lines go after.
inline std::string graph_opts_text(const std::string& extra = "") {
  return "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\n"
         "AllowConditionOrientation = 1\nAllowVarOrientation = 1\n"
         "ExpCardinality = 2\nVarCardinality = 2\nFactors = { f 1\n2\n}\n"
         "StateOfGroupPair = { i 12\n0 0 1 0 1 2 1 0 2 1 1 1\n}\n"
         "BuildEdgesFromFile = 0\n" +
         extra;
}

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace expbic_test
