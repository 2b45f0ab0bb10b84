// Property matrix: the operations (dump, standardisations, subtraction, assignment, format words)
// and the "txt", "tab" and "gxp" readers from fixture files, with their reports and fatal records.
#include "analysis/propbic/propmatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/scratch_testing.h"
#include "model/varuniverse.h"

namespace {

namespace fs = std::filesystem;
using Params = std::map<std::string, std::string>;
// Shorthand for the missing mark; in expectations given to expect_row, a NaN asks for this same
// mark.
constexpr float kMiss = PropMatrix::kMissing;

// Runs f with standard error captured and returns what it wrote, so a test can compare a reader's
// report or simply silence it.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Four genes: ids 0..3, names YA0..YA3, aliases A0..A3; gene 2 also has the synonym S2.
class PropMatrixTest : public testing::Test {
 protected:
  // The universe is read from four "id name alias" lines; its report is discarded. The synonym S2
  // is then put straight into the universe's map.
  PropMatrixTest() : u(nullptr) {
    std::istringstream in("0 YA0 A0\n1 YA1 A1\n2 YA2 A2\n3 YA3 A3\n");
    stderr_of([&] { u.read_short_tabs(in); });
    u.m_synonym_to_id["S2"] = 2;
    dir = kit_testing::scratch_path("propmatrix",
                                    testing::UnitTest::GetInstance()->current_test_info()->name());
    // The scratch directory is named after the running test and emptied first, so files left by an
    // earlier run of the same test cannot be read as fixtures.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~PropMatrixTest() override { fs::remove_all(dir); }

  // Writes a fixture under the scratch directory in binary mode, so CR LF line ends reach the
  // reader exactly as written. Parent directories are created for names such as "d/expk.txt". The
  // temporary stream is closed at the end of its statement, before the path is returned.
  std::string file(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A matrix with one row per given vector (four genes each) and names p0, p1, ...
  PropMatrix with_rows(const std::vector<std::vector<float>>& rows) {
    PropMatrix m(u);
    for (size_t i = 0; i < rows.size(); ++i) m.m_prop_names.push_back("p" + std::to_string(i));
    m.m_values = rows;
    m.m_prop_modes.assign(rows.size(), 0);
    m.m_parametric.assign(rows.size(), 1);
    m.m_array_types.assign(rows.size(), -1);
    return m;
  }

  VarUniverse u;
  fs::path dir;
};

// A wanted kMiss or NaN must be exactly kMissing in the row, never NaN, so a NaN the code keeps
// has to be checked with std::isnan instead. Any other wanted value must match within 1e-6.
void expect_row(const std::vector<float>& row, const std::vector<float>& want) {
  ASSERT_EQ(row.size(), want.size());
  for (size_t g = 0; g < want.size(); ++g) {
    if (want[g] == kMiss || std::isnan(want[g]))
      EXPECT_EQ(row[g], kMiss) << "gene " << g;
    else
      EXPECT_NEAR(row[g], want[g], 1e-6) << "gene " << g;
  }
}

// ---- operations

TEST_F(PropMatrixTest, EmptyMatrixAndUnknownFormatsChangeNothing) {
  // With no properties, first_prop 0 is already at the property count, so every operation leaves
  // the matrix unchanged and the dump writes nothing.
  PropMatrix m(u);
  std::ostringstream out;
  m.dump_expk(out);
  m.prop_normalize(0);
  m.gene_normalize(0);
  m.substract_cond(0, 0);
  EXPECT_EQ(out.str(), "");
  const std::string path = file("t.txt", "gene\tc1\nYA0\t1\n");
  // Format words are matched exactly: other capitalisations, a trailing blank, an empty word and
  // "geo" all read nothing, even though the file exists.
  for (const char* type : {"TXT", "Txt", "geo", "", "tab "}) {
    Params params{{"file", path}};
    EXPECT_FALSE(m.read(type, params)) << type;
  }
  EXPECT_EQ(m.prop_count(), 0);
  EXPECT_TRUE(m.m_values.empty());
}

// Worked example for row 0: the present values are 1, 2 and 3, with mean 2 and population variance
// (1+0+1)/3 = 2/3. The deviation is 0.8165, so 1 becomes -1/0.8165 = -1.2247449. Row 1 has no
// spread and is only centred to 0.
TEST_F(PropMatrixTest, PropNormalizeUsesPopulationDeviationOverPresentValues) {
  const float inf = std::numeric_limits<float>::infinity();
  PropMatrix m = with_rows({{1, 2, kMiss, 3},
                            {5, 5, kMiss, 5},  // no spread: centred only
                            {kMiss, kMiss, kMiss, kMiss},
                            {-inf, 4, 6, std::nanf("")}});
  m.prop_normalize(0);
  // NumPy: (x - mean) / x.std() for [1, 2, 3] is -1.2247449, 0, 1.2247449.
  expect_row(m.m_values[0], {-1.2247449f, 0, kMiss, 1.2247449f});
  expect_row(m.m_values[1], {0, 0, kMiss, 0});
  expect_row(m.m_values[2], {kMiss, kMiss, kMiss, kMiss});
  // -inf and NaN are not present, so they stay as they were. The present values 4 and 6 (mean 5,
  // deviation 1) become -1 and 1.
  EXPECT_EQ(m.m_values[3][0], -inf);
  EXPECT_TRUE(std::isnan(m.m_values[3][3]));
  expect_row({m.m_values[3][1], m.m_values[3][2]}, {-1, 1});

  PropMatrix before = with_rows({{1, 2, 3, 4}, {7, 7, 8, 9}});
  // A first_prop equal to the property count (2), past it (5) or negative (-1) is a no-op for all
  // three operations, including the subtraction of property 0.
  for (int first : {2, 5, -1}) {
    PropMatrix c = before;
    c.prop_normalize(first);
    c.gene_normalize(first);
    c.substract_cond(first, 0);
    EXPECT_EQ(c.m_values, before.m_values) << first;
  }
  // With first_prop 1, row 0 lies before the range and keeps its values.
  PropMatrix tail = before;
  tail.prop_normalize(1);
  EXPECT_EQ(tail.m_values[0], before.m_values[0]);
}

// Row 0 lies outside first_prop 1. Gene 0 has 1, 2, 3 and becomes -1.2247449, 0, 1.2247449. Gene 1
// has 4, 4, 4 with no spread and is centred to 0. Gene 3 has only 8 present, which centres to 0.
// Gene 2 has nothing present and stays missing.
TEST_F(PropMatrixTest, GeneNormalizeStandardisesEachGeneOverTheCoveredProperties) {
  PropMatrix m =
      with_rows({{9, 9, 9, 9}, {1, 4, kMiss, kMiss}, {2, 4, kMiss, 8}, {3, 4, kMiss, kMiss}});
  m.gene_normalize(1);
  expect_row(m.m_values[0], {9, 9, 9, 9});
  expect_row(m.m_values[1], {-1.2247449f, 0, kMiss, kMiss});
  expect_row(m.m_values[2], {0, 0, kMiss, 0});
  expect_row(m.m_values[3], {1.2247449f, 0, kMiss, kMiss});
}

// The reference row 2, {1, missing, 2, 3}, is taken before any subtraction. Row 2 itself becomes 0
// where present, and row 3 still subtracts the old values: 0-1, 0-2, 0-3. Gene 1 becomes missing
// in every row because the reference is missing there, and gene 3 of row 0 stays missing.
TEST_F(PropMatrixTest, SubstractCondTakesTheReferenceAsItWasAndKeepsMissingMarked) {
  PropMatrix m = with_rows({{5, 5, 5, kMiss}, {1, 2, 3, 4}, {1, kMiss, 2, 3}, {0, 0, 0, 0}});
  m.substract_cond(0, 2);
  expect_row(m.m_values[0], {4, kMiss, 3, kMiss});
  expect_row(m.m_values[1], {0, kMiss, 1, 1});
  expect_row(m.m_values[2], {0, kMiss, 0, 0});
  expect_row(m.m_values[3], {-1, kMiss, -2, -3});

  PropMatrix same = with_rows({{1, 2, 3, 4}, {5, 6, 7, 8}});
  const auto values = same.m_values;
  // A reference equal to the property count, or a negative one, gets the report and leaves every
  // value untouched.
  for (int ref : {2, -1}) {
    EXPECT_EQ(stderr_of([&] { same.substract_cond(0, ref); }),
              "reference property " + std::to_string(ref) +
                  " is not one of the 2 properties, nothing subtracted\n");
    EXPECT_EQ(same.m_values, values);
  }
}

// The key dump writes one "id TAB name" line per property, in id order.
TEST_F(PropMatrixTest, DumpAndAssignment) {
  PropMatrix two = with_rows({{1, 2, 3, 4}, {5, 6, 7, 8}});
  two.m_prop_names = {"a", "b"};
  std::ostringstream out;
  two.dump_expk(out);
  EXPECT_EQ(out.str(), "0\ta\n1\tb\n");

  PropMatrix five =
      with_rows({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {5, 5, 5, 5}});
  PropMatrix three = with_rows({{7, 7, 7, 7}, {8, 8, 8, 8}, {9, 9, 9, 9}});
  three.m_parametric = {1, 0, 1};
  three.m_array_types = {0, 1, 2};
  // Assigning a three-property matrix to a five-property one shrinks every table to three. The
  // universe reference stays the fixture's universe.
  five = three;
  EXPECT_EQ(five.prop_count(), 3);
  EXPECT_EQ(five.m_values, three.m_values);
  EXPECT_EQ(five.m_prop_modes, three.m_prop_modes);
  EXPECT_EQ(five.m_parametric, three.m_parametric);
  EXPECT_EQ(five.m_array_types, three.m_array_types);
  EXPECT_EQ(&five.m_universe, &u);
}

// ---- "txt"

TEST_F(PropMatrixTest, TxtLooksGenesUpByAliasSynonymNameThenMName) {
  // "YA3" is the alias of gene 1 and the name of gene 3: the alias wins.
  u.m_alias_to_id["YA3"] = 1;
  // "X" is no alias, synonym or name, but "mX" is a name, so the row "X" reaches gene 3 only
  // through the "m" lookup.
  u.m_name_to_id["mX"] = 3;
  const std::string path = file("t.txt",
                                "gene\tc1\tc2\n"
                                "A0\t1\t2\n"
                                "S2\t3\t\n"
                                "YA3\t5\t6\n"
                                "X\t7\t8\n"
                                "nobody\t9\t9\n");
  PropMatrix m(u);
  Params params{{"file", path}};
  std::string err;
  err = stderr_of([&] { EXPECT_TRUE(m.read("txt", params)); });
  // The report runs: the file, one "got ptop" line per header name, the property count after
  // appending, one line per unmatched gene name, and the count of matched rows. A0, S2, YA3 and X
  // match (4); "nobody" does not.
  EXPECT_EQ(err, "will read " + path +
                     "\ngot ptop c1\ngot ptop c2\nmax pid 2\n"
                     "cannot match props for var nobody\nmatch count = 4\n");
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"c1", "c2"}));
  expect_row(m.m_values[0], {1, 5, 3, 7});
  expect_row(m.m_values[1], {2, 6, kMiss, 8});
  EXPECT_EQ(m.m_parametric, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(m.m_array_types, (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(m.m_prop_modes, (std::vector<PropMatrix::PropMode>{0, 0}));
}

// key_col " 1" names column 1 (the leading blank is ignored), and the names start at column 2: c1,
// c2 and the empty name after the trailing TAB. YA0 gives 1, NA and 3, and its fourth value 4 is
// dropped with one report line. Both empty lines are skipped, "1.5e1" reads as 15, and the
// unterminated last line still counts. A "nonparametric" key, even with an empty value, marks all
// three properties 0.
TEST_F(PropMatrixTest, TxtLineEndsEmptyLinesTrailingTabsAndSurplusFields) {
  // CRLF line ends, an empty line, a header ending in a TAB (one more, unnamed property), a
  // surplus field, "NA", a blank cell and a last line without its newline.
  const std::string path = file("t.txt",
                                "id\tlabel\tc1\tc2\t\r\n"
                                "x\tYA0\t1\tNA\t3\t4\r\n"
                                "\r\n"
                                "\n"
                                "x\tYA1\t1.5e1\t \t\r\n"
                                "x\tYA2\t\t-2");
  PropMatrix m(u);
  Params params{{"file", path}, {"key_col", " 1"}, {"first_data_col", "2"}, {"nonparametric", ""}};
  std::string err = stderr_of([&] { EXPECT_TRUE(m.read_txt(params)); });
  const std::string head =
      "will read " + path + "\ngot ptop c1\ngot ptop c2\ngot ptop \nmax pid 3\n";
  EXPECT_EQ(err, head + "table " + path +
                     ": dropped 1 value fields beyond the header's properties\nmatch count = 3\n");
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"c1", "c2", ""}));
  expect_row(m.m_values[0], {1, 15, kMiss, kMiss});
  expect_row(m.m_values[1], {kMiss, kMiss, -2, kMiss});  // a blank cell is missing
  expect_row(m.m_values[2], {3, kMiss, kMiss, kMiss});
  EXPECT_EQ(m.m_parametric, (std::vector<int32_t>{0, 0, 0}));
}

