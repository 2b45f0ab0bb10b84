// The process-wide random generator and the urn of ids drawn without replacement.
//
// Random is the one source of chance of the whole toolkit: seeded once (the enrichment program
// seeds it from its options) and then drawn from by every randomising class, so that any run is
// reproducible from its seed as long as the order of all draws stays the same. It is a combined
// pair of linear congruential generators with a 32-entry shuffle table; the state is static.
// rand_uniform and rand_index are the shared ways to turn a word into a uniform number or index;
// UniformUrn draws distinct ids from 0 .. max_id - 1 (random subsets for empirical p-values,
// perturbation sets, neighbourhood hashes).
#pragma once

#include <set>
#include <vector>

class Random {
 public:
  Random() = delete;

  // Seeds the generator: -1 takes the clock's seconds; other negative seeds are negated, 0
  // becomes 1. Leaves the bit buffer as it is.
  static void reset(int seed);
  // The next word; never 0.
  static unsigned bits();
  // The next n bits (0 <= n <= 32) from the bit buffer, in the low bits of the result.
  static unsigned bits(int n);
  // The next single bit from the same buffer.
  static unsigned boolean();
  // The calendar time of the system clock in whole seconds.
  static int time_seed();

  static int bits_num;         // bits still to be handed out from bits_data
  static unsigned bits_data;   // the bit buffer: its lowest bits_num bits are still unused
};

// One uniform draw in (0, 1]: the next word divided by 2^32 - 1, rounded to single precision.
// The largest words give exactly 1.0.
float rand_uniform();

// A uniform index in [0, count) from one word: u = rand_uniform(), index = u * count truncated
// (the product in double precision), the rare u = 1.0 clamped to count - 1. count must be > 0.
int rand_index(int count);

// Ids 0 .. max_id - 1 drawn uniformly without replacement until restart. Vector mode keeps the
// ids not yet drawn (O(max_id) memory, O(1) per draw); set mode keeps only the drawn ids and so
// allows at most max_id / 2 draws between restarts.
class UniformUrn {
 public:
  enum Mode { AutoMode = 0, VectorMode = 1, SetMode = 2 };

  // AutoMode takes vector mode up to max_id 10000 and set mode above.
  explicit UniformUrn(int max_id, Mode mode = AutoMode);

  // Makes every id drawable again.
  void restart();
  // One id not drawn since the last restart; -1 in vector mode when none is left.
  int sample();

  Mode get_mode() const { return mode; }

 private:
  Mode mode;
  std::vector<int> ids;  // vector mode: ids not yet drawn
  int max_id;
  std::set<int> drawn;   // set mode: ids drawn since the last restart
  int drawn_count = 0;
};
