// Tabular expression reader and property key tables: header rules, the value conversion table,
// key matching, the count layout, appending tables, normalisation options, and the records,
// parameters and "tab" directories of property key tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>

#include "model/data_test_util.h"
#include "model/dataset.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;
using data_test::write_file;
using Params = std::map<std::string, std::string>;
// M is the missing-value marker; tests compare it with EXPECT_EQ, never EXPECT_NEAR, because it is
// a sentinel and not a measurement.
constexpr float M = kMissingVal;

// Holds a universe of nv variables and a real-valued data set bound to it. univ is declared before
// d, so it is built first and univ.get() is valid when d is constructed.
struct TxtFixture {
  std::unique_ptr<VarUniverse> univ;
  StateDataSetReal d;
  explicit TxtFixture(int nv) : univ(make_univ(nv)), d(univ.get()) {}
  // Writes text to a file whose name is made unique within the fixture by count, passes it as the
  // "file" parameter and returns all that read_txt printed to standard error. prop defaults to 7,
  // the id that the tests expect in m_exp_prop_id.
  std::string read(const std::string& text, Params p = {}, int prop = 7) {
    p["file"] = write_file("t" + std::to_string(++count) + ".txt", text);
    return stderr_of([&] { d.read_txt(p, prop); });
  }
  // Without capturing standard error (death tests capture it themselves).
  void read_raw(const std::string& text, Params p) {
    p["file"] = write_file("t" + std::to_string(++count) + ".txt", text);
    d.read_txt(p, 0);
  }
  // Copies variable v's values over all m_E experiments, so expectations also cover experiments
  // that a later table appended.
  std::vector<float> row(int v) const {
    return std::vector<float>(d.m_vals[v], d.m_vals[v] + d.m_E);
  }
  int count = 0;
};

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Without a file parameter, read_txt prints a message and returns rather than dying, and the data
// set stays empty.
TEST(ReadTxtTest, MissingFileParameterChangesNothing) {
  TxtFixture f(2);
  Params p;
  EXPECT_EQ(stderr_of([&] { f.d.read_txt(p, 0); }),
            "missing options: file, giving up on these props\n");
  EXPECT_EQ(f.d.m_E, 0);
  EXPECT_TRUE(f.d.m_series.empty());
  EXPECT_EQ(f.d.m_vals.get_vector().size(), 0u);
}

TEST(ReadTxtTest, HeaderNamesExperimentsAndStripsTrailingEmptyFields) {
  TxtFixture f(2);
  std::string err = f.read("Name\tA\tB\t\t\nGene0\t1\t2\t\t\n");
  // rfind(prefix, 0) == 0 checks that the log begins with these lines. The trailing empty header
  // fields are dropped, which leaves A and B as the only experiments.
  EXPECT_EQ(err.rfind("got ptop A E 0\ngot ptop B E 1\nstriping empty fields from 4 to 1\n"
                      "max pid 2\n", 0),
            0u);
  EXPECT_TRUE(has(err, "match count = 1\n"));
  EXPECT_EQ(f.d.m_exp_names, (std::vector<std::string>{"A", "B"}));
  // Each experiment takes the prop argument (7), parameter 1.0 and array 0, and both experiments
  // join the single series.
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{7, 7}));
  EXPECT_EQ(f.d.m_exp_param, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(f.d.m_exp_array, (std::vector<int>{0, 0}));
  ASSERT_EQ(f.d.m_series.size(), 1u);
  EXPECT_EQ(f.d.m_series[0].exp_ids, (std::vector<int>{0, 1}));
  EXPECT_EQ(f.row(0), (std::vector<float>{1, 2}));
  // Gene1 has no row, so both of its values stay missing.
  EXPECT_EQ(f.row(1), (std::vector<float>{M, M}));
}

