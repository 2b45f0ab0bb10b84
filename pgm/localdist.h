// Local distributions and their owning set.
//
// A local distribution gives, for one variable of a network, the log probability of its current
// value given its parents' current values, all read from a state. LocalDist is the abstract base
// of every distribution of the toolkit (tables, soft-logic nodes, and the regulation, promoter-base
// and sensor distributions of the regulatory phylogeny). A network refers to one distribution per
// variable; a LocalDistSet owns them and must be destroyed before the network and the state.
#pragma once

#include <ostream>
#include <vector>

#include "pgm/bnet.h"

template <class T>
class LocalDist {
 public:
  // Stores the three arguments and takes the variable's cardinality from the network. The network
  // and the state must outlive the distribution.
  LocalDist(BNet<int>& net, BNState<int>& state, int rvid);
  virtual ~LocalDist();

  // Recomputes what depends on the network's structure (parents, cardinalities).
  virtual void reinit() = 0;
  // Natural log probability of the variable's value in m_state given its parents' values there.
  virtual float logp() = 0;
  // Writes the distribution's parameters; the base writes nothing.
  virtual void write(std::ostream& out);

  // Public: the classes that assemble distributions member by member read and set them.
  const BNet<int>& m_net;
  const BNState<int>& m_state;
  int m_rvid;
  int m_out_card;
};

// Owns its members, in the order added; destroys every non-null one with itself.
template <class T>
class LocalDistSet {
 public:
  LocalDistSet() = default;
  ~LocalDistSet();
  LocalDistSet(const LocalDistSet&) = delete;
  LocalDistSet& operator=(const LocalDistSet&) = delete;

  // Takes ownership of ld; returns its index.
  int add_ld(LocalDist<T>* ld);
  LocalDist<T>* get_ld(int i) { return m_lds[i]; }
  int size() const { return static_cast<int>(m_lds.size()); }

 private:
  std::vector<LocalDist<T>*> m_lds;
};

extern template class LocalDist<int>;
extern template class LocalDistSet<int>;
extern template class LocalDistSet<float>;
