// Draw sequences without replacement that match a freshly built UniformUrn draw for draw, at the
// cost of the draws made rather than of the urn's size.
//
// The assessments take a new urn over the gene list for every sample but use only its first few
// hundred draws. In vector mode (n <= 10000, as UniformUrn chooses) this undoes the swaps of the
// previous sample instead of refilling n ids; above that it restarts a set-mode urn, which is what
// a fresh one would be.
#pragma once

#include <vector>

#include "stdalg/alg/random.h"

class FreshUrnSampler {
 public:
  explicit FreshUrnSampler(int n);
  // Makes every id drawable again, in the state of a new urn.
  void start();
  // The next id, as UniformUrn::sample of a new urn would give it.
  int sample();

 private:
  int m_n;
  bool m_vector_mode;
  std::vector<int> m_ids;
  int m_left;
  std::vector<std::pair<int, int>> m_undo;  // (slot, id that was there)
  UniformUrn m_set_urn;
};