// Names come from column 0, so the key column's header "gene" names the first property. The values
// still start after the key column: 4 goes to "gene" and 5 to "c1".
TEST_F(PropMatrixTest, TxtFirstDataColZeroNamesTheKeyColumnAsAProperty) {
  // Values still start after the key column: the header's first name takes the first value.
  const std::string path = file("t.txt", "gene\tc1\nYA0\t4\t5\n");
  PropMatrix m(u);
  Params params{{"file", path}, {"first_data_col", "0"}};
  stderr_of([&] { EXPECT_TRUE(m.read_txt(params)); });
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"gene", "c1"}));
  expect_row(m.m_values[0], {4, kMiss, kMiss, kMiss});
  expect_row(m.m_values[1], {5, kMiss, kMiss, kMiss});
}

// The report "take log is N" comes before "will read", so the text up to "will read" is compared.
// With "2": log2 8 = 3, log2 1 = 0 and log2 0.25 = -2, while 0 and -2 become missing. Without the
// parameter, and with "1", the values stay as read.
TEST_F(PropMatrixTest, TxtTakeLogTable) {
  // Column d: a negative value and a small one. Base-2 logarithms of 0 and of -2 do not exist:
  // those cells are missing, never -inf or NaN.
  const std::string path =
      file("t.txt", "gene\tc\td\nYA0\t8\t-2\nYA1\t1\t0.25\nYA2\t0\t\nYA3\t\t\n");
  struct Case {
    const char* take_log;
    std::vector<float> want_c, want_d;
    const char* report;
  } cases[] = {
      {nullptr, {8, 1, 0, kMiss}, {-2, 0.25f, kMiss, kMiss}, ""},
      {"2", {3, 0, kMiss, kMiss}, {kMiss, -2, kMiss, kMiss}, "take log is 2\n"},
      {"10", {26.575425f, 3.321928f, 0, kMiss}, {-6.643856f, 0.830482f, kMiss, kMiss},
       "take log is 10\n"},
      {"1", {8, 1, 0, kMiss}, {-2, 0.25f, kMiss, kMiss}, "take log is 1\n"},
  };
  for (const Case& c : cases) {
    PropMatrix m(u);
    Params params{{"file", path}};
    if (c.take_log) params["take_log"] = c.take_log;
    const std::string err = stderr_of([&] { m.read_txt(params); });
    EXPECT_EQ(err.substr(0, err.find("will read")), c.report);
    SCOPED_TRACE(c.take_log ? c.take_log : "none");
    expect_row(m.m_values[0], c.want_c);
    expect_row(m.m_values[1], c.want_d);
  }
}