TEST(ReadTxtTest, EmptyHeadersKeepOneUnnamedExperiment) {
  // The cases are a header with only empty fields, a header with no fields, and two names over a
  // row whose first cell is empty. The first two keep one experiment named "" that holds 4; the
  // third keeps two experiments and its first value is missing.
  const char* texts[] = {"Name\t\t\nGene0\t4\n", "Name\nGene0\t4\n", "Name\tA\tB\nGene0\t\t4"};
  const int counts[] = {1, 1, 2};
  const float firsts[] = {4, 4, M};
  for (int i = 0; i < 3; ++i) {
    TxtFixture f(1);
    f.read(texts[i]);
    EXPECT_EQ(f.d.m_E, counts[i]) << i;
    if (counts[i] == 1) {
      EXPECT_EQ(f.d.m_exp_names, (std::vector<std::string>{""})) << i;
    }
    EXPECT_EQ(f.row(0)[0], firsts[i]) << i;
  }
  TxtFixture f(1);
  EXPECT_TRUE(has(f.read("Name\tA\tB\nGene0\t1"), "got ptop A E 0\ngot ptop B\n"));
}

TEST(ReadTxtTest, ValueConversionTable) {
  const struct {
    const char* log;
    const char* affy;
    const char* text;
    float want;
  } cases[] = {
      {"0", "0", "NA", M},        {"0", "0", "-", M},          {"0", "0", "", M},
      {"0", "0", "inf", M},       {"0", "0", "nan", M},        {"0", "0", "0", 0.0f},
      {"0", "0", "-0", 0.0f},     {"0", "0", "1.5e3", 1500.0f},
      {"0", "0", "3.4028235e38", M}, {"0", "0", "-3.4028235e38", M},
      {"0", "0", " 2.5", 2.5f},   {"0", "0", "2.5  ", 2.5f},   {"1", "0", "8", 3.0f},       {"10", "0", "3", 9.965784f},
      {"10", "0", "1", 3.321928f}, {"1", "0", "0", M},         {"1", "0", "-2", M},
      {"10", "0", "2e38", M},     {"2", "0", "8", 8.0f},       {"1", "1", "5", 4.321928f},
      {"1", "1", "20", 4.321928f}, {"1", "1", "100000", 13.965784f},
      {"1", "1", "NA", 4.321928f}, {"1", "1", "", M},
  };
  for (const auto& c : cases) {
    TxtFixture f(1);
    // Column F holds a present value, so that a table of one missing cell is still a table.
    std::string err = f.read(std::string("Name\tE\tF\nGene0\t") + c.text + "\t1\n",
                             {{"take_log", c.log}, {"is_affy", c.affy}});
    const float got = f.row(0)[0];
    if (c.want == M)
      EXPECT_EQ(got, M) << c.text << " log " << c.log;
    else
      EXPECT_NEAR(got, c.want, 2e-6) << c.text << " log " << c.log;
    EXPECT_TRUE(has(err, std::string("take log is ") + c.log + "\n"));
  }
  TxtFixture f(1);
  EXPECT_FALSE(has(f.read("Name\tE\nGene0\t1\n"), "take log"));
}

TEST(ReadTxtTest, KeysMatchAliasSynonymNameOrPrefixedName) {
  TxtFixture f(5);
  f.univ->m_alias_to_id["AL"] = 1;
  f.univ->m_synonym_to_id["SY"] = 2;
  f.univ->m_name_to_id["mRNA7"] = 3;
  // With key_col 1 and first_data_col 3, column x and column skip are never read. AL matches by
  // alias, SY by synonym and RNA7 by the "m" prefixed name. The blank line is skipped. Rows a, b,
  // c, d, f and g match, which gives the count of 6.
  std::string err = f.read(
      "x\tName\tskip\tA\tB\n"
      "a\tGene0\t-\t1\t2\n"
      "b\tAL\t-\t3\n"               // ends before B: B keeps what it had
      "c\tSY\t-\t4\t5\t6\t\n"       // fields beyond the experiments are dropped
      "d\tRNA7\t-\t7\t8\n"
      "e\tnobody\t-\t9\t9\n"
      "f\tGene0\t-\t10\n"           // same gene again: wins where it reaches
      "\n"
      "g\tGene4\t-\t11\t12",        // last line without a line feed
      {{"key_col", "1"}, {"first_data_col", "3"}});
  EXPECT_EQ(f.row(0), (std::vector<float>{10, 2}));
  EXPECT_EQ(f.row(1), (std::vector<float>{3, M}));
  EXPECT_EQ(f.row(2), (std::vector<float>{4, 5}));
  EXPECT_EQ(f.row(3), (std::vector<float>{7, 8}));
  EXPECT_EQ(f.row(4), (std::vector<float>{11, 12}));
  EXPECT_TRUE(has(err, "cannot match props for var nobody\n"));
  // Only the 6 of row c is counted here; its trailing empty field is not.
  EXPECT_TRUE(has(err, "ignored 1 value fields beyond the last experiment\n"));
  EXPECT_TRUE(has(err, "match count = 6\n"));
}

