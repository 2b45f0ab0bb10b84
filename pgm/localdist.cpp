// Local distribution base and set (see localdist.h).
#include "pgm/localdist.h"

template <class T>
LocalDist<T>::LocalDist(BNet<int>& net, BNState<int>& state, int rvid)
    : m_net(net), m_state(state), m_rvid(rvid), m_out_card(net.get_rvar_card(rvid)) {}

template <class T>
LocalDist<T>::~LocalDist() = default;

template <class T>
void LocalDist<T>::write(std::ostream&) {}

template <class T>
LocalDistSet<T>::~LocalDistSet() {
  // Deleting a null pointer does nothing, so null entries may be held; every other pointer is
  // owned and freed here.
  for (LocalDist<T>* ld : m_lds) delete ld;
}

template <class T>
int LocalDistSet<T>::add_ld(LocalDist<T>* ld) {
  m_lds.push_back(ld);
  // The new member is last, so its index is the size minus one: the first add returns 0.
  return static_cast<int>(m_lds.size()) - 1;
}

template class LocalDist<int>;
template class LocalDistSet<int>;
template class LocalDistSet<float>;
