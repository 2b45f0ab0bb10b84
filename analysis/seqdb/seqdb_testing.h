// Test helpers of the expression-sequence database: a study directory of small table files made
// per test, with the options that name them. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "base/options.h"
#include "base/options_testing.h"
#include "base/scratch_testing.h"

namespace seqdb_test {

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A fresh directory with the gene table of n genes: gene i is named Gi, has the alias Ai and the
// synonym Si. The options name it as Tables::varob.
struct Study {
  std::string dir;
  options o;

  explicit Study(int n = 5) {
    dir = kit_testing::scratch_dir("seqdb");
    std::string rows;
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      rows += k + "\tG" + k + "\tgene\tx\tx\tA" + k + "\tS" + k + "\tnote\n";
    }
    opt("[Tables]\nvarob = " + put("varob.tab", rows) + "\n");
  }

  // Writes the file and returns its path.
  std::string put(const std::string& name, const std::string& text) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  void opt(const std::string& text) { read_options_text(o, text); }
  // Puts the file and stores its path under Tables::key.
  std::string table(const std::string& key, const std::string& name, const std::string& text) {
    const std::string path = put(name, text);
    opt("[Tables]\n" + key + " = " + path + "\n");
    return path;
  }
  // Expression in the two-table form: conditions c0 .. c<n-1> in expk.tab, the value rows
  // ("gene condition value") in expr.tab; unset cells hold 0, values are not discretised.
  void expression(int conditions, const std::string& rows) {
    std::string keys;
    for (int c = 0; c < conditions; ++c) {
      const std::string k = std::to_string(c);
      keys += k + " c" + k + " l 0 1 -1\n";
    }
    table("expk", "expk.tab", keys);
    table("expr", "expr.tab", rows);
    opt("[Tables]\nHaveArraySetTables = 0\n[ProbValSpace]\nExpressDefaultVal = 0\n"
        "UseAutomaticDiscretization = 0\n");
  }
};

// Three states over [-2, 2]: low (0) up to -1, mid (1, the zero state) around 0, high (2) from 1.
inline constexpr const char* kValSpace =
    "[VS]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\nRangeMax = 2\n"
    "ZeroState = 1.9\nRangeBase = -2\n"
    "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n"
    "[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
    "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n";

// One condition group and one gene group, joined where a value is high, with their weight scheme,
// bins and the database scope "DB".
inline constexpr const char* kOneGroupGraphs =
    "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowConditionOrientation = 0\n"
    "AllowVarOrientation = 0\nExpCardinality = 2\nVarCardinality = 2\nVarOrientation = 0\n"
    "Factors = { f 1\n1\n}\nStateOfGroupPair = { i 3\n0 0 2\n}\nBuildEdgesFromFile = 0\n"
    "[W]\nBinningScope = B\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 0\n"
    "MinNegWeightRatio = 1\nUseSeriesFactor = 0\nUseExpWeight = 0\nMaxPatchPU = 0.9\n"
    "ModelP = { f 5\n0.6 0.6 0.6 0.6 0.6\n}\nMaxPU = { f 5\n0.5 0.5 0.5 0.5 0.5\n}\n"
    "[B]\nMaxGroupBins = 2\nMinGroupInterval = 0\n"
    "[DB]\nValSpaceScope = VS\nGraphScope = G\nPU = 0.6\nWgtCalcScope = W\n";

}  // namespace seqdb_test
