// Callback functors: emptiness, member and plain-function bindings, copies and virtual dispatch.
#include "util/callback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
  std::string name;
  std::vector<std::string> calls;
  void one(int x) { calls.push_back(name + ":" + std::to_string(x)); }
  void three(int a, int b, int c) {
    calls.push_back(name + ":" + std::to_string(a) + std::to_string(b) + std::to_string(c));
  }
  void none() { calls.push_back(name); }
  // Bound to a CBFunctor3<int, float, float>, the int, float and float convert to long, double and
  // float, and the thunk drops the int result. For (1, 2.5f, 0.5f): 2.5 + 0.5 = 3, so the entry is
  // "4".
  int widened(long a, double b, float c) {  // parameters that accept the functor's arguments
    calls.push_back(std::to_string(a + static_cast<long>(b + c)));
    return 0;
  }
};

struct Observer {
  virtual ~Observer() = default;
  // The base records x and the override records 2 * x, so the result shows which one a functor
  // built from &Observer::on reached.
  virtual void on(int x) { seen.push_back(x); }
  std::vector<int> seen;
};
// A functor built from &Observer::on on a Doubling records 10 for 5 only if the call dispatches
// virtually through the object.
struct Doubling : Observer {
  void on(int x) override { seen.push_back(2 * x); }
};

// Shared by the plain-function tests; PlainFunctions clears it first because it is global.
std::vector<int> plain_log;
void plain(int x) { plain_log.push_back(x); }
// For (1, 2.0f, 3.0f) this records 1 + 6 = 7.
void plain3(int a, float b, float c) { plain_log.push_back(a + static_cast<int>(b * c)); }

TEST(FunctorTest, EmptyUntilBound) {
  CBFunctor1<int> empty;
  EXPECT_FALSE(empty);
  // The nullptr argument selects the DummyInit* constructor, which also leaves the functor empty.
  CBFunctor3<int, int, int> empty3(nullptr);
  EXPECT_FALSE(empty3);
  Recorder r;
  using Bound = CBMemberTranslator1<int, Recorder, void (Recorder::*)(int)>;
  EXPECT_TRUE(Bound(r, &Recorder::one));
  // A plain function is stored in func, which shares storage with memFunc, so its first word makes
  // the functor true even though callee stays null.
  EXPECT_TRUE(makeFunctor((CBFunctor1<int>*)0, plain));
}

TEST(FunctorTest, MemberBindingCallsThatObjectAndCopiesShareIt) {
  Recorder a{"a", {}}, b{"b", {}};
  CBFunctor1<int> fa = CBMemberTranslator1<int, Recorder, void (Recorder::*)(int)>(a, &Recorder::one);
  CBFunctor1<int> fb = makeFunctor((CBFunctor1<int>*)0, b, &Recorder::one);
  // The copy keeps the same callee pointer and member bytes, so copy(3) reaches a and no other
  // object.
  CBFunctor1<int> copy = fa;
  fa(1);
  fb(2);
  copy(3);
  CBFunctor1<int> assigned;
  assigned = fb;
  assigned(4);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"a:1", "a:3"}));
  EXPECT_EQ(b.calls, (std::vector<std::string>{"b:2", "b:4"}));
}

TEST(FunctorTest, ThreeArgumentsNoArgumentAndConvertibleParameters) {
  Recorder r{"r", {}};
  CBFunctor3<int, int, int> f = makeFunctor((CBFunctor3<int, int, int>*)0, r, &Recorder::three);
  f(1, 2, 3);
  CBFunctor0 g = makeFunctor((CBFunctor0*)0, r, &Recorder::none);
  g();
  CBFunctor3<int, float, float> h =
      makeFunctor((CBFunctor3<int, float, float>*)0, r, &Recorder::widened);
  h(1, 2.5f, 0.5f);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"r:123", "r", "4"}));
}

TEST(FunctorTest, VirtualMemberDispatchesThroughTheObject) {
  Doubling d;
  Observer& base = d;
  CBFunctor1<int> f = makeFunctor((CBFunctor1<int>*)0, base, &Observer::on);
  f(5);
  EXPECT_EQ(d.seen, std::vector<int>{10});
}

TEST(FunctorTest, PlainFunctions) {
  plain_log.clear();
  CBFunctor1<int> f = makeFunctor((CBFunctor1<int>*)0, plain);
  CBFunctor3<int, float, float> g = makeFunctor((CBFunctor3<int, float, float>*)0, plain3);
  f(7);
  g(1, 2.0f, 3.0f);
  EXPECT_EQ(plain_log, (std::vector<int>{7, 7}));
}

TEST(FunctorDeathTest, OversizedMemberPointerIsRejected) {
  char bytes[64] = {};
  int object = 0;
  // A non-null callee makes the constructor check size; 64 bytes is past kMemFuncSize, twice a
  // pointer's size, so FATAL ends the process with this message.
  EXPECT_DEATH(CBFunctorBase(&object, bytes, sizeof bytes), "member pointer of 64 bytes exceeds");
}

}  // namespace