// The second table is appended after a1, so "max pid" reports 3. With normalize_cond given, only
// b1 and b2 are standardised: b1's 1, 2, 3 become ±1.2247449 and 0, b2's equal 5s are centred to
// 0, and a1 keeps 10 and 20.
TEST_F(PropMatrixTest, TxtAppendsAndNormalisesOnlyItsOwnProperties) {
  const std::string first = file("a.txt", "gene\ta1\nYA0\t10\nYA1\t20\n");
  const std::string second = file("b.txt", "gene\tb1\tb2\nYA0\t1\t5\nYA1\t2\t5\nYA2\t3\t5\n");
  PropMatrix m(u);
  Params p1{{"file", first}};
  Params p2{{"file", second}, {"normalize_cond", "0"}};
  stderr_of([&] { m.read_txt(p1); });
  const std::string err = stderr_of([&] { m.read_txt(p2); });
  EXPECT_NE(err.find("max pid 3\n"), std::string::npos);
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"a1", "b1", "b2"}));
  expect_row(m.m_values[0], {10, 20, kMiss, kMiss});
  expect_row(m.m_values[1], {-1.2247449f, 0, 1.2247449f, kMiss});
  expect_row(m.m_values[2], {0, 0, 0, kMiss});

  // The reference is a property of the whole matrix; without "substract_cond" it is 0, and the
  // parameter map gains the key with an empty value.
  PropMatrix s = m;
  // The key "subtract_cond" is not the one the reader takes. The reader's look-up inserts
  // "substract_cond" with an empty value, and the reference becomes property 0 (a1). So b1 gives
  // 1-10 = -9 and 2-20 = -18, while gene 2 is missing in a1 and becomes missing.
  Params p3{{"file", second}, {"subtract_cond", ""}};
  stderr_of([&] { s.read_txt(p3); });
  ASSERT_EQ(p3.count("substract_cond"), 1u);
  EXPECT_EQ(p3["substract_cond"], "");
  expect_row(s.m_values[3], {-9, -18, kMiss, kMiss});
  expect_row(s.m_values[4], {-5, -15, kMiss, kMiss});

  PropMatrix r = m;
  // "+3" names property 3, the first appended one (b1). b1 minus itself gives 0s, and b2 gives
  // 5-1, 5-2, 5-3 = 4, 3, 2. The "subtract_cond" key plays no part.
  Params p4{{"file", second}, {"subtract_cond", "1"}, {"substract_cond", "+3"}};
  stderr_of([&] { r.read_txt(p4); });
  expect_row(r.m_values[3], {0, 0, 0, kMiss});
  expect_row(r.m_values[4], {4, 3, 2, kMiss});

  PropMatrix off = m;
  // With "substract_cond" set to "0", the appended b1 keeps its values as read.
  Params p5{{"file", second}, {"substract_cond", "0"}};
  stderr_of([&] { off.read_txt(p5); });
  expect_row(off.m_values[3], {1, 2, 3, kMiss});
}