TEST(ReadTxtTest, NumericKeysArePlainDecimalsWithinTheUniverse) {
  TxtFixture f(20);
  // Keys are decimal ids: 012 gives variable 12, while hex, negative, non-numeric keys and 20 (one
  // past the last id of 20 variables) are rejected. Variable 10 therefore stays missing.
  std::string err = f.read("Var_id\tE\n5\t1\n012\t2\n0x1A\t3\n-3\t4\nabc\t5\n20\t6\n");
  EXPECT_EQ(f.row(5)[0], 1);
  EXPECT_EQ(f.row(12)[0], 2);
  EXPECT_EQ(f.row(10)[0], M);
  EXPECT_EQ(f.row(0)[0], M);
  for (const char* k : {"0x1A", "-3", "abc", "20"})
    EXPECT_TRUE(has(err, std::string("cannot match props for var ") + k + "\n")) << k;
  EXPECT_TRUE(has(err, "match count = 2\n"));
}

TEST(ReadTxtTest, CountLayout) {
  TxtFixture f(2);
  // In count layout the second integer of the first line (3) is the experiment count. Fields split
  // on blanks or tabs, and rows go to variables by position, whatever their key, so a third row
  // finds no variable.
  std::string err = f.read("99 3 ignored\nk 1 2\t3\nk\t4\t5 6\nk 7 8 9\n", {{"tazo_format", "1"}});
  EXPECT_EQ(err.rfind("tazo mode, num e is 3\ngot ptop  E 3\ngot ptop  E 3\ngot ptop  E 3\n"
                      "max pid 3\n", 0),
            0u);
  EXPECT_TRUE(has(err, "cannot match props for var k\n"));  // a third row for two variables
  // Experiments of the count layout are named tazo_fmt and get property id 0, not the prop
  // argument.
  EXPECT_EQ(f.d.m_exp_names, (std::vector<std::string>(3, "tazo_fmt")));
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(f.row(0), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(f.row(1), (std::vector<float>{4, 5, 6}));
}

TEST(ReadTxtTest, SecondTableAppendsAndNormalisesOnlyItsExperiments) {
  TxtFixture f(3);
  f.read("N\tA\tB\nGene0\t1\t2\nGene1\t3\t4\n", {}, 1);
  // C and D are appended after A and B, and only they are normalised. C holds 1, 2 and 3 (mean 2,
  // population std 0.816497), so Gene0 gets (1 - 2) / 0.816497 = -1.2247. D has zero spread, the
  // reported std is 1, and every D value becomes 0.
  std::string err = f.read("N\tC\tD\nGene0\t1\t5\nGene1\t2\t5\nGene2\t3\t5\n",
                           {{"normalize_cond", "0"}}, 2);
  EXPECT_EQ(f.d.m_exp_names, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(f.d.m_series[0].exp_ids, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(has(err, "got ptop C E 2\n"));
  EXPECT_TRUE(has(err, "eid 2 mean 2 std 0.816497\neid 3 mean 5 std 1\n"));
  EXPECT_EQ(f.row(0)[0], 1);
  // Gene2 is absent from the first table, so its A value stays missing.
  EXPECT_EQ(f.row(2)[0], M);
  EXPECT_NEAR(f.row(0)[2], -1.2247448f, 2e-6);
  EXPECT_EQ(f.row(2)[3], 0);
}

TEST(ReadTxtTest, NormalisationSwitches) {
  const std::string table = "N\tA\tB\tC\nGene0\t5\t7\t3\nGene1\t1\t2\t4\n";
  {  // only the exact "1" switches the gene normalisations on
    TxtFixture f(2);
    f.read(table, {{"norm_gene_by_ref", "yes"}, {"normalize_gene", "true"}});
    EXPECT_EQ(f.row(0), (std::vector<float>{5, 7, 3}));
  }
  {
    TxtFixture f(2);
    // just_mean only subtracts the column means (3, 4.5, 3.5): 5 - 3 = 2, 7 - 4.5 = 2.5, 3 - 3.5 =
    // -0.5.
    f.read(table, {{"normalize_cond", "just_mean"}});
    EXPECT_EQ(f.row(0), (std::vector<float>{2, 2.5f, -0.5f}));
  }
  {
    TxtFixture f(2);
    // reference_col is a 0-based experiment index. Each gene subtracts its value in column C:
    // Gene0 gives 5 - 3 and 7 - 3, Gene1 gives 1 - 4 and 2 - 4.
    f.read(table, {{"norm_gene_by_ref", "1"}, {"reference_col", "2"}});
    EXPECT_EQ(f.row(0), (std::vector<float>{2, 4, 0}));
    EXPECT_EQ(f.row(1), (std::vector<float>{-3, -2, 0}));
  }
  {
    TxtFixture f(2);
    // Per gene: Gene0 has mean 5 and std 1.633, so 7 gives 2 / 1.633 = 1.2247.
    f.read(table, {{"normalize_gene", "1"}});
    EXPECT_NEAR(f.row(0)[0], 0.0f, 2e-6);
    EXPECT_NEAR(f.row(0)[1], 1.2247448f, 2e-6);
  }
  {
    TxtFixture f(2);
    // With one_array_type 0, the two experiments here get array ids 0 and 1 instead of sharing 0.
    f.read("N\tA\tB\nGene0\t1\t\nGene1\t\t4\n", {{"one_array_type", "0"}});
    EXPECT_EQ(f.d.m_exp_array, (std::vector<int>{0, 1}));
  }
}

TEST(ReadTxtTest, ExperimentsOfRemovedSeriesJoinSeriesZero) {
  TxtFixture f(1);
  std::istringstream key("0 a x 0 1 0\n1 b x 2 1 0\n"), vals("");
  // read takes two experiments, a and b, from the key stream. After read_txt, the single remaining
  // series holds a, b and C, and a and b keep property id -1.
  stderr_of([&] { f.d.read(key, vals, M); });
  f.read("N\tC\nGene0\t1\n");
  ASSERT_EQ(f.d.m_series.size(), 1u);
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{-1, -1, 7}));
  EXPECT_EQ(f.d.m_exp_series, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(f.d.m_series[0].exp_ids, (std::vector<int>{0, 1, 2}));
}

TEST(ReadTxtDeathTest, BadRecordsAndParametersAreFatal) {
  TxtFixture f(2);
  // A value that begins with a number but holds more is no measurement (text that holds no
  // number at all, "NA" or "-", is a missing value). A table that yields no value is no table.
  struct Case {
    const char *text, *message;
    const char* take_log = nullptr;
    const char* before = nullptr;  // a table read first into the same data set
  };
  const Case values[] = {
      {"", "t[0-9]+.txt: the file is empty"},
      {"\t\t\r\n\n", "t[0-9]+.txt: the file is empty"},
      {"N\tA\r\n\r\n", "t[0-9]+.txt: holds no data row after its header"},
      {"3 2\n", "t[0-9]+.txt: holds no data row after its header"},
      {"N\tA\nnobody\t1\nGene7\t2\n",
       "t[0-9]+.txt: none of its 2 data rows names a gene of the universe"},
      {"Var_id\tA\n2\t1\n-1\t1\n", "t[0-9]+.txt: none of its 2 data rows names a gene"},
      {"N\tA\tB\nGene0\t1\t12abc\n", "t[0-9]+.txt line 2: column 3: \"12abc\" is not a number"},
      {"N\tA\r\n\r\nGene0\t1.5e3xyz\r\n", "line 3: column 2: \"1.5e3xyz\" is not a number"},
      {"N\tA\nGene0\t1.5.2\n", "line 2: column 2: \"1.5.2\" is not a number"},
      {"3\n", "t[0-9]+.txt line 1: the count layout needs two integers on its first line"},
      {"3 5x\n", "t[0-9]+.txt line 1: \"5x\" is not an experiment count"},
      {"3 2147483647\n", "\"2147483647\" is not an experiment count \\(0..10000000\\)"},
      {"N\tA\tB\nGene0\tNA\t\nGene1\tnan\t-\nnobody\t1\t2\n",
       "t[0-9]+.txt: every value of its matched rows is missing"},
      {"N\tA\tB\nGene0\t0\t-1\nGene1\t\t-0.5\n",
       "t[0-9]+.txt: every value of its matched rows is missing", "1"},  // no logarithm
      {"N\tA\nGene0\t1\nGene1\tNA\nGene0\tNA\n",  // the later row of a gene overwrites
       "t[0-9]+.txt: every value of its matched rows is missing"},
      // A second table is judged by its own columns, not by the values held before it.
      {"N\tB\nGene0\tNA\nGene1\tnan\n", "t[0-9]+.txt: every value of its matched rows is missing",
       nullptr, "N\tA\nGene0\t1\n"},
  };
  for (const Case& c : values) {
    // A text whose second character is a blank or line feed begins with a one-digit count, so it
    // is read in count layout. The empty text fails the first test.
    const bool count = c.text[0] && (c.text[1] == ' ' || c.text[1] == '\n');
    Params p;
    if (count) p["tazo_format"] = "1";
    if (c.take_log) p["take_log"] = c.take_log;
    // Each death statement runs in a child process, so nothing is left in f for the next case; a
    // "before" table must be read inside the statement. Messages are regular expressions, which is
    // why the parentheses are escaped.
    EXPECT_DEATH(
        {
          if (c.before) f.read_raw(c.before, {});
          f.read_raw(c.text, p);
        },
        c.message)
        << c.text;
  }
  TxtFixture wide(100);
  // 9999999 lies within the accepted count range, yet the product with 100 variables fails a
  // separate size check.
  EXPECT_DEATH(wide.read_raw("3 9999999\n", {{"tazo_format", "1"}}),
               "t[0-9]+.txt line 1: a value table of 100 variables by 9999999 experiments is too "
               "large");
  EXPECT_DEATH(f.read_raw("N\tA\nGene0\t1\n", {{"norm_gene_by_ref", "1"}, {"reference_col", "1"}}),
               "reference_col 1 is not one of its 1 experiments");
  // Equal key and data columns are rejected, and first_data_col may be at most 1000000.
  EXPECT_DEATH(f.read_raw("N\tA\n", {{"key_col", "1"}, {"first_data_col", "1"}}),
               "key_col 1 and first_data_col 1 give no valid column layout");
  EXPECT_DEATH(f.read_raw("N\tA\n", {{"first_data_col", "2147483647"}}),
               "first_data_col 2147483647 give no valid column layout");
  EXPECT_DEATH(f.read_raw("N\tA\n", {{"first_data_col", "1000001"}}),
               "first_data_col 1000001 give no valid column layout");
  // The last column a layout may start at passes the layout check and reaches the rows.
  EXPECT_DEATH(f.read_raw("N\tA\n", {{"first_data_col", "1000000"}}),
               "t[0-9]+.txt: holds no data row after its header");
  EXPECT_DEATH(f.read_raw("2 -1\n", {{"tazo_format", "1"}}), "\"-1\" is not an experiment count");
  Params missing{{"file", "/nonexistent/table.txt"}};
  EXPECT_DEATH(f.d.read_txt(missing, 0), "cannot open table /nonexistent/table.txt");
  Params folder{{"file", testing::TempDir()}};
  // A directory cannot be opened as a table either.
  EXPECT_DEATH(f.d.read_txt(folder, 0), "cannot open table ");
}

// ---- property key tables

struct PropFixture : TxtFixture {
  // Three variables. run always rewrites prop.txt and returns the log of read_prop_key.
  PropFixture() : TxtFixture(3) {}
  std::string run(const std::string& table) {
    const std::string path = write_file("prop.txt", table);
    return stderr_of([&] { d.read_prop_key(path); });
  }
  // A "tab" directory with the two tables.
  std::string tab_dir(const std::string& expk, const std::string* expr) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    const std::string dir = data_test::kScratchStem + t->name() + "_tab" + std::to_string(++count);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/expk.txt") << expk;
    std::filesystem::remove(dir + "/expr.txt");
    if (expr) std::ofstream(dir + "/expr.txt") << *expr;
    return dir;
  }
};

TEST(PropKeyTest, LoadsTabAndTxtRecordsInOrder) {
  PropFixture f;
  const std::string expr = "0 0 1.5\n";
  const std::string dir = f.tab_dir("0 e0 x 0 1 0\n1 e1 x 0 1 0\n", &expr);
  const std::string txt = write_file("t.txt", "N\tT\nGene1\t9\n");
  // The id and the format word may be split by a TAB or a blank; parameters follow as
  // TAB-separated name-value pairs. The blank line is skipped and the CRLF end accepted.
  std::string err = f.run("4\ttab\tfile\t" + dir + "\tdefault_val\t-1.5\n\n" +
                          "6 txt\tfile\t" + txt + "\r\n");
  EXPECT_EQ(err.rfind("nm file is " + dir + "\nnm default_val is -1.5\nwill read, file is " + dir +
                      "\nm_E is 2\n", 0),
            0u);
  EXPECT_TRUE(has(err, "nm file is " + txt + "\nwill read, file is " + txt + "\n"));
  EXPECT_EQ(f.d.m_exp_names, (std::vector<std::string>{"e0", "e1", "T"}));
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{4, 4, 6}));
  // Each expr line gives variable, experiment and value: "0 0 1.5" fills variable 0 of e0, and the
  // other cells of the tab record take the default -1.5. The default does not reach T, so variable
  // 0 stays missing there.
  EXPECT_EQ(f.row(0), (std::vector<float>{1.5f, -1.5f, M}));
  EXPECT_EQ(f.row(1), (std::vector<float>{-1.5f, -1.5f, 9}));
}

