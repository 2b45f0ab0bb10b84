// Dense matrix reader, standardisations (checked against values computed independently with
// NumPy, population deviation) and array typing.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "model/arraysets.h"
#include "model/data_test_util.h"
#include "model/dataset.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// A data set of nv variables and ne experiments from rows of values (row = variable).
struct Fixture {
  // Declared before d, so it is built first and destroyed last; the data set only points to it and
  // does not own it.
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetReal> d;
  // Rows are indexed by variable, then experiment; a row shorter than ne leaves its remaining
  // cells at the missing marker that set_max_eid puts in every cell.
  Fixture(int nv, int ne, std::vector<std::vector<float>> rows = {}) : univ(make_univ(nv)) {
    d = std::make_unique<StateDataSetReal>(univ.get());
    d->set_max_eid(ne, kMissingVal);
    for (size_t v = 0; v < rows.size(); ++v)
      for (size_t e = 0; e < rows[v].size(); ++e)
        d->set_var_s_state(static_cast<int>(e), static_cast<int>(v), rows[v][e]);
  }
  // Copies the m_E floats of variable v straight from its row of the value matrix, bypassing the
  // accessors.
  std::vector<float> row(int v) const {
    return std::vector<float>(d->m_vals[v], d->m_vals[v] + d->m_E);
  }
  std::vector<float> col(int e) const {
    std::vector<float> c;
    for (int v = 0; v < univ->num_vars(); ++v) c.push_back(d->get_var_s_state(e, v));
    return c;
  }
};

// Stops the test on a size mismatch, then compares cell by cell within 2e-6; an expected missing
// marker is compared exactly instead.
void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (want[i] == kMissingVal)
      EXPECT_EQ(got[i], kMissingVal) << i;
    else
      EXPECT_NEAR(got[i], want[i], 2e-6) << i;
  }
}

// Each case is the first of two data lines after a leading blank line, which is skipped; the fixed
// second line checks that the case does not disturb the next row. The data set starts with zero
// experiments and read_mat widens it to 3.
TEST(ReadMatTest, FieldRules) {
  const struct {
    const char* line;
    int fields;
    std::vector<float> values;
  } cases[] = {
      {"g1 1.5 2 -0.25", 3, {1.5f, 2.0f, -0.25f}},
      {"g1 NA 2 3", 3, {kMissingVal, 2.0f, 3.0f}},      // missing, still a field
      {"g1 1  3", 3, {1.0f, kMissingVal, 3.0f}},        // a second blank is an empty cell
      {"g1 1 2 3\r", 3, {1.0f, 2.0f, 3.0f}},            // a final carriage return is ignored
      {"g1 nan 1e39 -inf", 3, {kMissingVal, kMissingVal, kMissingVal}},  // no measurements
  };
  for (const auto& c : cases) {
    Fixture f(2, 0);
    std::istringstream in(std::string("\n") + c.line + "\ng2 0 0 0\n");
    f.d->read_mat(in, 3, "m.txt");
    expect_near(f.row(0), c.values);
    expect_near(f.row(1), {0.0f, 0.0f, 0.0f});
  }
}

// A matrix whose first columns (and rows) are all missing holds values all the same when a later
// cell has one: it is read whole.
TEST(ReadMatTest, AMatrixWhoseValuesAreAllInLaterColumnsIsRead) {
  // In the first case the trailing blank after NA gives row 1 an empty third field, so it still
  // has three fields, all missing; in the second the double blank makes row 1's first field empty,
  // so 5 lands in column 2.
  const struct {
    const char* text;
    std::vector<float> row0, row1;
  } cases[] = {
      {"g1 NA 2 3\ng2 nan NA \n", {kMissingVal, 2, 3}, {kMissingVal, kMissingVal, kMissingVal}},
      {"g1 NA NA NA\ng2  nan 5\n", {kMissingVal, kMissingVal, kMissingVal},
       {kMissingVal, kMissingVal, 5}},
  };
  for (const auto& c : cases) {
    Fixture f(2, 0);
    std::istringstream in(c.text);
    f.d->read_mat(in, 3, "m.txt");
    expect_near(f.row(0), c.row0);
    expect_near(f.row(1), c.row1);
  }
}

