// Event dispatchers (see dispatch.h) and their two instances.
//
// invoke copies each functor before calling it and re-reads the slot table by index after every
// call, so a callback that unsubscribes (its own or a later slot) or subscribes elsewhere never
// leaves the loop holding a dangling reference; a later slot emptied during the loop is skipped.
#include "util/dispatch.h"

#include <algorithm>
#include <iostream>

#include "base/error.h"

event_dispatch::event_dispatch(int n) {
  if (n < 0) FATAL("event_dispatch built with " << n << " events");
  responses.resize(n);
  std::cerr << "in dispatch construction" << std::endl;
}

event_dispatch::~event_dispatch() = default;

int event_dispatch::subscribe(int e, CBFunctor1<int> callback) {
  if (e < 0) FATAL("subscribe to negative event " << e);
  const size_t n = responses.size();
  if (static_cast<size_t>(e) >= n) {
    // Grow by a quarter at least, so that rising event ids do not regrow the table each time.
    const size_t grown = static_cast<size_t>(static_cast<long double>(n) * 1.25L) + 1;
    responses.resize(std::max(static_cast<size_t>(e) + 1, grown));
  }
  std::vector<CBFunctor1<int>>& slots = responses[e];
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = callback;
      return static_cast<int>(i);
    }
  }
  slots.push_back(callback);
  return static_cast<int>(slots.size() - 1);
}

void event_dispatch::unsubscribe(int e, int handle) {
  if (e < 0 || e >= events_num() || handle < 0 ||
      handle >= static_cast<int>(responses[e].size())) {
    FATAL("unsubscribe of event " << e << " handle " << handle << " that was never subscribed");
  }
  responses[e][handle] = CBFunctor1<int>();
}

void event_dispatch::invoke(int e) {
  if (e < 0 || e >= events_num()) return;
  for (size_t i = 0; i < responses[e].size(); ++i) {
    const CBFunctor1<int> callback = responses[e][i];
    if (callback) callback(e);
  }
}

template <class E, class P1, class P2>
EventDispatch2Param<E, P1, P2>::EventDispatch2Param(int n) {
  if (n < 0) FATAL("EventDispatch2Param built with " << n << " keys");
  responses.resize(n);
  std::cerr << "in dispatch construction" << std::endl;
}

template <class E, class P1, class P2>
int EventDispatch2Param<E, P1, P2>::subscribe(int k, int id, Response callback) {
  if (k < 0) FATAL("subscribe to negative key " << k);
  if (k >= keys_num()) responses.resize(static_cast<size_t>(k) + 1);
  std::vector<std::pair<int, Response>>& slots = responses[k];
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].second) {
      slots[i] = {id, callback};
      return static_cast<int>(i);
    }
  }
  slots.emplace_back(id, callback);
  return static_cast<int>(slots.size() - 1);
}

template <class E, class P1, class P2>
void EventDispatch2Param<E, P1, P2>::unsubscribe(int k, int handle) {
  if (k < 0 || k >= keys_num() || handle < 0 || handle >= static_cast<int>(responses[k].size())) {
    FATAL("unsubscribe of key " << k << " handle " << handle << " that was never subscribed");
  }
  responses[k][handle] = {0, Response()};
}

template <class E, class P1, class P2>
void EventDispatch2Param<E, P1, P2>::invoke(int k, P1 p1, P2 p2) {
  if (k < 0 || k >= keys_num()) return;
  for (size_t i = 0; i < responses[k].size(); ++i) {
    const std::pair<int, Response> slot = responses[k][i];
    if (slot.second) slot.second(slot.first, p1, p2);
  }
}

template class EventDispatch2Param<int, int, int>;
template class EventDispatch2Param<int, float, float>;