TEST(PropKeyTest, ParameterLineRules) {
  PropFixture f;
  // A value followed by a TAB, a name given twice, a dangling name, blanks inside fields, a record
  // without parameters (one blank separator), blank lines, CRLF line ends and a last line without
  // a line end.
  std::string err = f.run(
      "1 geo\tk\tv 1\t\r\n"
      "2 geo\tk\ta\tk\tb\tdangling\n"
      "\n"
      "3 geo \r\n"
      "4 geo\tfile\tlast");
  // The value "v 1" keeps its blank, k is reported twice, and the dangling name is dropped
  // silently. geo records only report an empty file name or the one given, and they add no
  // experiments.
  EXPECT_EQ(err,
            "nm k is v 1\nwill read, file is \n"
            "nm k is a\nnm k is b\nwill read, file is \n"
            "will read, file is \n"
            "nm file is last\nwill read, file is last\n");
  EXPECT_EQ(f.d.m_E, 0);
}

TEST(PropKeyTest, DefaultValues) {
  PropFixture f;
  const std::string expr = "1 0 4\n";
  const std::string dir = f.tab_dir("0 e0 x 0 1 0\n", &expr);
  f.run("1 tab\tfile\t" + dir + "\tdefault_val\t-2.5\n");
  // Variable 1 has a record; variable 0 takes the default.
  EXPECT_EQ(f.row(0), (std::vector<float>{-2.5f}));
  EXPECT_EQ(f.row(1), (std::vector<float>{4.0f}));
  f.run("1 tab\tfile\t" + dir + "\tdefault_val\tNA\n");  // missing, never 0.0
  EXPECT_EQ(f.row(0), (std::vector<float>{M}));
  f.run("1 tab\tfile\t" + dir + "\n");
  EXPECT_EQ(f.row(0), (std::vector<float>{0.0f}));
  // Each read_prop_key call replaces what came before: after three runs only one experiment with
  // id 1 remains.
  EXPECT_EQ(f.d.m_exp_prop_id, (std::vector<int>{1}));
  Params p;
  // An unknown format word leaves the data set unchanged.
  stderr_of([&] { f.d.read_key("gxp", p, 3); });  // a word the key reader does not know
  EXPECT_EQ(f.d.m_E, 1);
}