// Each case runs in a death test and must die with a message that matches. "held" starts from a
// matrix that already holds a present value, which does not save a table that holds none. In this
// reader "1e40", beyond float range, is fatal, as are "inf", hex and trailing text. A later row of
// the same gene overwrites the earlier one. Negative key_col or first_data_col values are fatal.
TEST_F(PropMatrixTest, TxtBadValuesAndTablesThatYieldNothingAreFatal) {
  struct Case {
    const char* text;
    const char* message;
    const char* key = nullptr;  // one more read parameter
    const char* value = nullptr;
    bool held = false;  // read into a matrix that already holds a property with values
  } cases[] = {
      {"", "t.txt: the file is empty"},
      {"\r\n\t \n", "t.txt: the file is empty"},
      {"gene\tc1\n", "t.txt: holds no data row after its header"},
      {"gene\tc1\r\n\r\n", "t.txt: holds no data row after its header"},
      {"gene\tc1\nnobody\t1\nYA9\t2\n",
       "t.txt: none of its 2 data rows names a gene of the universe"},
      {"gene\tc1\nYA0\tabc\n", "t.txt line 2: \"abc\" is not a property value"},
      {"gene\tc1\nYA0\t1\r\nYA1\t12abc\r\n", "t.txt line 3: \"12abc\" is not a property value"},
      {"gene\tc1\tc2\nYA0\t1\t1.5e1xyz\n", "\"1.5e1xyz\" is not a property value"},
      {"gene\tc1\nYA0\t1e40\n", "\"1e40\" is not a property value"},
      {"gene\tc1\nYA0\tinf\n", "\"inf\" is not a property value"},
      {"gene\tc1\nYA0\t0x10\n", "\"0x10\" is not a property value"},
      {"gene\r\nYA0\t1\r\n", "t.txt: its header names no property column"},
      {"gene\tc1\tc2\nYA0\tNA\t\nYA1\tnan\tNA\nnobody\t5\t5\n",
       "t.txt: every value of its matched rows is missing"},
      {"gene\tc1\nYA0\t0\nYA1\t-3\n", "t.txt: every value of its matched rows is missing",
       "take_log", "2"},  // no logarithm
      {"gene\tc1\nYA0\t1\nYA0\tNA\n",  // the later row of a gene overwrites
       "t.txt: every value of its matched rows is missing"},
      // The property held before counts for nothing.
      {"gene\tc1\tc2\nYA0\tNA\tnan\n", "t.txt: every value of its matched rows is missing",
       nullptr, nullptr, true},
      {"gene\tc1\nYA0\t-3\n", "t.txt: every value of its matched rows is missing", "take_log",
       "2", true},
      {"gene\tc1\nYA0\t1\n", "t.txt: key_col -1 is not a column", "key_col", "-1"},
      {"gene\tc1\nYA0\t1\n", "t.txt: first_data_col -1 is not a column", "first_data_col", "-1"},
  };
  for (const Case& c : cases) {
    const std::string path = file("t.txt", c.text);
    Params params{{"file", path}};
    if (c.key) params[c.key] = c.value;
    EXPECT_DEATH(
        {
          PropMatrix m = c.held ? with_rows({{1, 2, 3, 4}}) : PropMatrix(u);
          m.read_txt(params);
        },
        c.message)
        << c.text;
  }
}

