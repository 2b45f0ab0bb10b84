// One-hot discrete data set: state accessors, sizing, verification and the weight-table reader.
#include "model/datasetbv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/data_test_util.h"
#include "stdalg/ds/bitvec.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// Owns the universe and the data set; univ is declared first, so it exists when d is built from
// univ.get().
struct BVFixture {
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetBV> d;
  BVFixture(int nv, int card) : univ(make_univ(nv)), d(new StateDataSetBV(univ.get(), card)) {}
  // The destructor prints two progress lines to standard error; resetting d inside stderr_of keeps
  // them out of the test output.
  ~BVFixture() { stderr_of([&] { d.reset(); }); }
  // Returns everything the reader wrote to standard error, so tests can compare its progress lines
  // exactly.
  std::string read(const std::string& key, const std::string& vals, float threshold = 1.0f) {
    std::istringstream k(key), v(vals);
    return stderr_of([&] { d->read(k, v, threshold); });
  }
};

TEST(StateDataSetBVTest, NewExperimentsTakeValueZeroAndSettersKeepOneHot) {
  BVFixture f(3, 3);
  // With m_E 0, verify checks no experiment and so reports nothing.
  EXPECT_TRUE(f.d->verify());  // no experiments
  // The old count is 0, so bits 0..3 of every value-0 vector are set: every variable starts in
  // value 0.
  f.d->set_max_eid(4, false);
  EXPECT_TRUE(f.d->verify());
  EXPECT_EQ(f.d->get_var_s_state(3, 2), 0.0f);
  f.d->set_var_s_state(1, 2, 2.0f);
  // The second write clears the value-2 bit the first one set, so exactly one value bit stays on.
  f.d->set_var_in_state(1, 2, 1.0f);
  EXPECT_EQ(f.d->get_var_in_state(1, 2), 1.0f);
  EXPECT_TRUE(f.d->verify());
  // Steady state: the out state is the in state, whatever the out table holds.
  f.d->set_var_out_state(1, 2, 2.0f);
  // m_is_io is false, so the out getter reads the in table and returns 1.
  EXPECT_EQ(f.d->get_var_out_state(1, 2), 1.0f);
  EXPECT_FALSE(f.d->is_dataset_io());
  // Growing keeps states and gives value 0 to the new experiments; shrinking keeps the rest.
  f.d->set_max_eid(6, true);
  EXPECT_EQ(f.d->get_var_in_state(1, 2), 1.0f);
  // The vector at index 0 (0 % 3 == 0) is a value-0 vector, so it gets bits 4 and 5 set.
  EXPECT_EQ(f.d->get_var_in_state(5, 0), 0.0f);
  EXPECT_EQ(f.d->get_var_out_state(1, 2), 2.0f);  // the written out state, resized along
  // Shrinking sets no bits: the loop from old 6 to 2 runs zero times.
  f.d->set_max_eid(2, false);
  EXPECT_EQ(f.d->get_var_in_state(1, 2), 1.0f);
  EXPECT_TRUE(f.d->verify());
  EXPECT_FALSE(f.d->is_perturbed(0, 0));
}

TEST(StateDataSetBVTest, VerifyReportsDoubleAndMissingValues) {
  BVFixture f(2, 3);
  f.d->set_max_eid(2, false);
  f.d->set_var_s_state(0, 1, 2.0f);
  // Variable 1's values sit at indices 3..5, so index 3 is its value 0.
  f.d->m_map[3]->set_ind(0);                 // variable 1 also in value 0 at experiment 0
  f.d->m_map[0]->clr_ind(1);                 // variable 0 in no value at experiment 1
  std::string err;
  bool ok = true;
  err = stderr_of([&] { ok = f.d->verify(); });
  EXPECT_FALSE(ok);
  // Variables are checked in order, so variable 0's fault comes first; "v" is the base index v*c,
  // so "v 3" is variable 1.
  EXPECT_EQ(err, "no val at e 1 v 0\ndouble 1 at e 0 v 3\n");
}

TEST(StateDataSetBVTest, ReaderChoosesLastQualifyingWeight) {
  BVFixture f(4, 3);
  std::string err = f.read("0 a b 1 1 0 rest\n7 a b 1 1 2\n",
                           "3 7 0 3 0.0 1.0 0.0\n"
                           "2 7 0 3 1.0 1.0 0.0\n"
                           "1 7 0 3 1.0 0.0 0.0\n"
                           "0 7 0 3 0.2 0.7 0.1\n"
                           "0 0 0 0\r\n\n"
                           "1 0 0 2 0 1\n1 0 0 3 0 NA 1\n");  // a later record replaces the value
  // The map size 12 is 4 variables times 3 values.
  EXPECT_EQ(err,
            "will read expr\nid 0 seri 0\nid 7 seri 2\nm_E is 8\n"
            "reading meas table to create the map\nm_map size 12\nout of here\n");
  EXPECT_EQ(f.d->m_E, 8);
  // Weights 0.0 1.0 0.0: only index 1 reaches 1.0.
  EXPECT_EQ(f.d->get_var_s_state(7, 3), 1.0f);
  // Indices 0 and 1 both reach 1.0; the later one, 1, wins.
  EXPECT_EQ(f.d->get_var_s_state(7, 2), 1.0f);
  EXPECT_EQ(f.d->get_var_s_state(7, 1), 0.0f);
  EXPECT_EQ(f.d->get_var_s_state(7, 0), 0.0f);  // no weight reaches 1.0
  // The second record for variable 1 skips "NA" and picks index 2, replacing the 1 of the first.
  EXPECT_EQ(f.d->get_var_s_state(0, 1), 2.0f);
  EXPECT_EQ(f.d->get_var_s_state(4, 1), 0.0f);  // gap experiments hold value 0
  EXPECT_TRUE(stderr_of([&] { EXPECT_TRUE(f.d->verify()); }).empty());
  // Experiments 1..6 appear in no key record and keep the 0 the resize fills in.
  EXPECT_EQ(f.d->m_exp_series, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 2}));
  // The size is the largest series id plus one; series 1 stays empty.
  ASSERT_EQ(f.d->m_series.size(), 3u);
  EXPECT_EQ(f.d->m_series[2].exp_ids, (std::vector<int>{7}));
  // A lower threshold; a second read starts afresh.
  f.read("0 a b 1 1 0\n", "0 0 0 3 0.2 0.7 0.1\n", 0.5f);
  EXPECT_EQ(f.d->m_E, 1);
  EXPECT_EQ(f.d->get_var_s_state(0, 0), 1.0f);
  EXPECT_EQ(f.d->m_series.size(), 1u);
}

