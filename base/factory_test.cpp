// Name-table factories: lookup, first-occurrence indices, base chains and making objects by name.
#include "base/factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Fields the tests read back to see which creator ran and which arguments reached it; size takes
// the first argument, tag the second, and tag stays 0 under one-argument creators.
struct Shape {
  virtual ~Shape() = default;
  virtual std::string what() const = 0;
  int size = 0;
  int tag = 0;
};
struct Square : Shape {
  explicit Square(int s) { size = s; }
  Square(int s, int t) { size = s, tag = t; }
  std::string what() const override { return "square"; }
};
struct Circle : Shape {
  explicit Circle(int s) { size = s; }
  Circle(int s, int t) { size = s, tag = t; }
  std::string what() const override { return "circle"; }
};
// Dot has only a one-argument constructor, so it can serve in Factory1 tables but not through
// Factory2Make.
struct Dot : Shape {
  explicit Dot(int s) { size = s; }
  std::string what() const override { return "dot"; }
};

using Make1 = Shape* (*)(int);
// Creator pointers of the type Factory1<Shape, int> casts its creator table to; they are reused so
// that a table's name need not match the class its creator builds.
constexpr Make1 square1 = &Factory1Make<Shape, Square, int>::func;
constexpr Make1 circle1 = &Factory1Make<Shape, Circle, int>::func;
constexpr Make1 dot1 = &Factory1Make<Shape, Dot, int>::func;

// Base chain: own names 0..1, base names 2..4; the own "dot" hides the base's.
const char* const base_names[] = {"square", "circle", "dot", nullptr};
const Make1 base_makers[] = {square1, circle1, dot1};
const char* const own_names[] = {"ring", "dot", nullptr};
// Position 0 ("ring") builds a circle and position 1 ("dot") a square, so a made object's kind
// shows whether the own table or the base table served the name.
const Make1 own_makers[] = {circle1, square1};

const Factory1<Shape, int>& base_gen() {
  static Factory1<Shape, int> gen(base_names, base_makers, 3, nullptr);
  return gen;
}
// The base is reached through its accessor, so both statics exist before the chained factory
// stores a pointer to the base.
const Factory1<Shape, int>& chained_gen() {
  static Factory1<Shape, int> gen(own_names, own_makers, 2, &base_gen());
  return gen;
}

TEST(LookupTest, TerminatedAndCountedTables) {
  const char* const table[] = {"mrna", "gene", "mrna", nullptr};
  EXPECT_EQ(lookup("gene", table, -1, true), 1);
  EXPECT_EQ(lookup("mrna", table, -1, true), 0);
  EXPECT_EQ(lookup("mRNA", table, -1, false), -1);  // exact, case-sensitive
  // A count of 1 searches only "mrna" at position 0, so "gene" is absent and the count 1 comes
  // back.
  EXPECT_EQ(lookup("gene", table, 1, false), 1);     // counted: returns n when absent
  EXPECT_EQ(lookup("mrna", table, 0, false), 0);     // n = 0 searches nothing
  const char* const empty[] = {nullptr};
  EXPECT_EQ(lookup("x", empty, -1, false), -1);
}

TEST(FactoryTest, RepeatedNamesTakeTheFirstIndex) {
  const char* const names[] = {"mrna", "gene", "mrna", "mrna", "tf", "mrna", "mrna", nullptr};
  const Make1 makers[] = {square1, square1, square1, square1, square1, square1, square1};
  Factory1<Shape, int> f(names, makers, 7, nullptr);
  EXPECT_EQ(f.size(), 7);
  EXPECT_EQ(f.product("mrna", true), 0);
  for (int i = 0; i < 7; ++i) {
    // Every "mrna" after index 0 is hidden by index 0: indices 2, 3, 5 and 6 are obsolete, while
    // "gene" at 1 and "tf" at 4 are not.
    EXPECT_EQ(f.obsolete(i), std::string(f.name(i)) == "mrna" && i != 0) << i;
    // The first index of a name is a fixed point: looking up the name stored there gives that same
    // index again.
    EXPECT_EQ(f.product(f.name(f.product(f.name(i), true)), true), f.product(f.name(i), true));
  }
  EXPECT_EQ(f.product("mRNA", false), -1);
}

