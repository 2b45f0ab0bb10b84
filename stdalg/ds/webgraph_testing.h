// Test helper beside the web graph: an empty graph made without its construction trace on the
// error stream, for tests that build their own graphs. Header-only; used by the unit tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "stdalg/ds/webgraph.h"

// An empty graph (no node space reserved, edge ids not kept), made quietly.
inline std::unique_ptr<GraphWeb> quiet_graph() {
  testing::internal::CaptureStderr();
  auto g = std::make_unique<GraphWeb>(0, false);
  testing::internal::GetCapturedStderr();
  return g;
}
