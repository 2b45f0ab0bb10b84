// Bayesian network and states.
//
// BNet<T> is a variable network that also refers to one local distribution per variable and to
// the state those distributions read. BNState<T> is a joint assignment, one value per variable;
// BNStateDispatch<T> is a state that reports every change of a value, before storing it, to the
// subscribers of that variable (table distributions keep their cell index current that way, and so
// do the promoter-base distributions of the regulatory phylogeny). Instances: int and float.
#pragma once

#include <ostream>
#include <vector>

#include "pgm/net.h"
#include "util/dispatch.h"

template <class T>
class LocalDist;
template <class T>
class BNState;

template <class T>
class BNet : public Net {
 public:
  BNet();

  // Net::add_rand_var, plus an empty distribution slot for the new variable.
  int add_rand_var(int vid, int card) override;

  BNState<T>& get_state() { return *m_state_ref; }
  const BNState<T>& get_state() const { return *m_state_ref; }
  // Registers the state the distributions read (not owned; replaces an earlier one).
  void set_state_ref(BNState<T>& state) { m_state_ref = &state; }
  bool has_state_ref() const { return m_state_ref != nullptr; }

  // The distribution of rvid (not owned), null where none was set. No range test.
  LocalDist<T>* get_ldist(int rvid) { return m_ldists[rvid]; }
  const LocalDist<T>* get_ldist(int rvid) const { return m_ldists[rvid]; }
  // Stores the distribution of rvid, replacing an earlier one without deleting it. An rvid that is
  // not a variable is fatal.
  void set_ldist(int rvid, LocalDist<T>* ld);

 protected:
  BNState<T>* m_state_ref;
  std::vector<LocalDist<T>*> m_ldists;
};

// One value per dense id. Setters and readers test no range: inner inference loops call them.
// The fields are public: distributions read the values directly.
template <class T>
class BNState {
 public:
  // Refers to net and holds one zero per variable.
  explicit BNState(BNet<T>& net);
  // Not virtual: a state is destroyed through its own type.
  ~BNState() = default;
  BNState(const BNState&) = default;

  // Brings the values to the network's current variable count: new ones 0, the others kept.
  void reset();
  void reset_all(T value);

  T operator[](int rvid) const { return m_values[rvid]; }
  T get_rv_state(int rvid) const { return m_values[rvid]; }
  virtual void set_rv_state(int rvid, T value) { m_values[rvid] = value; }

  // "i : value" a line, for every variable.
  void print(std::ostream& out) const;

  // Lexicographic order of the values (states of one network), for maps of distinct states.
  bool operator<(const BNState& other) const;

  const BNet<T>& m_net;
  std::vector<T> m_values;
};

// A state that publishes each change of a value: subscribers of variable rvid (event key rvid)
// receive (their id, old value, new value) while the state still holds the old value.
template <class T>
class BNStateDispatch : public BNState<T> {
 public:
  // Writes the dispatcher's construction trace on standard error.
  explicit BNStateDispatch(BNet<T>& net);
  ~BNStateDispatch() = default;

  EventDispatch2Param<int, T, T>& get_dispatch() { return m_change_dispatch; }
  const EventDispatch2Param<int, T, T>& get_dispatch() const { return m_change_dispatch; }

  // Unchanged value: nothing. Otherwise every subscriber of rvid in slot order, then the store.
  void set_rv_state(int rvid, T value) override;

 protected:
  EventDispatch2Param<int, T, T> m_change_dispatch;
};

extern template class BNet<int>;
extern template class BNet<float>;
extern template class BNState<int>;
extern template class BNState<float>;
extern template class BNStateDispatch<int>;
extern template class BNStateDispatch<float>;
