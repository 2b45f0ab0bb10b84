// Seeding of hitscan's random generator (see rand_state.h).
#include "hitscan/rand_state.h"

void seedRand(RandState* s, unsigned seed) {
  if (seed == 0) seed = 1;
  // r[i] = 16807 r[i-1] mod (2^31 - 1) by Schrage's method: 2^31 - 1 = 16807 * 127773 + 2836. The
  // first word is the seed as a signed 32-bit value, so seeds above 2^31 - 1 start negative and
  // follow the same arithmetic as the library's.
  int32_t word = static_cast<int32_t>(seed);
  s->m_r[0] = static_cast<uint32_t>(word);
  for (int i = 1; i < 31; ++i) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    s->m_r[i] = static_cast<uint32_t>(word);
  }
  // r[31..33] = r[0..2] are the slots 0..2 themselves: the first new value, r[34] = r[3] + r[31],
  // replaces slot 3 and reads slot 0.
  s->m_front = 3;
  s->m_rear = 0;
  for (int i = 0; i < 310; ++i) nextRand(s);
}

void getRandHistory(const RandState* s, uint32_t* x) {
  for (int k = 0; k < 31; ++k) x[k] = s->m_r[(s->m_front + k) % 31];
}

void setRandHistory(RandState* s, const uint32_t* x) {
  for (int k = 0; k < 31; ++k) s->m_r[k] = x[k];
  s->m_front = 0;   // r[i-31]
  s->m_rear = 28;   // r[i-3]
}
