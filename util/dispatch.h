// Event dispatchers: per integer event id (or key), a list of subscribed callback functors that are
// all called, synchronously and in slot order, when the event is invoked.
//
// Dynamic biclusters, association-pattern searches and networks publish their changes through
// event_dispatch; table distributions report (variable, old value, new value) to their subscribers
// through EventDispatch2Param. A subscription handle is the slot index within its event; an
// unsubscribed slot stays in place, empty, and is reused by the next subscription to that event.
#pragma once

#include <utility>
#include <vector>

#include "util/callback.h"

class event_dispatch {
 public:
  // n events without slots. Announces itself on standard error.
  explicit event_dispatch(int n);
  ~event_dispatch();

  // Stores a copy of callback for event e (the table of events grows to cover e) and returns its
  // handle. A negative e is fatal.
  int subscribe(int e, CBFunctor1<int> callback);
  // Empties slot handle of event e; a pair that subscribe never returned is fatal.
  void unsubscribe(int e, int handle);
  // Calls every non-empty slot of event e with e; an event id outside the table does nothing.
  void invoke(int e);

  int events_num() const { return static_cast<int>(responses.size()); }

  std::vector<std::vector<CBFunctor1<int>>> responses;
};

template <class E, class P1, class P2>
class EventDispatch2Param {
 public:
  using Response = CBFunctor3<E, P1, P2>;

  // n keys without slots. Announces itself on standard error.
  explicit EventDispatch2Param(int n);

  // Stores (id, copy of callback) for key k (the table grows to k + 1 keys when needed) and returns
  // the slot's handle. A negative k is fatal.
  int subscribe(int k, int id, Response callback);
  // Empties slot handle of key k; a pair that subscribe never returned is fatal.
  void unsubscribe(int k, int handle);
  // Calls the functor of every non-empty slot of key k with (its subscriber id, p1, p2); a key
  // outside the table does nothing.
  void invoke(int k, P1 p1, P2 p2);

  int keys_num() const { return static_cast<int>(responses.size()); }

  std::vector<std::vector<std::pair<int, Response>>> responses;
};

extern template class EventDispatch2Param<int, int, int>;
extern template class EventDispatch2Param<int, float, float>;
