// Test helper beside the multi-dimensional id space: a space built with its "id space is" line
// swallowed. Header-only; used by the unit tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "stdalg/ds/dsetassign.h"

inline std::unique_ptr<MultiDimIdSpace> quiet_space(unsigned bits, unsigned ndims) {
  testing::internal::CaptureStderr();
  auto s = std::make_unique<MultiDimIdSpace>(bits, ndims);
  testing::internal::GetCapturedStderr();
  return s;
}
