// Event dispatchers: table growth, slot reuse, invocation order and argument passing.
#include "util/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Appends (number, event id) to a log shared with other listeners, so a test can check call order
// across slots.
struct Listener {
  std::vector<std::pair<int, int>>* log;  // (listener number, event id)
  int number;
  void on(int e) { log->emplace_back(number, e); }
};

// The functor stores l's address, so l must outlive every dispatcher that holds the functor.
CBFunctor1<int> bind(Listener& l) { return makeFunctor((CBFunctor1<int>*)0, l, &Listener::on); }

// The constructor writes a line to standard error; capturing it keeps test output quiet and checks
// the exact text.
event_dispatch quiet_dispatch(int n) {
  testing::internal::CaptureStderr();
  event_dispatch d(n);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "in dispatch construction\n");
  return d;
}

TEST(EventDispatchTest, TableGrowsToCoverTheEvent) {
  struct Case {
    int n, e, events;
  } cases[] = {{0, 0, 1}, {0, 3, 4}, {4, 4, 6}, {10, 10, 13}, {8, 20, 21}, {5, 2, 5}};
  std::vector<std::pair<int, int>> log;
  Listener l{&log, 0};
  for (const Case& c : cases) {
    event_dispatch d = quiet_dispatch(c.n);
    d.subscribe(c.e, bind(l));
    EXPECT_EQ(d.events_num(), c.events) << c.n << " " << c.e;
  }
}

TEST(EventDispatchTest, HandlesAreSlotsAndFreedSlotsAreReused) {
  std::vector<std::pair<int, int>> log;
  Listener l0{&log, 0}, l1{&log, 1}, l2{&log, 2}, l3{&log, 3};
  event_dispatch d = quiet_dispatch(2);
  EXPECT_EQ(d.subscribe(1, bind(l0)), 0);
  EXPECT_EQ(d.subscribe(1, bind(l1)), 1);
  EXPECT_EQ(d.subscribe(1, bind(l2)), 2);
  // Handles count slots within one event, so event 0's first slot is 0 again.
  EXPECT_EQ(d.subscribe(0, bind(l3)), 0);
  d.unsubscribe(1, 1);
  d.invoke(1);
  EXPECT_THAT(log, testing::ElementsAre(std::pair(0, 1), std::pair(2, 1)));
  log.clear();
  // Slot 1, emptied above, is the first empty slot, so l3 takes it and now runs between l0 and l2.
  EXPECT_EQ(d.subscribe(1, bind(l3)), 1);
  d.invoke(1);
  d.invoke(0);
  d.invoke(2);   // beyond the table
  d.invoke(-1);  // negative
  EXPECT_THAT(log, testing::ElementsAre(std::pair(0, 1), std::pair(3, 1), std::pair(2, 1),
                                        std::pair(3, 0)));
}

// A listener that, when called, unsubscribes a later slot of the same event and subscribes to a
// new event far beyond the table (which regrows it).
struct Meddler {
  event_dispatch* d;
  Listener* extra;
  int later_handle;
  // Runs from slot 0 of event 0. Emptying slot 1 before the loop reaches it makes invoke skip it.
  // Subscribing to 100 regrows the outer table from 1 to max(101, 2) = 101 events while invoke is
  // looping, which invoke tolerates because it copies each functor and re-reads the table by
  // index.
  void on(int e) {
    d->unsubscribe(e, later_handle);
    d->subscribe(100, bind(*extra));
  }
};

TEST(EventDispatchTest, ChangesMadeDuringInvokeTakeEffectAtOnce) {
  std::vector<std::pair<int, int>> log;
  Listener l{&log, 1}, extra{&log, 9};
  event_dispatch d = quiet_dispatch(1);
  Meddler m{&d, &extra, 1};
  d.subscribe(0, makeFunctor((CBFunctor1<int>*)0, m, &Meddler::on));
  d.subscribe(0, bind(l));
  d.invoke(0);
  EXPECT_TRUE(log.empty());  // slot 1 was emptied before its turn
  // Event 100 now exists, and extra's slot fires with that id.
  d.invoke(100);
  EXPECT_THAT(log, testing::ElementsAre(std::pair(9, 100)));
}