// The label-only line and the empty CRLF line are skipped as short lines; the pre-filled 5 to 8
// are all replaced, and the CR before each line end is dropped so -4.5 parses.
TEST(ReadMatTest, SkipsShortLinesAndReadsCrlf) {
  Fixture f(2, 2, {{5, 6}, {7, 8}});
  std::istringstream in("x\r\n\r\ng 1 2\r\nh 3 -4.5\r\n");
  f.d->read_mat(in, 2, "m.txt");
  expect_near(f.row(0), {1, 2});
  expect_near(f.row(1), {3, -4.5f});
}

// Messages are regular expressions, hence the escaped parentheses. A trailing blank adds an empty
// fourth field, so the count is 4; a TAB-separated line has no blank after its label and counts 0
// fields. With one variable a second data line is one too many.
TEST(ReadMatDeathTest, BadLinesAreFatal) {
  struct Case {
    const char* text;
    int exps;
    const char* message;
  } cases[] = {
      {"g1 1.5 2 -0.25 \n", 3,
       "StateDataSetReal\\(245\\): Bad number of filed in line 0 of expression matrix, should be "
       "3 but count is 4 \\(m.txt line 1\\)"},
      // the count names the data line from 0; the file line follows
      {"x\n\ng1 1 2\n", 3,
       "Bad number of filed in line 0 of expression matrix, should be 3 but count is 2 "
       "\\(m.txt line 3\\)"},
      {"g1\t1.5\t2\t-0.25\n", 3, "should be 3 but count is 0 \\(m.txt line 1\\)"},
      {"g1 1 2 3\ng2 1 2 3\n", 3,
       "m.txt line 2: the expression matrix has more data lines than its 1 rows"},
      {"\ng1 1.5\t9 2 3\n", 3, "m.txt line 2: column 1: \"1.5.9\" is not a number"},
      {"g1 1 2 x\n", 3, "m.txt line 1: column 3: \"x\" is not a number"},
      {"g1 1 2 12abc\n", 3, "m.txt line 1: column 3: \"12abc\" is not a number"},
      {"", 3, "m.txt: the expression matrix ends after 0 of its 1 rows"},
      {"x\n", 3, "m.txt: the expression matrix ends after 0 of its 1 rows"},
      {"g1 1 2 3\n", -1, "m.txt: a matrix of 1 rows by -1 experiments"},
      {"g1 1 2 3\n", 2147483647, "m.txt: a matrix of 1 rows by 2147483647 experiments"},
      {"g1 NA nan \n", 3, "m.txt: every value of its rows is missing"},
  };
  for (const Case& c : cases) {
    Fixture f(1, 0);
    std::istringstream in(c.text);
    EXPECT_DEATH(f.d->read_mat(in, c.exps, "m.txt"), c.message) << c.text;
  }
}

// Column 1 by hand: its five present values sum to 4.7, mean 0.94, population deviation 1.76335,
// so 0.5 becomes (0.5 - 0.94) / 1.76335 = -0.2495; variable 5 is missing in both columns and stays
// so.
TEST(CondStandartizeTest, MatchesIndependentValues) {
  // Column 0: 1, 2, 3 (mean 2, std 0.8164966); column 1 with a missing cell left out.
  Fixture f(6, 2,
            {{1, 0.5f}, {2, -1.25f}, {3, 3.75f}, {kMissingVal, 2.0f}, {kMissingVal, -0.3f},
             {kMissingVal, kMissingVal}});
  std::string err = stderr_of([&] { f.d->cond_standartize(false, 0); });
  // One line per standardised experiment, printed with six significant digits, so 0.8164966 shows
  // as 0.816497.
  EXPECT_EQ(err, "eid 0 mean 2 std 0.816497\neid 1 mean 0.94 std 1.76335\n");
  expect_near(f.col(0), {-1.2247448f, 0, 1.2247448f, kMissingVal, kMissingVal, kMissingVal});
  expect_near(f.col(1),
              {-0.24952519f, -1.2419549f, 1.5935585f, 0.6011288f, -0.7032074f, kMissingVal});
}

