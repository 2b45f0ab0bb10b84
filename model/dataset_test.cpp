// Real-valued data set: construction, accessors, sizing, experiment listing and the two-table
// reader with its id checks.
#include "model/dataset.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/arraysets.h"
#include "model/data_test_util.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// A new data set has no experiments and no array sets; is_perturbed is false because the
// perturbation matrix has no rows, and dump_expk prints nothing without experiment names.
TEST(StateDataSetRealTest, FreshDataSetIsEmpty) {
  auto u = make_univ(3);
  StateDataSetReal d(u.get());
  EXPECT_EQ(d.m_E, 0);
  EXPECT_EQ(d.m_arrays, nullptr);
  EXPECT_FALSE(d.is_dataset_io());
  EXPECT_FALSE(d.is_perturbed(0, 0));
  std::ostringstream out;
  d.dump_expk(out);
  EXPECT_EQ(out.str(), "");
}

// All three getter and setter pairs reach the same cell of m_vals; a cell never set keeps the fill
// of set_max_eid.
TEST(StateDataSetRealTest, AccessorsShareOneMatrixAndMissingReadsAsMarker) {
  auto u = make_univ(2);
  StateDataSetReal d(u.get());
  d.set_max_eid(3, kMissingVal);
  d.set_var_in_state(2, 1, 4.5f);
  EXPECT_EQ(d.get_var_out_state(2, 1), 4.5f);
  EXPECT_EQ(d.get_var_s_state(2, 1), 4.5f);
  d.set_var_out_state(0, 0, -1.0f);
  EXPECT_EQ(d.get_var_in_state(0, 0), -1.0f);
  EXPECT_EQ(d.get_var_s_state(1, 0), kMissingVal);
}

TEST(StateDataSetRealTest, SetMaxEidKeepsOverlapAndFillsNewCells) {
  auto u = make_univ(2);
  StateDataSetReal d(u.get());
  d.set_max_eid(2, 0.0f);
  d.set_var_s_state(0, 0, 1.0f);
  d.set_var_s_state(1, 1, 2.0f);
  d.set_max_eid(2, 9.0f);  // same shape: nothing changes
  EXPECT_EQ(d.get_var_s_state(1, 1), 2.0f);
  // Growing to 3 keeps both old experiments and fills only the new third column with -1.
  d.set_max_eid(3, -1.0f);
  EXPECT_EQ(d.m_E, 3);
  EXPECT_EQ(d.get_var_s_state(0, 0), 1.0f);
  EXPECT_EQ(d.get_var_s_state(1, 1), 2.0f);
  EXPECT_EQ(d.get_var_s_state(2, 0), -1.0f);
  // Shrinking to 1 drops experiments 1 and 2 and keeps experiment 0; col_size counts experiments.
  d.set_max_eid(1, 7.0f);
  EXPECT_EQ(d.get_var_s_state(0, 0), 1.0f);
  EXPECT_EQ(d.m_vals.col_size(), 1);
}

TEST(StateDataSetRealTest, ResetReleasesValuesOnly) {
  auto u = make_univ(2);
  StateDataSetReal d(u.get());
  std::istringstream key("0 a x 0 1.0 0\n1 b x 0 1.0 0\n"), vals("0 1 3.5\n");
  stderr_of([&] { d.read(key, vals); });
  // The matrix is emptied, but m_E and the experiment names read from the key table remain.
  d.reset();
  EXPECT_EQ(d.m_E, 2);
  EXPECT_EQ(d.m_vals.get_vector().size(), 0u);
  std::ostringstream out;
  d.dump_expk(out);
  EXPECT_EQ(out.str(), "0\ta\n1\tb\n");
}