// Without a "file" key, with an absent path, or with a directory given as a "txt" table, the
// reader returns false, reports one line and appends nothing. Comparing against a copy shows that
// the parameter map also gains no keys. The "tab" reader reports the key-table path it tried.
TEST_F(PropMatrixTest, ReadersGiveUpWithoutAReadableFile) {
  const std::string missing = (dir / "none").string();
  struct Case {
    const char* type;
    Params params;
    std::string report;
  } cases[] = {
      {"txt", {}, "missing options: file, giving up on these props\n"},
      {"tab", {}, "missing options: file, giving up on these props\n"},
      {"gxp", {}, "missing options: file, giving up on these props\n"},
      {"txt", {{"file", missing}}, "cannot open table " + missing + "\n"},
      {"txt", {{"file", dir.string()}}, "cannot open table " + dir.string() + "\n"},
      {"gxp", {{"file", missing}}, "cannot open table " + missing + "\n"},
      {"tab", {{"file", missing}}, "cannot open expk " + missing + "/expk.txt\n"},
  };
  for (Case& c : cases) {
    PropMatrix m(u);
    const Params before = c.params;
    EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(m.read(c.type, c.params)); }), c.report);
    EXPECT_EQ(c.params, before);
    EXPECT_EQ(m.prop_count(), 0);
  }
  // A readable key table without its value table still returns false and leaves the matrix with no
  // properties.
  file("keyonly/expk.txt", "0 a l 0 1 0\n");
  PropMatrix m(u);
  Params params{{"file", (dir / "keyonly").string()}};
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(m.read("tab", params)); }),
            "cannot open expr " + (dir / "keyonly/expr.txt").string() + "\n");
  EXPECT_EQ(m.prop_count(), 0);
}

// ---- "tab"

TEST_F(PropMatrixTest, TabPlacesKeyIdsFillsDefaultsAndKeepsLastRecords) {
  // Key ids 0, 5 and 2 make the count 6 (largest id + 1). Ids 1, 3 and 4 become unnamed properties
  // with array type 0, and the later record for id 2 ("e2", type 4) replaces the earlier one.
  // Fields beyond six are ignored. Value records run across lines as (0 0 1.5), (1 5 -2), (3 2
  // NA), (0 0 7.25), so gene 0 of property 0 ends as 7.25. Cells with no record hold the default
  // 0.5, and its blanks are trimmed.
  file("d/expk.txt",
       "0 e0 lab 0 1.5 3 extra fields\n"
       "5 e5 lab 1 0.0 7\n"
       "2 old lab 0 0 1\n"
       "2 e2 lab 0 0 4\n");
  // Line breaks carry no meaning; the last record of a cell stays; "NA" is missing.
  file("d/expr.txt", "0 0 1.5\n1\n5 -2\n3 2 NA 0 0 7.25\r\n");
  PropMatrix m(u);
  Params params{{"file", (dir / "d").string()}, {"default_val", " 0.5 "}};
  std::string err = stderr_of([&] { EXPECT_TRUE(m.read("tab", params)); });
  EXPECT_EQ(err, "max_pid is 6\nreading meas table to create the map\nout of here\n");
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"e0", "", "e2", "", "", "e5"}));
  EXPECT_EQ(m.m_array_types, (std::vector<int32_t>{3, 0, 4, 0, 0, 7}));
  EXPECT_EQ(m.m_parametric, (std::vector<int32_t>(6, 1)));
  EXPECT_EQ(m.m_prop_modes, (std::vector<PropMatrix::PropMode>(6, 0)));
  expect_row(m.m_values[0], {7.25, 0.5, 0.5, 0.5});
  expect_row(m.m_values[2], {0.5, 0.5, 0.5, kMiss});
  expect_row(m.m_values[3], {0.5, 0.5, 0.5, 0.5});
  expect_row(m.m_values[5], {0.5, -2, 0.5, 0.5});

  // A second read appends: key id k becomes property 6 + k, and every table grows to 8.
  file("e/expk.txt", "1 f1 lab 0 0 2\n");
  file("e/expr.txt", "2 1 9\n");
  Params more{{"file", (dir / "e").string()}};
  err = stderr_of([&] { EXPECT_TRUE(m.read_tab(more)); });
  EXPECT_EQ(err, "max_pid is 8\nreading meas table to create the map\nout of here\n");
  EXPECT_EQ(m.m_prop_names[6], "");
  EXPECT_EQ(m.m_prop_names[7], "f1");
  EXPECT_EQ(m.m_array_types, (std::vector<int32_t>{3, 0, 4, 0, 0, 7, 0, 2}));
  EXPECT_EQ(m.m_prop_modes.size(), 8u);
  EXPECT_EQ(m.m_parametric.size(), 8u);
  expect_row(m.m_values[6], {0, 0, 0, 0});
  expect_row(m.m_values[7], {0, 0, 9, 0});
  expect_row(m.m_values[0], {7.25, 0.5, 0.5, 0.5});
}