// With just_mean the deviation is reported as 1 and values are only centred; experiment 0 lies
// before first_eid and is left alone.
TEST(CondStandartizeTest, JustMeanFirstEidAndDegenerateColumns) {
  Fixture f(3, 4,
            {{1, 5, 9, kMissingVal}, {2, 5, 9, kMissingVal}, {3, 5, kMissingVal, kMissingVal}});
  std::string err = stderr_of([&] { f.d->cond_standartize(true, 1); });
  expect_near(f.col(0), {1, 2, 3});  // before first_eid: untouched
  expect_near(f.col(1), {0, 0, 0});  // constant: centred, deviation 1
  expect_near(f.col(2), {0, 0, kMissingVal});
  expect_near(f.col(3), {kMissingVal, kMissingVal, kMissingVal});  // nothing present: as it was
  // Experiment 3 has no present value, so it prints no line.
  EXPECT_EQ(err, "eid 1 mean 5 std 1\neid 2 mean 9 std 1\n");
  stderr_of([&] { f.d->cond_standartize(false, 2); });  // constant column, full scaling: no NaN
  expect_near(f.col(2), {0, 0, kMissingVal});
  // first_eid equal to m_E leaves no experiment to standardise, so nothing is printed.
  EXPECT_EQ(stderr_of([&] { f.d->cond_standartize(false, 4); }), "");
}

TEST(CondStandartizeTest, ArraySetsRestrictTheStatisticsOnly) {
  // Variable 3 is off the array: excluded from mean and deviation, still transformed.
  Fixture f(4, 1, {{1}, {2}, {3}, {100}});
  // Gives experiment 0 array id 0 and one set holding all four variables, which the next line
  // narrows.
  stderr_of([&] { f.d->calc_array_type(1); });
  f.d->m_arrays->array_genes[0][3] = false;
  stderr_of([&] { f.d->cond_standartize(false, 0); });
  // Mean 2 and deviation 0.8164966 come from variables 0 to 2 only; 100 is scaled by them to about
  // 120.02.
  expect_near(f.col(0), {-1.2247448f, 0, 1.2247448f, (100 - 2) / 0.8164966f});
}

// Row 0 has mean 2.46875 over its four values; row 3 is constant and row 1 has one value, so both
// centre to 0. This standardisation prints nothing.
TEST(GeneStandartizeTest, MatchesIndependentValues) {
  Fixture f(4, 4,
            {{3.5f, -1.0f, 7.25f, 0.125f},
             {7, kMissingVal, kMissingVal, kMissingVal},
             {kMissingVal, kMissingVal, kMissingVal, kMissingVal},
             {2, 2, 2, 2}});
  EXPECT_EQ(stderr_of([&] { f.d->gene_standartize(false, 0); }), "");
  expect_near(f.row(0), {0.32035815f, -1.07756834f, 1.4852969f, -0.72808671f});
  expect_near(f.row(1), {0, kMissingVal, kMissingVal, kMissingVal});  // one cell: deviation 1
  expect_near(f.row(2), {kMissingVal, kMissingVal, kMissingVal, kMissingVal});
  expect_near(f.row(3), {0, 0, 0, 0});
}

// From experiment 1 on, each present value is replaced by its logarithm before standardising; 0
// and negatives have none and become missing. Row 1 in base 2 is 1, 3, -1, 4, mean 1.75, deviation
// 1.9203, so 2 becomes -0.3906; the z-scores do not depend on the base.
TEST(GeneStandartizeTest, LogScaleMarksCellsWithoutLogarithmMissing) {
  Fixture f(2, 6, {{9, 1, 2, 4, 0, -1}, {99, 2, 8, 0.5f, 16, -3}});
  f.d->gene_standartize(true, 1);
  expect_near(f.row(0), {9, -1.2247448f, 0, 1.2247448f, kMissingVal, kMissingVal});
  expect_near(f.row(1), {99, -0.39056673f, 0.65094455f, -1.43207802f, 1.1717002f, kMissingVal});
}

// Each cell from first_eid on loses its variable's value at the reference experiment: row 0's
// reference is 3, so 5, 7, 3 become 2, 4, 0, and a missing cell stays missing.
TEST(GeneNormByRefTest, SubtractsSavedReferenceAndKeepsMissingRowsMissing) {
  Fixture f(2, 4, {{5, 7, 3, kMissingVal}, {1, kMissingVal, 4, 6}});
  f.d->gene_norm_by_ref(2, 0);
  expect_near(f.row(0), {2, 4, 0, kMissingVal});
  expect_near(f.row(1), {-3, kMissingVal, 0, 2});
  f.d->set_var_s_state(2, 1, kMissingVal);
  f.d->gene_norm_by_ref(2, 1);  // no reference for variable 1: its range becomes missing
  // Cell 0 keeps -3 because it lies before first_eid 1.
  expect_near(f.row(1), {-3, kMissingVal, kMissingVal, kMissingVal});
}

