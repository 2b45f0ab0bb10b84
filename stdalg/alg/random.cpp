// The process-wide generator, the uniform-draw helpers and the urn (see random.h).
//
// The generator combines two multiplicative linear congruential generators (moduli 2147483563
// and 2147483399) whose difference has a period of about 2.3e18, and shuffles the first one's
// output through a 32-entry table (Bays-Durham) to break up serial correlation. Each step uses
// Schrage's factorisation m = a q + r, which keeps a * s mod m inside 32-bit signed arithmetic.
#include "stdalg/alg/random.h"

#include <ctime>

#include "base/error.h"

namespace {

constexpr int kM1 = 2147483563, kA1 = 40014, kQ1 = 53668, kR1 = 12211;
constexpr int kM2 = 2147483399, kA2 = 40692, kQ2 = 52774, kR2 = 3791;
constexpr int kTable = 32;
constexpr int kDiv = 1 + (kM1 - 1) / kTable;  // 67108862: maps prev to a table slot

int state1 = 0;
int state2 = 0;
int table[kTable] = {};
int prev = 0;

// s = a s mod m by Schrage's method: with k = s / q, a (s - k q) - k r lies in (-m, m).
inline int lcg_step(int s, int a, int m, int q, int r) {
  int k = s / q;
  s = a * (s - k * q) - k * r;
  if (s < 0) s += m;
  return s;
}

}  // namespace

int Random::bits_num = 0;
unsigned Random::bits_data = 0;

int Random::time_seed() { return static_cast<int>(std::time(nullptr)); }

void Random::reset(int seed) {
  if (seed == -1) seed = time_seed();
  // Negation wraps for the most negative int, which stays negative; the first steps of the
  // generators bring such a state into range.
  if (seed < 0) seed = static_cast<int>(0u - static_cast<unsigned>(seed));
  if (seed == 0) seed = 1;
  state1 = state2 = seed;
  for (int j = kTable + 7; j >= 0; --j) {
    state1 = lcg_step(state1, kA1, kM1, kQ1, kR1);
    if (j < kTable) table[j] = state1;
  }
  prev = table[0];
}

unsigned Random::bits() {
  state1 = lcg_step(state1, kA1, kM1, kQ1, kR1);
  state2 = lcg_step(state2, kA2, kM2, kQ2, kR2);
  int j = prev / kDiv;
  prev = table[j] - state2;
  table[j] = state1;
  if (prev < 1) prev += kM1 - 1;
  // Mix the high half with the low half so that all 32 bits of the word vary.
  unsigned y = static_cast<unsigned>(prev);
  return y ^ (y << 16);
}

unsigned Random::bits(int n) {
  if (n < 0 || n > 32) FATAL("Random::bits: cannot hand out " << n << " bits at once");
  if (bits_num < n) {
    bits_data = bits();
    bits_num = 32;
  }
  unsigned result;
  if (n == 32) {
    result = bits_data;
    bits_data = 0;
  } else {
    result = bits_data & ((1u << n) - 1u);
    bits_data >>= n;
  }
  bits_num -= n;
  return result;
}

unsigned Random::boolean() {
  if (bits_num == 0) {
    bits_data = bits();
    bits_num = 32;
  }
  unsigned result = bits_data & 1u;
  bits_data >>= 1;
  --bits_num;
  return result;
}

float rand_uniform() { return static_cast<float>(static_cast<double>(Random::bits()) / 4294967295.0); }

int rand_index(int count) {
  if (count <= 0) FATAL("rand_index: no index to draw from a count of " << count);
  int i = static_cast<int>(static_cast<double>(rand_uniform()) * count);
  return i < count ? i : count - 1;
}

// ---- urn ----

UniformUrn::UniformUrn(int max_id, Mode mode) : mode(mode), max_id(max_id) {
  if (max_id < 0) FATAL("UniformUrn with negative max_id " << max_id);
  if (mode != VectorMode && mode != SetMode) {
    if (mode != AutoMode) FATAL("UniformUrn: unknown mode " << static_cast<int>(mode));
    this->mode = max_id <= 10000 ? VectorMode : SetMode;
  }
  if (this->mode == VectorMode) ids.resize(max_id);
  restart();
}

void UniformUrn::restart() {
  if (mode == VectorMode) {
    ids.resize(max_id);
    for (int i = 0; i < max_id; ++i) ids[i] = i;
  } else {
    drawn.clear();
    drawn_count = 0;
  }
}

int UniformUrn::sample() {
  if (mode == VectorMode) {
    // Take a uniform slot of the ids left and fill it with the last one.
    int n = static_cast<int>(ids.size());
    if (n == 0) return -1;
    int i = rand_index(n);
    int id = ids[i];
    ids[i] = ids[n - 1];
    ids.pop_back();
    return id;
  }
  // Set mode: rejection of ids already drawn; bounded at half the ids so that the expected
  // number of tries stays below 2.
  if (drawn_count >= max_id / 2)
    FATAL("Shouldn't use UnifromUrn with max_id " << max_id << " for more then " << drawn_count
          << " samples without restarting or without forcing "
          << " construction to work in VectorMode!");
  int id;
  do id = rand_index(max_id);
  while (drawn.count(id) != 0);
  drawn.insert(id);
  ++drawn_count;
  return id;
}
