// Position tuples: appending and its size check, iterators, the text dump, the binary record's
// round trip and the fatal checks of a truncated or forged record.
#include "nucbox/phylomotif/postuples.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

namespace {

// Checks PosTuples: record_of serialises a set through write, and ints packs int32 values byte by
// byte to forge records. The tests cover appending and the text dump, the fatal size check of
// add_tuple, three records read back to back from one stream, and the fatal message for each
// truncated or forged record.
std::string record_of(const PosTuples& t) {
  std::ostringstream out;
  t.write(out);
  return out.str();
}

std::string ints(std::initializer_list<int32_t> v) {
  std::string s;
  // Four bytes each in host order, the same layout write produces, as the comparison with the
  // empty record shows.
  for (int32_t x : v) s.append(reinterpret_cast<const char*>(&x), 4);
  return s;
}

}  // namespace

TEST(PosTuplesTest, AddIterateAndDump) {
  PosTuples t(2);
  t.add_tuple({3, 7}, 0.5f);
  t.add_tuple({4, 9}, -1.25f);
  EXPECT_EQ(t.size(), 2);
  std::ostringstream out;
  t.print(out);
  EXPECT_EQ(out.str(), "Tuples, k = 2\n0.5\t3\t7\n-1.25\t4\t9\n");

  PosTupleIter it(t, 0), end(t, -1);
  EXPECT_EQ(it.pos(1), 7);
  ++it;
  EXPECT_FLOAT_EQ(it.prob(), -1.25f);
  ++it;
  EXPECT_TRUE(it == end);
  EXPECT_TRUE(PosTupleIter(t, -7) == end);

  // k = 0 gives stride 1: with no cells, begin equals end, and a tuple of zero positions is
  // accepted.
  PosTuples empty(0);
  EXPECT_TRUE(PosTupleIter(empty, 0) == PosTupleIter(empty, -1));
  empty.add_tuple({}, 2.0f);
  std::ostringstream e;
  empty.print(e);
  EXPECT_EQ(e.str(), "Tuples, k = 0\n2\n");
}

TEST(PosTuplesDeathTest, WrongTupleSizeIsFatal) {
  PosTuples t(3);
  EXPECT_DEATH(t.add_tuple({1, 2}, 0.0f), "PosTuples\\(37\\): Try to add tuple of wrong size, 2 3");
}

TEST(PosTuplesTest, RecordsRoundTripBackToBack) {
  PosTuples a(2);
  a.add_tuple({3, 7}, 0.5f);
  a.add_tuple({4, 9}, -1.25f);
  a.pos_first = {-1, -1, -1, 0, 1};
  a.pos_end = {-1, -1, -1, 1, 2};
  PosTuples empty(0);
  // The empty record is stride 1, then zero counts for the cells, pos_first and pos_end.
  EXPECT_EQ(record_of(empty), ints({1, 0, 0, 0}));

  std::stringstream io(record_of(a) + record_of(empty) + record_of(a));
  // Each set starts at stride 6 so a read must replace the stride; the middle record leaving r2
  // empty shows that each read stops at the end of its own record.
  PosTuples r1(5), r2(5), r3(5);
  r1.read(io, "c");
  r2.read(io, "c");
  r3.read(io, "c");
  for (PosTuples* r : {&r1, &r3}) {
    EXPECT_EQ(r->stride, 3);
    EXPECT_EQ(r->pos_first, a.pos_first);
    EXPECT_EQ(r->pos_end, a.pos_end);
    ASSERT_EQ(r->cells.size(), a.cells.size());
    EXPECT_EQ(std::memcmp(r->cells.data(), a.cells.data(), a.cells.size() * 4), 0);
  }
  EXPECT_EQ(r2.stride, 1);
  EXPECT_TRUE(r2.cells.empty() && r2.pos_first.empty() && r2.pos_end.empty());
}

TEST(PosTuplesDeathTest, BadRecordsAreFatal) {
  PosTuples a(1);
  a.add_tuple({3}, 0.5f);
  a.pos_first = {-1, 0};
  a.pos_end = {-1, 1};
  // The good record is 40 bytes: stride, then 2 cells, 2 firsts and 2 ends, each array after its
  // count; its first 12 bytes stop after one cell.
  const std::string good = record_of(a);
  struct Case {
    std::string bytes;
    const char* message;
  };
  // In a forged record, the stride and cell count come first, then the cells, then a count and
  // entries for pos_first and then for pos_end. So {1, 1, 0, 1, 2, 0} holds one cell and a first
  // of 2, past its single tuple. A count near INT_MAX must fail as cut short.
  const Case cases[] = {
      {"", "stale or corrupt cache c: tuple stride missing"},
      {good.substr(0, 2), "tuple stride missing"},
      {good.substr(0, good.size() - 1), "end array of 2 cells cut short"},
      {good.substr(0, 12), "cell array of 2 cells cut short"},
      {ints({0, 0, 0, 0}), "tuple stride 0"},
      {ints({2, 3}), "cell count 3 not a multiple of stride 2"},
      {ints({2, -2}), "negative cell count -2"},
      {ints({2, INT_MAX - 1}), "cell array of 2147483646 cells cut short"},
      {ints({1, 0, 1, 5, 0}), "tuple index 5 outside 0 tuples"},
      {ints({1, 1, 0, 1, 2, 0}), "tuple index 2 outside 1 tuples"},
      {ints({1, 0, 0, 1, -2}), "tuple index -2 outside 0 tuples"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    PosTuples t(0);
    EXPECT_DEATH(t.read(in, "c"), c.message) << c.message;
  }
}
