// Helpers shared by the data-set tests: small universes, temporary table files and captured
// standard error.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "base/scratch_testing.h"
#include "model/varuniverse.h"

namespace data_test {

// n genes "Gene0".."Gene<n-1>" without a value space.
inline std::unique_ptr<VarUniverse> make_univ(int n) {
  auto u = std::make_unique<VarUniverse>(nullptr);
  u->init_idspace(n);
  return u;
}

// The scratch stem of the test process, made as it starts: the files a death test's child writes
// under it are the parent's, removed when the parent ends.
inline const std::string kScratchStem = kit_testing::scratch_path("data", "");

// Writes text to a fresh file under the test temporary directory and returns its path. The name
// carries the process id, so that test runs side by side never write each other's files.
inline std::string write_file(const std::string& name, const std::string& text) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  const std::string path =
      kScratchStem + t->test_suite_name() + "_" + t->name() + "_" + name;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace data_test