// "NA", "nan" and " NaN " as default_val leave every unrecorded cell missing. Only gene 1 gets the
// recorded 2.5.
TEST_F(PropMatrixTest, TabDefaultValueIsAWholeNumberOrTheMissingMark) {
  file("dv/expk.txt", "0 e0 lab 0 1 0\n");
  file("dv/expr.txt", "1 0 2.5\n");
  for (const char* missing : {"NA", "nan", " NaN "}) {
    PropMatrix m(u);
    Params params{{"file", (dir / "dv").string()}, {"default_val", missing}};
    stderr_of([&] { EXPECT_TRUE(m.read_tab(params)); });
    expect_row(m.m_values[0], {kMiss, 2.5, kMiss, kMiss});  // never 0.0, never NaN
  }
  // Trailing text, a word, an empty value, infinity and a number beyond float range are fatal
  // defaults. The message names the table's directory.
  for (const char* bad : {"0.5xyz", "none", "", "inf", "1e40"}) {
    Params params{{"file", (dir / "dv").string()}, {"default_val", bad}};
    EXPECT_DEATH(
        {
          PropMatrix m(u);
          m.read_tab(params);
        },
        "\"" + std::string(bad) +
            "\" is not a default value \\(default_val of the \"tab\" table .*dv\\)")
        << bad;
  }
}

// Every case starts from a matrix with one property, so key ids are appended after it. Value
// records still use key ids: with ids 0 and 1, property 2 is "Bad exp num", and gene ids beyond
// the four genes are "Bad var num". The record "0 2" continues onto the next line and is reported
// at the line where it starts. Key records need their series, parameter and array fields. "#"
// lines and header lines are not skipped. Ids past the 1 GB bound are fatal. Tables whose every
// cell is missing are fatal too.
TEST_F(PropMatrixTest, TabBadRecordsAndEmptyTablesAreFatal) {
  struct Case {
    const char* key;
    const char* values;
    const char* message;
    const char* default_val = nullptr;
  } cases[] = {
      {"", "0 0 1\n", "expk.txt: holds no property record"},
      {"\r\n\n", "", "expk.txt: holds no property record"},
      {"0 a l 0 0 0\n", "", "expr.txt: holds no value record"},
      {"0 a l 0 0 0\n", "\r\n \n", "expr.txt: holds no value record"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "1 0 1\n4 0 1\n",
       "PropMatrix\\(255\\): Bad var num 4 \\(.*expr.txt line 2\\)"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "-1 0 1\n", "PropMatrix\\(255\\): Bad var num -1"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "9 9 1\n", "PropMatrix\\(255\\): Bad var num 9"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "2147483647 0 1\n",
       "PropMatrix\\(255\\): Bad var num 2147483647"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "0 2\n1\n",
       "PropMatrix\\(256\\): Bad exp num 2 \\(.*expr.txt line 1\\)"},
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "0 -1 1\n", "PropMatrix\\(256\\): Bad exp num -1"},
      {"0 a l 0 0 0\n", "0 2147483647 1\n", "PropMatrix\\(256\\): Bad exp num 2147483647"},
      {"id name label series param array\n0 a l 0 0 0\n", "",
       "expk.txt line 1: \"id\" is not a property id"},
      {"0 a l 0 0 0\n", "0 0\n", "expr.txt line 1: record cut short before a value"},
      {"0 a l 0 0 0\n", "0 0 1\r\ngene exp val\r\n", "expr.txt line 2: \"gene\" is not a gene id"},
      {"0 a l 0 0 0\n", "2147483648 0 1\n", "\"2147483648\" is not a gene id"},
      {"0 a l 0 0 0\n", "0 0x 1\n", "\"0x\" is not a property id"},
      {"0 a l 0 0 0\n", "0 0 1.5abc\n", "\"1.5abc\" is not a property value"},
      {"0 a l 0 0 0\n", "0 0 1e40\n", "\"1e40\" is not a property value"},
      {"0 a l 0 0 0\n1 b l\n", "", "expk.txt line 2: record cut short before a series"},
      {"0 a l 0 0 0\n1 b l x 0 0\n", "", "expk.txt line 2: \"x\" is not a series"},
      {"0 a l 0 0 0\n1 b l 0 nan 0\n", "", "expk.txt line 2: \"nan\" is not a parameter"},
      {"0 a l 0 0 0\n# note\n1 b l 0 0 0\n", "", "expk.txt line 2: \"#\" is not a property id"},
      {"-1 a l 0 0 0\n", "", "expk.txt line 1: \"-1\" is not a property id \\(0\\.\\."},
      {"0 a l 0 0 0\n\n200000000 b l 0 0 0\n", "",
       "expk.txt line 3: \"200000000\" is not a property id \\(0\\.\\."},
      {"2147483647 a l 0 0 0\n", "", "expk.txt line 1: \"2147483647\" is not a property id"},
      // With the default missing, a table of "NA" records holds nothing, also where a later
      // record of a cell takes back its value; the property held before counts for nothing.
      {"0 a l 0 0 0\n1 b l 0 0 0\n", "0 0 NA\n3 1 nan\n",
       "expr.txt: every value of its records is missing", "NA"},
      {"0 a l 0 0 0\n", "2 0 1.5\n2 0 NA\n", "expr.txt: every value of its records is missing",
       "nan"},
  };
  for (const Case& c : cases) {
    file("f/expk.txt", c.key);
    file("f/expr.txt", c.values);
    Params params{{"file", (dir / "f").string()}};
    if (c.default_val) params["default_val"] = c.default_val;
    EXPECT_DEATH(
        {
          PropMatrix m = with_rows({{1, 2, 3, 4}});
          m.read_tab(params);
        },
        c.message)
        << c.values;
  }
}

