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
};

}  // namespace seqdb_test