TEST(PropKeyDeathTest, BadTablesAreFatal) {
  PropFixture f;
  EXPECT_DEATH(f.d.read_prop_key("/no/such/propkey"),
               "StateDataSetReal\\(619\\): cannot open propkey file /no/such/propkey");
  EXPECT_DEATH(f.d.read_prop_key(testing::TempDir()),
               "StateDataSetReal\\(619\\): cannot open propkey file");
  const std::string nodir = f.tab_dir("0 e0 x 0 1 0\n", nullptr);
  const std::string expr = "0 0 1\n";
  const std::string good = f.tab_dir("0 e0 x 0 1 0\n", &expr);
  // With the default missing, records of "NA" only (or a later "NA" over a value) hold nothing.
  const std::string na_expr = "0 0 NA\n2 1 nan\n", back_expr = "1 0 2\n1 0 NA\n";
  const std::string all_na = f.tab_dir("0 e0 x 0 1 0\n1 e1 x 0 1 0\n", &na_expr);
  const std::string taken_back = f.tab_dir("0 e0 x 0 1 0\n", &back_expr);
  const std::string no_value = "";
  const std::string no_key = f.tab_dir("\r\n", &no_value);
  // In "17 txt" no separator follows the word, and the message names the property id (17), not the
  // file line (2); "3 txt " with a blank instead reaches the table reader with an empty file name.
  // Errors from nested readers end with the prop.txt line, and the leading geo lines shift that
  // line to 2.
  const std::pair<std::string, std::string> cases[] = {
      {"1 geo\tfile\tx\n17 txt\n",
       "StateDataSetReal\\(632\\): no params at property key table line 17 \\(.*prop.txt line "
       "2\\)"},
      {"4 tab\r\n", "no params at property key table line 4 \\(.*prop.txt line 1\\)"},
      {"1 geo\tfile\tx\n# note\n2 geo\tfile\ty\n", "prop.txt line 2: \"#\" is not a property id"},
      {"id format\n", "prop.txt line 1: \"id\" is not a property id"},
      {"12abc tab\tfile\tx\n", "prop.txt line 1: \"12abc\" is not a property id"},
      {"2147483648 tab\tfile\tx\n", "prop.txt line 1: \"2147483648\" is not a property id"},
      {"1 tbl\tfile\t" + good + "\n",
       "prop.txt line 1: \"tbl\" is not a format word \\(txt, tab or geo\\)"},
      {"1 tab\tfile\t/no/dir\n", "cannot open expk /no/dir/expk.txt \\(.*prop.txt line 1\\)"},
      {"1 geo\tfile\tx\n3 txt \n", "cannot open table  \\(.*prop.txt line 2\\)"},
      {"3 txt\tfile\t" + write_file("empty.txt", "") + "\n",
       "empty.txt: the file is empty \\(.*prop.txt line 1\\)"},
      {"3 txt\tfile\t" + write_file("nogene.txt", "N\tA\nGene9\t1\n") + "\n",
       "nogene.txt: none of its 1 data rows names a gene of the universe \\(.*prop.txt line 1\\)"},
      {"1 geo\tfile\tx\n1 tab\tfile\t" + nodir + "\n",
       "cannot open expr .*/expr.txt \\(.*prop.txt line 2\\)"},
      {"1 tab\tfile\t" + good + "\tdefault_val\tnone\n",
       "\"none\" is not a default value \\(.*prop.txt line 1\\)"},
      {"1 tab\tfile\t" + good + "\tdefault_val\t1.5x\n", "\"1.5x\" is not a default value"},
      {"", "prop.txt: holds no property key record"},
      {"1 tab\tfile\t" + all_na + "\tdefault_val\tNA\n",
       "_tab[0-9]+/expr.txt: every value of its records is missing \\(.*prop.txt line 1\\)"},
      {"1 geo\tfile\tx\n1 tab\tfile\t" + taken_back + "\tdefault_val\tnan\n",
       "_tab[0-9]+/expr.txt: every value of its records is missing \\(.*prop.txt line 2\\)"},
      {"1 tab\tfile\t" + no_key + "\tdefault_val\t0\n",
       "_tab[0-9]+/expk.txt: holds no experiment record \\(.*prop.txt line 1\\)"},
  };
  for (const auto& [table, message] : cases) {
    const std::string path = write_file("prop.txt", table);
    // Each case rewrites prop.txt before its death statement runs.
    EXPECT_DEATH(f.d.read_prop_key(path), message) << table;
  }
}

}  // namespace