// Defaults that are not finite floats are fatal: "-inf", "infinity", and "1e39", which is beyond
// float range.
TEST_F(PropMatrixTest, TabDefaultValueThatIsNotFiniteIsFatal) {
  file("g/expk.txt", "0 a l 0 0 0\n");
  file("g/expr.txt", "");
  for (const char* text : {" -inf", "1e39", "infinity"}) {
    Params params{{"file", (dir / "g").string()}, {"default_val", text}};
    EXPECT_DEATH(
        {
          PropMatrix m(u);
          m.read_tab(params);
        },
        std::string("\"") + text + "\" is not a default value \\(default_val of the \"tab\" table")
        << text;
  }
}

// ---- "gxp"

TEST_F(PropMatrixTest, GxpReadsTheFirstRawDataBlock) {
  // "A1" is also the name of gene 3: the alias finds gene 1. A number beyond the float range
  // ("1e40") is missing, like "nan" and a blank cell; blanks around a number are no part of it.
  u.m_name_to_id["A1"] = 3;
  // Only the first block is read: the opening tag may carry blanks and text on its line, and rows
  // after the closing tag are ignored. The three leading columns hold no values, so p1, an unnamed
  // property and p3 follow. YA0's surplus 99 is dropped, and the alias A1 wins over a name to find
  // gene 1. "nan", "1e40" and blank cells are missing. A property that a row does not reach, and
  // every gene with no row, holds 0. The key "nonparametric" is not read here: all three stay
  // parametric.
  const std::string path = file("g.gxp",
                                "<Export>\n"
                                "junk\t1\t2\t3\n"
                                "  <QVZRawData> rest ignored\n"
                                "Name\tx\ty\tp1\t\tp3\r\n"
                                "YA0\tx\ty\t1\t2\t3\t99\r\n"
                                "\n"
                                "A1\t\t\t 4.5 \t \t\r\n"
                                "nobody\t\t\t7\t7\t7\n"
                                "S2\t\t\tnan\t1e40\n"
                                "</QVZRawData>\t\t\t\n"
                                "YA3\t\t\t8\t8\t8\n"
                                "<QVZRawData>\nName\tx\ty\tq\n");
  PropMatrix m(u);
  Params params{{"file", path}, {"nonparametric", "1"}};
  const std::string err = stderr_of([&] { EXPECT_TRUE(m.read("gxp", params)); });
  const std::string dropped =
      "table " + path + ": dropped 1 value fields beyond the header's properties\n";
  EXPECT_EQ(err, "will read " + path + "\nmax pid 3\ncannot match props for var nobody\n" +
                     dropped + "done read, match 3 nomatch 1\n");
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"p1", "", "p3"}));
  expect_row(m.m_values[0], {1, 4.5, kMiss, 0});
  expect_row(m.m_values[1], {2, kMiss, kMiss, 0});
  expect_row(m.m_values[2], {3, kMiss, 0, 0});
  EXPECT_EQ(m.m_parametric, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(m.m_array_types, (std::vector<int32_t>{-1, -1, -1}));
}

