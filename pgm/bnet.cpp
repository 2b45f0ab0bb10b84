// Bayesian network and states (see bnet.h), instantiated for int and float values.
#include "pgm/bnet.h"

#include <algorithm>
#include <type_traits>

#include "base/error.h"

template <class T>
BNet<T>::BNet() : m_state_ref(nullptr) {}

template <class T>
int BNet<T>::add_rand_var(int vid, int card) {
  // The returned dense id may lie past the slots: in the tests, vid 7 added after three variables
  // gets id 3. The slots then grow to cover that id with null entries, and they never shrink here.
  const int rvid = Net::add_rand_var(vid, card);
  if (static_cast<int>(m_ldists.size()) <= rvid) m_ldists.resize(rvid + 1, nullptr);
  return rvid;
}

template <class T>
void BNet<T>::set_ldist(int rvid, LocalDist<T>* ld) {
  // The unsigned casts turn a negative rvid into a huge value, so -1 fails the same bound test as
  // 3 on a three-variable net, and an empty net rejects even 0.
  if (static_cast<unsigned>(rvid) >= static_cast<unsigned>(this->get_num_rvars())) {
    FATAL_AT("../pgm/BNet", __LINE__,
             "Cannot set ldist for rvid " << rvid << " which is larger than the max id "
                                          << this->get_num_rvars());
  }
  m_ldists[rvid] = ld;
}

template <class T>
BNState<T>::BNState(BNet<T>& net) : m_net(net) {
  reset();
}

template <class T>
void BNState<T>::reset() {
  // resize keeps the existing values and appends zeros, so a state built before new variables were
  // added catches up without losing its assignment.
  m_values.resize(m_net.get_num_rvars(), T(0));
}

template <class T>
void BNState<T>::reset_all(T value) {
  // Fills only the current size and does not resize to the variable count.
  std::fill(m_values.begin(), m_values.end(), value);
}

template <class T>
void BNState<T>::print(std::ostream& out) const {
  for (size_t i = 0; i < m_values.size(); ++i) {
    out << i << " : ";
    if constexpr (std::is_same_v<T, float>) {
      out << static_cast<double>(m_values[i]);
    } else {
      out << m_values[i];
    }
    out << std::endl;
  }
}

template <class T>
bool BNState<T>::operator<(const BNState& other) const {
  return std::lexicographical_compare(m_values.begin(), m_values.end(), other.m_values.begin(),
                                      other.m_values.end());
}

template <class T>
BNStateDispatch<T>::BNStateDispatch(BNet<T>& net) : BNState<T>(net), m_change_dispatch(0) {}

template <class T>
void BNStateDispatch<T>::set_rv_state(int rvid, T value) {
  const T old = this->m_values[rvid];
  // Equality alone decides silence. For float, NaN never equals itself, so storing NaN over NaN
  // still dispatches.
  if (value == old) return;
  // Subscribers run first, so they still read the old value in the state.
  m_change_dispatch.invoke(rvid, old, value);
  // The store comes after invoke, so subscribers read the old value.
  this->m_values[rvid] = value;
}

template class BNet<int>;
template class BNet<float>;
template class BNState<int>;
template class BNState<float>;
template class BNStateDispatch<int>;
template class BNStateDispatch<float>;