// m_E is the largest id plus one, 4; ids 1 and 2 never appear and keep the defaults: empty name,
// series 0, parameter 0, array 0. The second record for id 3 overwrites its name, series,
// parameter and array, yet its first record already put it in series 1, which sized m_series to 2.
TEST(TwoTableReaderTest, KeyTableWithGapsAndRepeats) {
  auto u = make_univ(3);
  StateDataSetReal d(u.get());
  // Ids 0 and 3 (1 and 2 are gaps), extra words, a repeat of 3, CRLF and blank lines.
  std::istringstream key(
      "3 late L 1 0.5 2 extra words\r\n"
      "0 first L 0 2.5 0\n\n"
      "3 again L 0 1.5 1\n");
  // Cell (variable 0, experiment 3) is given twice, and cell (variable 1, experiment 1) never, so
  // the latter holds the default kMissingVal.
  std::istringstream vals("0 3 1.25\n2 0 -4\r\n\n0 3 2.5\n");
  std::string err = stderr_of([&] { d.read(key, vals, kMissingVal); });
  EXPECT_EQ(err, "m_E is 4\nreading meas table to create the map\nout of here\n");
  EXPECT_EQ(d.m_E, 4);
  EXPECT_EQ(d.m_exp_names, (std::vector<std::string>{"first", "", "", "again"}));
  EXPECT_EQ(d.m_exp_series, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(d.m_exp_param, (std::vector<float>{2.5f, 0.0f, 0.0f, 1.5f}));
  EXPECT_EQ(d.m_exp_array, (std::vector<int>{0, 0, 0, 1}));
  ASSERT_EQ(d.m_series.size(), 2u);
  // Lists keep the record order; the repeated id stands in both series.
  EXPECT_EQ(d.m_series[0].exp_ids, (std::vector<int>{0, 3}));
  EXPECT_EQ(d.m_series[1].exp_ids, (std::vector<int>{3}));
  EXPECT_EQ(d.get_var_s_state(3, 0), 2.5f);  // the later record wins
  EXPECT_EQ(d.get_var_s_state(0, 2), -4.0f);
  EXPECT_EQ(d.get_var_s_state(1, 1), kMissingVal);
}

// read fills every cell with the new default before applying records, so 5 is gone, but m_series
// is not cleared: the second key table appends 0 and 1 again.
TEST(TwoTableReaderTest, TwoArgumentReadDefaultsToZeroAndRereadRefills) {
  auto u = make_univ(2);
  StateDataSetReal d(u.get());
  std::istringstream key("0 a x 0 1 0\n1 b x 0 1 0\n"), vals("1 1 5\n");
  stderr_of([&] { d.read(key, vals); });
  EXPECT_EQ(d.get_var_s_state(0, 0), 0.0f);
  EXPECT_EQ(d.get_var_s_state(1, 1), 5.0f);
  std::istringstream key2("0 a x 0 1 0\n1 b x 0 1 0\n"), vals2("");
  stderr_of([&] { d.read(key2, vals2, 3.0f); });
  EXPECT_EQ(d.get_var_s_state(1, 1), 3.0f);  // no value of the earlier read survives
  EXPECT_EQ(d.m_series[0].exp_ids, (std::vector<int>{0, 1, 0, 1}));
}

// Variable 0 of experiment 0 gets 1.5 and then nan, so it ends missing; variable 1 of experiment 0
// gets NA and then 7. Each of the four missing spellings is accepted.
TEST(TwoTableReaderTest, MissingValuesAreMarkedAndReadingGoesOn) {
  auto u = make_univ(2);
  StateDataSetReal d(u.get());
  std::istringstream key("0 a x 0 1 0\n1 b x 0 1 0\n"),
      vals("0 0 1.5\n1 0 NA\n1 0 7\n0 0 nan\n0 1 na\n1 1 NaN\n");
  stderr_of([&] { d.read(key, "k.txt", vals, "v.txt", 9.0f); });
  EXPECT_EQ(d.m_E, 2);
  EXPECT_EQ(d.get_var_s_state(0, 0), kMissingVal);  // "NA" and "nan" are missing values ...
  EXPECT_EQ(d.get_var_s_state(0, 1), 7.0f);         // ... and reading goes on
  EXPECT_EQ(d.get_var_s_state(1, 0), kMissingVal);
  EXPECT_EQ(d.get_var_s_state(1, 1), kMissingVal);
}

// read_multi reads the array tables before the key table, as the order of the progress lines
// shows; the experiment's array id, 1, comes from the sixth field of its key record.
TEST(TwoTableReaderTest, ReadMultiLoadsArrayGeneSets) {
  auto u = make_univ(3);
  StateDataSetReal d(u.get());
  std::istringstream key("0 a x 0 1 1\n"), vals("2 0 1\n");
  std::istringstream akey("0 chipA anything\n1 chipB\n"), amem("0 0 0 2\n1 1\n");
  std::string err = stderr_of([&] { d.read_multi(key, vals, akey, amem, 0.0f); });
  EXPECT_EQ(err.rfind("will read array set \ndone read array set\nm_E is 1\n", 0), 0u);
  ASSERT_NE(d.m_arrays, nullptr);
  EXPECT_EQ(d.m_arrays->array_genes,
            (std::vector<std::vector<bool>>{{true, false, true}, {false, true, false}}));
  EXPECT_EQ(d.m_exp_array[0], 1);
}

// Messages are regular expressions. An empty key table leaves m_E at 0, so any experiment id in
// the value table is out of range; 1e50, which overflows a float, and inf are rejected as values;
// key ids must lie within 0 to 10000000.
TEST(TwoTableReaderDeathTest, BadRecordsAreFatal) {
  auto u = make_univ(2);
  const std::string two = "0 a x 0 1 0\n1 b x 0 1 0\n";
  struct Case {
    std::string key, values, message;
  };
  const Case cases[] = {
      // value table
      {two, "2 0 1\n", "StateDataSetReal\\(100\\): Bad var num 2 \\(v.txt line 1\\)"},
      {two, "-1 0 1\n", "StateDataSetReal\\(100\\): Bad var num -1 \\(v.txt line 1\\)"},
      {two, "1 2 1\n", "StateDataSetReal\\(101\\): Bad exp num 2 \\(v.txt line 1\\)"},
      {"", "0 0 1\n", "StateDataSetReal\\(101\\): Bad exp num 0 \\(v.txt line 1\\)"},
      {two, "0 0 1\n1 1 x\n", "v.txt line 2: \"x\" is not a value"},
      {two, "0 0 1e50\n", "v.txt line 1: \"1e50\" is not a value"},
      {two, "0 0 12abc\n", "v.txt line 1: \"12abc\" is not a value"},
      {two, "0 0 inf\n", "v.txt line 1: \"inf\" is not a value"},
      // a row cut short no longer takes the next row's fields
      {two, "0 0\n1 1 5\n",
       "v.txt line 1: a value record is variable id, experiment id and "
       "value; found 2 fields"},
      {two, "0 0 1 1\n", "v.txt line 1: a value record .* found 4 fields"},
      {two, "0 0 1\nvar exp val\n", "v.txt line 2: \"var\" is not a variable id"},
      {two, "0 1.5 1\n", "v.txt line 1: \"1.5\" is not an experiment id"},
      {two, "2147483647 0 1\n", "Bad var num 2147483647 \\(v.txt line 1\\)"},
      // key table
      {"-2 a x 0 1 0\n", "", "k.txt line 1: \"-2\" is not an experiment id \\(0..10000000\\)"},
      {"2147483647 a x 0 1 0\n", "", "k.txt line 1: \"2147483647\" is not an experiment id"},
      {"eid name label series param array\n" + two, "",
       "k.txt line 1: \"eid\" is not an experiment id"},
      {"0 a x\n 0 2.5 0\n", "",
       "k.txt line 1: an experiment key record is id, name, label, "
       "series, parameter and array id; found 3 fields"},
      {"0 a x 0 1 0\n# note\n1 b x 0 1 0\n", "", "k.txt line 2: \"#\" is not an experiment id"},
      {"0 a x -1 1 0\n", "", "k.txt line 1: \"-1\" is not a series id \\(0..10000000\\)"},
      {"0 a x 0 1 -2\n", "", "k.txt line 1: \"-2\" is not an array id"},
      {"0 a x 0 nan 0\n", "", "k.txt line 1: \"nan\" is not an experiment parameter"},
      {"0 a x 0 1 7x\n", "", "k.txt line 1: \"7x\" is not an array id"},
  };
  for (const Case& c : cases) {
    // A fresh data set per case, all on the same two-variable universe.
    StateDataSetReal d(u.get());
    std::istringstream key(c.key), vals(c.values);
    EXPECT_DEATH(d.read(key, "k.txt", vals, "v.txt", 0.0f), c.message) << c.key << "|" << c.values;
  }
  // An experiment id within its bound that makes the value table too large names its record.
  auto big = make_univ(1000);
  StateDataSetReal d(big.get());
  std::istringstream key("0 a x 0 1 0\n9999999 a x 0 1 0\n"), vals("");
  EXPECT_DEATH(d.read(key, "k.txt", vals, "v.txt", 0.0f),
               "k.txt line 2: a value table of 1000 variables by 10000000 experiments \\(largest "
               "experiment id 9999999\\) is too large");
}

}  // namespace