// An empty or untagged file is fatal. So is a block whose header has no fourth column, or one
// whose rows end before data: rows after the closing tag do not count. A row with an empty first
// column names no gene. A matched row that overwrites earlier values with missing ones, or leaves
// q at its 0.0 fill, leaves nothing present. An unparsable cell is reported with its line and its
// 1-based column, so q is column 5.
TEST_F(PropMatrixTest, GxpBadValuesAndFilesThatYieldNothingAreFatal) {
  struct Case {
    std::string text, message;
  };
  std::vector<Case> cases = {
      {"", "bad.gxp: the file is empty"},
      {"no block here\n", "bad.gxp: holds no \"<QVZRawData>\" block"},
      {"<QVZRawData>\n", "bad.gxp: its \"<QVZRawData>\" block holds no data row after its header"},
      {"<QVZRawData>\r\nN\tx\ty\tp\r\n</QVZRawData>\r\nYA0\t\t\t1\r\n",
       "bad.gxp: its \"<QVZRawData>\" block holds no data row after its header"},
      {"<QVZRawData>\nN\tx\ty\tp\nnobody\t\t\t1\n\tYA0\t\t2\n</QVZRawData>\nYA1\t\t\t3\n",
       "bad.gxp: none of its 2 data rows names a gene of the universe"},
      {"<QVZRawData>\nN\tx\ty\nYA0\t\t\t1\n",
       "bad.gxp: its \"<QVZRawData>\" header names no property column"},
      {"<QVZRawData>\nN\tx\ty\tp\tq\nYA0\t\t\tNA\t\nYA1\t\t\tnan\t1e40\nnobody\t\t\t1\t1\n",
       "bad.gxp: every value of its matched rows is missing"},
      {"<QVZRawData>\nN\tx\ty\tp\tq\nYA0\t\t\t1\t2\nYA0\t\t\tNA\tnan\n",  // overwritten
       "bad.gxp: every value of its matched rows is missing"},
      {"<QVZRawData>\nN\tx\ty\tp\tq\nYA0\t\t\tNA\n",  // q is not given: its 0.0 is no value
       "bad.gxp: every value of its matched rows is missing"},
  };
  for (const char* bad : {"4.5kg", "12abc", "abc", "0x1A", "inf", "1.5.2", "-"})
    cases.push_back(
        {std::string("<QVZRawData>\nN\tx\ty\tp\tq\nYA0\t\t\t1\t") + bad + "\r\n",
         "bad.gxp line 3: column 5: \"" + std::string(bad) + "\" is not a property value"});
  for (const Case& c : cases) {
    Params params{{"file", file("bad.gxp", c.text)}};
    EXPECT_DEATH(
        {
          PropMatrix m(u);
          m.read_gxp(params);
        },
        c.message)
        << c.text;
  }
}

// In file a, the empty CR LF line between the tag and the header is skipped. In file b, the last
// row has no newline and still counts. With "nonparam" given as "0", both of b's properties are
// marked 0 while a's stays 1. Repeated names such as "p" are kept as they are. Genes without a row
// hold 0.
TEST_F(PropMatrixTest, GxpAppendsAfterEarlierReadsAndMarksNonparam) {
  // An empty line before a header holds nothing; a last row without its newline keeps its values.
  const std::string a = file("a.gxp", "<QVZRawData>\n\r\nN\tx\ty\tp\nYA0\t\t\t1\n</QVZRawData>\n");
  const std::string b = file("b.gxp", "<QVZRawData>\nN\tx\ty\tp\tq\nYA1\t\t\t2\t3");
  PropMatrix m(u);
  Params pa{{"file", a}};
  Params pb{{"file", b}, {"nonparam", "0"}};
  stderr_of([&] { m.read_gxp(pa); });
  const std::string err = stderr_of([&] { EXPECT_TRUE(m.read_gxp(pb)); });
  EXPECT_EQ(err, "will read " + b + "\nmax pid 3\ndone read, match 1 nomatch 0\n");
  EXPECT_EQ(m.m_prop_names, (std::vector<std::string>{"p", "p", "q"}));
  EXPECT_EQ(m.m_parametric, (std::vector<int32_t>{1, 0, 0}));
  expect_row(m.m_values[0], {1, 0, 0, 0});
  expect_row(m.m_values[1], {0, 2, 0, 0});
  expect_row(m.m_values[2], {0, 3, 0, 0});
}

// ---- every reader

// A table whose first properties are all missing holds values all the same when a later property
// of it has one: each reader takes it whole.
TEST_F(PropMatrixTest, TablesWhoseValuesAreAllInLaterPropertiesAreRead) {
  {
    // c1 and c2 hold only missing values, but c3 has a 4, so the table is read whole into three
    // rows.
    Params params{{"file", file("t.txt", "gene\tc1\tc2\tc3\nYA0\tNA\tNA\t4\nYA1\t\tnan\tNA\n")}};
    PropMatrix m(u);
    stderr_of([&] { EXPECT_TRUE(m.read_txt(params)); });
    ASSERT_EQ(m.m_values.size(), 3u);
    expect_row(m.m_values[0], {kMiss, kMiss, kMiss, kMiss});
    expect_row(m.m_values[2], {4, kMiss, kMiss, kMiss});
  }
  {
    // Appended after the held property, key ids 0 and 1 become properties 1 and 2. Property 1
    // holds only "NA" and the missing default, while "2 1 6" puts 6 at gene 2 of property 2.
    file("k/expk.txt", "0 a l 0 0 0\n1 b l 0 0 0\n");
    file("k/expr.txt", "0 0 NA\n2 1 6\n");
    Params params{{"file", (dir / "k").string()}, {"default_val", "NA"}};
    PropMatrix m = with_rows({{1, 2, 3, 4}});
    stderr_of([&] { EXPECT_TRUE(m.read_tab(params)); });
    ASSERT_EQ(m.m_values.size(), 3u);
    expect_row(m.m_values[1], {kMiss, kMiss, kMiss, kMiss});
    expect_row(m.m_values[2], {kMiss, kMiss, 6, kMiss});
  }
  {
    // p is missing for YA0 but q holds 5. The genes without a row keep the 0 fill in both
    // properties.
    Params params{{"file", file("g.gxp", "<QVZRawData>\nN\tx\ty\tp\tq\nYA0\t\t\tNA\t5\n")}};
    PropMatrix m(u);
    stderr_of([&] { EXPECT_TRUE(m.read_gxp(params)); });
    ASSERT_EQ(m.m_values.size(), 2u);
    expect_row(m.m_values[0], {kMiss, 0, 0, 0});
    expect_row(m.m_values[1], {5, 0, 0, 0});
  }
}

}  // namespace
