// The automatic probabilistic value space: three states (low, middle, high) fitted to the value
// distribution of a real-valued data set.
//
// reinit_auto histograms the measured values, reads off the points where the cumulative fraction
// first exceeds a sure and a so-so tail fraction on either side, and hands three piecewise-linear
// membership functions built on those points to the probabilistic space, which tabulates them
// into bins. The expression-sequence database owns one as its value space and refits it whenever
// it has loaded expression values.
#pragma once

#include <string>

#include "base/options.h"
#include "model/valspace.h"

class StateDataSetReal;

class ValSpaceAutoProb : public ValSpaceProb {
 public:
  // skip_options: the base reads no keys and has no bins until the first reinit_auto.
  ValSpaceAutoProb(options& opts, const std::string& scope, bool skip_options);

  // Refits the three states to the measured cells of data (missing and non-finite cells are
  // skipped). Keys of the scope: "Logit", "SureFactor", "SoSoFactor", "Offset", "MaxDiscBins".
  void reinit_auto(StateDataSetReal& data);

  options m_opt;        // copy of the store taken at construction
  std::string m_scope;  // scope of the keys
};
