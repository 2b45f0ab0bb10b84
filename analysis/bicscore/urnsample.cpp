// Restorable draw sequences for the assessments.
#include "analysis/bicscore/urnsample.h"

FreshUrnSampler::FreshUrnSampler(int n)
    : m_n(n), m_vector_mode(n <= 10000), m_left(n),
      m_set_urn(n > 10000 ? n : 0, n > 10000 ? UniformUrn::SetMode : UniformUrn::VectorMode) {
  if (m_vector_mode) {
    m_ids.resize(n);
    for (int i = 0; i < n; ++i) m_ids[i] = i;
  }
}

void FreshUrnSampler::start() {
  if (!m_vector_mode) {
    m_set_urn.restart();
    return;
  }
  // Undo the swaps newest first: slot i got the last id, the last slot was popped.
  for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
    m_ids[m_left] = m_ids[it->first];
    m_ids[it->first] = it->second;
    ++m_left;
  }
  m_undo.clear();
}

int FreshUrnSampler::sample() {
  if (!m_vector_mode) return m_set_urn.sample();
  if (m_left == 0) return -1;
  const int i = rand_index(m_left);
  const int id = m_ids[i];
  m_undo.emplace_back(i, id);
  m_ids[i] = m_ids[m_left - 1];
  --m_left;
  return id;
}