TEST(GeneNormByRefDeathTest, ReferenceMustBeAnExperiment) {
  Fixture f(1, 2);
  // Valid references are 0 to m_E - 1; here 2 equals m_E.
  EXPECT_DEATH(f.d->gene_norm_by_ref(2, 0), "reference experiment 2 is not one of the 2");
  EXPECT_DEATH(f.d->gene_norm_by_ref(-1, 0), "reference experiment -1");
}

// Experiments 0 and 2 have every variable present and share id 0; experiment 1 has only variables
// 0 and 1, NAN counting as absent like the marker, and gets id 1; experiment 3 has none and gets
// id 2 with an empty set.
TEST(ArrayTypeTest, OneArrayPerPattern) {
  const float M = kMissingVal;
  Fixture f(4, 4, {{1, 1, 1, M}, {1, 1, 1, M}, {1, M, 1, M}, {1, NAN, 1, M}});
  std::string err = stderr_of([&] { f.d->calc_array_type(0); });
  EXPECT_EQ(f.d->m_exp_array, (std::vector<int>{0, 1, 0, 2}));
  EXPECT_EQ(f.d->m_arrays->array_genes,
            (std::vector<std::vector<bool>>{{true, true, true, true},
                                            {true, true, false, false},
                                            {false, false, false, false}}));
  EXPECT_EQ(err.rfind("will init array type 0\ninit array set\narr set 0x", 0), 0u);
  // Each new array prints the first experiment showing its pattern (0, 1, 3) and its count of
  // present variables (4, 2, 0).
  EXPECT_NE(err.find("\nnew array, pid 0 size 4\nnew array, pid 1 size 2\n"
                     "new array, pid 3 size 0\n"),
            std::string::npos);
  // Again: fresh ids after the sets already held.
  err = stderr_of([&] { f.d->calc_array_type(0); });
  // The earlier three sets are kept and the same patterns get new ids 3 to 5 after them; the
  // existing collection is reused rather than initialised again.
  EXPECT_EQ(f.d->m_exp_array, (std::vector<int>{3, 4, 3, 5}));
  EXPECT_EQ(f.d->m_arrays->num_arrays(), 6);
  EXPECT_EQ(err.find("init array set"), std::string::npos);
}

// With one_type 1 every experiment gets id 0, and the single set marks a variable present in any
// experiment: variable 0 in experiment 0, variable 1 in experiment 1, variable 2 in none. With no
// experiments the set is all false.
TEST(ArrayTypeTest, OneArrayForAll) {
  const float M = kMissingVal;
  Fixture f(3, 2, {{1, M}, {M, 2}, {M, M}});
  std::string err = stderr_of([&] { f.d->calc_array_type(1); });
  EXPECT_EQ(f.d->m_exp_array, (std::vector<int>{0, 0}));
  EXPECT_EQ(f.d->m_arrays->array_genes, (std::vector<std::vector<bool>>{{true, true, false}}));
  EXPECT_NE(err.find("don init fp\nwill add avars, 0\ndone\n"), std::string::npos);
  EXPECT_EQ(err.find("new array"), std::string::npos);
  Fixture empty(2, 0);
  stderr_of([&] { empty.d->calc_array_type(1); });
  EXPECT_EQ(empty.d->m_arrays->array_genes, (std::vector<std::vector<bool>>{{false, false}}));
}

TEST(ArrayTypeDeathTest, UnknownArrayIdInStandardisationIsFatal) {
  Fixture f(2, 1, {{1}, {2}});
  stderr_of([&] { f.d->calc_array_type(1); });
  // Only one set exists, so id 3 names none and the set lookup in standardisation is fatal.
  f.d->m_exp_array[0] = 3;
  EXPECT_DEATH(f.d->cond_standartize(false, 0), "experiment 0 has array id 3 but only 1");
}

}  // namespace