struct Cell {
  std::vector<std::string> seen;
  void changed(int id, int old_value, int new_value) {
    seen.push_back(std::to_string(id) + ":" + std::to_string(old_value) + ">" +
                   std::to_string(new_value));
  }
  // For from 1.0 and to 4.0 with id 4 this records "4:3", the id and then the truncated
  // difference.
  void moved(int id, float from, float to) {
    seen.push_back(std::to_string(id) + ":" + std::to_string(static_cast<int>(to - from)));
  }
};

TEST(EventDispatch2ParamTest, SubscriberIdsTellSubscriptionsApart) {
  testing::internal::CaptureStderr();
  EventDispatch2Param<int, int, int> d(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "in dispatch construction\n");
  Cell c;
  auto f = makeFunctor((CBFunctor3<int, int, int>*)0, c, &Cell::changed);
  // The same functor is subscribed under ids 7, 9 and 11; only the id passed as first argument
  // tells the three calls apart.
  EXPECT_EQ(d.subscribe(3, 7, f), 0);
  EXPECT_EQ(d.keys_num(), 4);  // exactly k + 1
  EXPECT_EQ(d.subscribe(3, 9, f), 1);
  EXPECT_EQ(d.subscribe(3, 11, f), 2);
  d.unsubscribe(3, 0);
  // Slot 0 (id 7) is empty, so only ids 9 and 11 see (1, 2); keys 4 and -2 lie outside the 4-key
  // table and do nothing.
  d.invoke(3, 1, 2);
  d.invoke(4, 1, 2);
  d.invoke(-2, 1, 2);
  EXPECT_EQ(c.seen, (std::vector<std::string>{"9:1>2", "11:1>2"}));
  EXPECT_EQ(d.subscribe(3, 5, f), 0);  // the emptied slot is reused
  c.seen.clear();
  d.invoke(3, 0, 1);
  // Slot order, not subscription order, decides: id 5 sits in the reused slot 0, so it runs first.
  EXPECT_EQ(c.seen, (std::vector<std::string>{"5:0>1", "9:0>1", "11:0>1"}));
}

TEST(EventDispatch2ParamTest, FloatInstance) {
  testing::internal::CaptureStderr();
  EventDispatch2Param<int, float, float> d(2);
  // Discards the constructor's announcement without checking it.
  testing::internal::GetCapturedStderr();
  Cell c;
  d.subscribe(1, 4, makeFunctor((CBFunctor3<int, float, float>*)0, c, &Cell::moved));
  d.invoke(1, 1.0f, 4.0f);
  EXPECT_EQ(c.seen, std::vector<std::string>{"4:3"});
}

TEST(DispatchDeathTest, InvalidSubscriptionsAreRejected) {
  testing::internal::CaptureStderr();
  event_dispatch d(2);
  EventDispatch2Param<int, int, int> d2(2);
  testing::internal::GetCapturedStderr();
  std::vector<std::pair<int, int>> log;
  Listener l{&log, 0};
  // EXPECT_DEATH runs each statement in a child process, so a fatal call leaves d and d2 unchanged
  // for the next check.
  EXPECT_DEATH(d.subscribe(-1, bind(l)), "subscribe to negative event -1");
  // Event 0 exists but has no slots, so handle 0 is past its size of 0.
  EXPECT_DEATH(d.unsubscribe(0, 0), "unsubscribe of event 0 handle 0 that was never subscribed");
  EXPECT_DEATH(d.unsubscribe(5, 0), "unsubscribe of event 5 handle 0");
  EXPECT_DEATH(d2.subscribe(-3, 0, CBFunctor3<int, int, int>()), "subscribe to negative key -3");
  // Key 1 exists in the 2-key table but holds no slots.
  EXPECT_DEATH(d2.unsubscribe(1, 2), "unsubscribe of key 1 handle 2");
  EXPECT_DEATH(d.unsubscribe(2, 0), "unsubscribe of event 2 handle 0");  // one past the events
  EXPECT_DEATH(d2.unsubscribe(2, 0), "unsubscribe of key 2 handle 0");
}

}  // namespace
