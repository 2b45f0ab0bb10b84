// Random core network models: from a given regulatory network, pick a connected-looking sample
// of variables (the core) and add them as nodes to a second network. CoreNetModelRndBfs grows the
// core breadth-first from a random start node, keeping each reached variable out (hidden) with a
// fixed probability. A library entry point of the gene-network layer.
#pragma once

#include <string>

class NetworkModel;
class options;

class CoreNetModelRndBase {
 public:
  CoreNetModelRndBase(options& opts, const std::string& scope);
  virtual ~CoreNetModelRndBase() = default;
  // Adds the core's nodes (no edges) to dst; nodes dst already holds are neither counted nor
  // added again.
  virtual void randomize(const NetworkModel& src, NetworkModel& dst) = 0;
};

// Options: "CoreSizeE" and "CoreSizeStd" (ints: mean and deviation of the normal core size),
// "HiddenFactor" (float below 1: the chance that a reached variable stays out).
class CoreNetModelRndBfs : public CoreNetModelRndBase {
 public:
  CoreNetModelRndBfs(options& opts, const std::string& scope);
  void randomize(const NetworkModel& src, NetworkModel& dst) override;

  int core_size_e;
  int core_size_std;
  float hidden_factor;
};