TEST(StateDataSetBVDeathTest, FatalErrors) {
  BVFixture f(2, 3);
  f.d->set_max_eid(2, false);
  // The value check runs before the id checks and reports the tag of the setter that called it.
  EXPECT_DEATH(f.d->set_var_in_state(0, 0, 1.5f),
               "StateDataSetBV\\(23\\): Cant set value of eid 0 vid 0 to new_val 1.5");
  EXPECT_DEATH(f.d->set_var_in_state(0, 0, 3.0f), "StateDataSetBV\\(23\\)");
  EXPECT_DEATH(f.d->set_var_out_state(1, 1, -1.0f),
               "StateDataSetBV\\(60\\): Cant set value of eid 1 vid 1 to new_val -1");
  EXPECT_DEATH(f.d->set_var_in_state(2, 0, 1.0f), "experiment id 2 out of range");
  EXPECT_DEATH(f.d->set_var_in_state(0, 2, 1.0f), "variable id 2 out of range");
  // Variable 0 now has no value bit at experiment 1.
  f.d->m_map[0]->clr_ind(1);
  EXPECT_DEATH(f.d->get_var_in_state(1, 0),
               "StateDataSetBV\\(14\\): Should always have one value bv on, e=1 vid 0");
  // No experiments are added, and the out table has no vectors, so no out value is found.
  f.d->set_max_eid(2, true);
  EXPECT_DEATH(f.d->get_var_out_state(0, 1),
               "StateDataSetBV\\(52\\): Should always have one value bv on, e=0 vid 1");
  // This key gives m_E 1, so any experiment id of 1 or more in a value record is too big.
  const char* key = "0 a b 1 1 0\n";
  struct Case {
    const char *key, *vals, *message;
  } cases[] = {
      {key, "0 0 0 4 1 1 1 1\n",
       "StateDataSetBV\\(134\\): Remove the temorary hardwired 3 cardinality limit \\(v.txt line "
       "1\\)"},
      {key, "0 1 0 2 0 1\n", "StateDataSetBV\\(154\\): Too big e_id \\(v.txt line 1\\)"},
      {key, "5 0 0 2 0 1\n", "v.txt line 1: variable id 5 is outside 0..1"},
      {key, "0 -1 0 2 0 1\n", "v.txt line 1: negative experiment id -1"},
      {key, "0 0 0 -1\n", "v.txt line 1: negative weight count -1"},
      {key, "0 0 0 2 1\n0 0 0 1 1\n", "v.txt line 1: a record of 2 weights has 5 fields"},
      {key, "0 0 0\n", "v.txt line 1: a value record is .* found 3 fields"},
      {key, "0 0 0 1 12abc\n", "v.txt line 1: \"12abc\" is not a weight"},
      {key, "vid eid x m\n", "v.txt line 1: \"vid\" is not a variable id"},
      {"-1 a b 1 1 0\n", "", "k.txt line 1: \"-1\" is not an experiment id \\(0..10000000\\)"},
      {"2147483647 a b 1 1 0\n", "", "k.txt line 1: \"2147483647\" is not an experiment id"},
      {"0 a b 1 1 -4\n", "", "k.txt line 1: \"-4\" is not a series id"},
      {"0 a b 1 1\n", "", "k.txt line 1: a key record is .* found 5 fields"},
      {"0 a b 1.5 1 0\n", "", "k.txt line 1: \"1.5\" is not an integer"},
      {"0 a b 1 1 0\n# note\n", "", "k.txt line 2: \"#\" is not an experiment id"},
  };
  for (const Case& c : cases) {
    std::istringstream k(c.key), v(c.vals);
    // Printing the inputs names the failing case.
    EXPECT_DEATH(f.d->read(k, "k.txt", v, "v.txt", 1.0f), c.message) << c.key << "|" << c.vals;
  }
  // Three weights pass the limit of 3, but the chosen index 2 is not below the cardinality 2.
  BVFixture two(1, 2);
  auto run2 = [&](const char* key, const char* vals) {
    std::istringstream k(key), v(vals);
    two.d->read(k, v, 1.0f);
  };
  EXPECT_DEATH(run2("0 a b 1 1 0\n", "0 0 0 3 0 0 1\n"),
               "value 2 of var 0 is not below the 2 values");
}

// One value per variable is the smallest cardinality: every cell holds value 0.
TEST(StateDataSetBVDeathTest, OneValueIsTheSmallestCardinality) {
  BVFixture f(2, 1);
  f.d->set_max_eid(2, false);
  EXPECT_EQ(f.d->get_var_s_state(1, 1), 0.0f);
  // The constructor rejects the cardinality before it sizes any table.
  EXPECT_DEATH(BVFixture(2, 0), "StateDataSetBV needs at least one value per variable, got 0");
}

}  // namespace