TEST(FactoryTest, ChainNumbersTheBaseAfterItsOwnNames) {
  const Factory1<Shape, int>& f = chained_gen();
  EXPECT_EQ(f.size(), 5);
  const char* expected[] = {"ring", "dot", "square", "circle", "dot"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(f.name(i), expected[i]);
  EXPECT_EQ(f.product("square", true), 2);
  EXPECT_EQ(f.product("circle", true), 3);
  EXPECT_EQ(f.product("dot", true), 1);  // own table before the base
  // Index 4 holds the base's "dot", but product("dot") stops at own index 1, so 1 ≠ 4 marks it
  // obsolete.
  EXPECT_TRUE(f.obsolete(4));
  EXPECT_FALSE(f.obsolete(1));
  EXPECT_EQ(f.product("hexagon", false), -1);

  // The base's second name calls the base's creator at position 1.
  std::unique_ptr<Shape> c(f.make("circle", 4));
  EXPECT_EQ(c->what(), "circle");
  EXPECT_EQ(c->size, 4);
  std::unique_ptr<Shape> own(f.make("dot", 2));  // own creator: a square
  EXPECT_EQ(own->what(), "square");
  std::unique_ptr<Shape> ring(f.make("ring", 1));
  EXPECT_EQ(ring->what(), "circle");
}

TEST(FactoryTest, TwoArgumentMaker) {
  using Make2 = Shape* (*)(int, int);
  const char* const names[] = {"square", "circle", nullptr};
  const Make2 makers[] = {&Factory2Make<Shape, Square, int, int>::func,
                          &Factory2Make<Shape, Circle, int, int>::func};
  Factory2<Shape, int, int> f(names, makers, 2, nullptr);
  std::unique_ptr<Shape> c(f.make("circle", 3, 7));
  EXPECT_EQ(c->what(), "circle");
  EXPECT_EQ(c->size, 3);
  EXPECT_EQ(c->tag, 7);
}

TEST(FactoryDeathTest, UnknownNamesAndBadIndices) {
  const char* const table[] = {"a", nullptr};
  EXPECT_DEATH(lookup("b", table, -1, true), "^factory\\(46\\): Didn't Find entry for b\n$");
  EXPECT_DEATH(base_gen().make("mRNA", 1), "^factory\\(46\\): Didn't Find entry for mRNA\n$");
  // Reported once, by the deepest factory of the chain.
  EXPECT_DEATH(chained_gen().product("hexagon", true),
               "^factory\\(46\\): Didn't Find entry for hexagon\n$");
  EXPECT_DEATH(chained_gen().name(5), "factory index 5 outside 0..4");
  EXPECT_DEATH(chained_gen().name(-1), "factory index -1 outside 0..4");
  const Make1 makers[] = {square1, square1};
  // The count of 2 runs past the null entry at position 1, and the constructor stops on it.
  EXPECT_DEATH((Factory1<Shape, int>(table, makers, 2, nullptr)),
               "name table ends at 1, before its count 2");
}

// A factory of no names of its own is allowed: it numbers and makes exactly as its base.
TEST(FactoryTest, NoOwnNamesLeavesTheBaseNumbering) {
  const char* const none[] = {nullptr};
  // With count 0 the null creator table is never read: locate passes every index straight to the
  // base, where index 0 is 0 and "circle" is 1 + 0.
  Factory1<Shape, int> f(none, nullptr, 0, &base_gen());
  EXPECT_EQ(f.size(), 3);
  EXPECT_EQ(f.product("circle", true), 1);
  EXPECT_STREQ(f.name(0), "square");
  std::unique_ptr<Shape> c(f.make("circle", 4));
  EXPECT_EQ(c->what(), "circle");
}

}  // namespace
