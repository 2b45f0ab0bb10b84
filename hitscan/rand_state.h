// hitscan's random generator: the additive-feedback generator of the system C library's
// rand()/srand() (the default 31-word state), reproduced exactly so that the empirical p-values
// of a run stay those of the system generator seeded with 34, without its lock and call.
//
// The generator: a seed s (0 taken as 1) gives r[0] = s and r[i] = 16807 * r[i-1] mod (2^31 - 1)
// for i = 1 .. 30 (Schrage's method in signed 32-bit arithmetic, as the library computes it);
// r[i] = r[i-31] for i = 31 .. 33; then r[i] = r[i-31] + r[i-3] modulo 2^32 for i >= 34. The
// first 310 of these are discarded, and the k-th value returned is r[343 + k] >> 1 (0 to 2^31 - 1).
//
// The state is a plain object that the draws take by pointer; nextRand is inline, and a loop that
// needs many values runs the recurrence itself on the state laid out in order (getRandHistory).
#pragma once

#include <cstdint>

struct RandState {
  uint32_t m_r[31];  // the last 31 values, r[i-31] at m_front's slot
  int m_front;       // slot of r[i-31], replaced by r[i]
  int m_rear;        // slot of r[i-3]
};

// srand(seed) of the system library.
void seedRand(RandState* s, unsigned seed);

// The state as a run of values, for loops that make many: x[0 .. 30] = r[i-31 .. i-1] in order.
// The next values then follow from x[31 + j] = x[j] + x[j + 28], rand() giving x[31 + j] >> 1; a
// loop that made m of them hands x[m .. m+30] back with setRandHistory.
void getRandHistory(const RandState* s, uint32_t* x);
void setRandHistory(RandState* s, const uint32_t* x);

// rand() of the system library: the next value, 0 to 2^31 - 1.
inline int nextRand(RandState* s) {
  const uint32_t v = s->m_r[s->m_front] + s->m_r[s->m_rear];
  s->m_r[s->m_front] = v;
  if (++s->m_front == 31) s->m_front = 0;
  if (++s->m_rear == 31) s->m_rear = 0;
  return static_cast<int>(v >> 1);
}
