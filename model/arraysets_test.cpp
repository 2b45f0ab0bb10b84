// Array gene sets, array classes of variables and condition sets.
#include "model/arraysets.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/data_test_util.h"
#include "model/dataset.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// Reads both tables from strings and returns everything read wrote to stderr, so tests can check
// the progress messages as well as the sets.
std::string read_sets(ArraysGeneSets& a, const std::string& key, const std::string& data) {
  std::istringstream k(key), d(data);
  return stderr_of([&] { a.read(k, d); });
}

// Key records may come in any order, with CRLF endings, blank lines and trailing text; the highest
// id, 1, gives two arrays. The pairs 1 2, 0 0 and 1 0 set array 1 variable 2, array 0 variable 0
// and array 1 variable 0.
TEST(ArraysGeneSetsTest, KeyDeclaresArraysAndPairsMarkGenes) {
  auto u = make_univ(3);
  ArraysGeneSets a(*u);
  EXPECT_EQ(read_sets(a, "1 chipB any text\r\n\n0 chipA\n", "1 2\r\n0 0 1 0\n"),
            "will read array set \ndone read array set\n");
  EXPECT_EQ(a.array_genes, (std::vector<std::vector<bool>>{{true, false, false},
                                                           {true, false, true}}));
}

TEST(ArraysGeneSetsDeathTest, IdsOutsideTheTablesAreFatal) {
  auto u = make_univ(3);
  // Each run builds a fresh ArraysGeneSets, so no array declared by an earlier case carries over.
  auto run = [&](const char* key, const char* data) {
    ArraysGeneSets a(*u);
    std::istringstream k(key), d(data);
    a.read(k, d);
  };
  // The key declares only array 0, so num_arrays() is 1 and array id 1 lies outside it.
  EXPECT_DEATH(run("0 a\n", "1 0\n"), "array id 1 is not one of the 1 arrays");
  EXPECT_DEATH(run("0 a\n", "0 3\n"), "variable id 3 of array 0 out of range \\[0..3\\)");
  // A bad key record aborts at its own line: the second case dies on "name" before "5 never" could
  // allocate six arrays.
  const std::pair<const char*, const char*> bad_keys[] = {
      {"-1 a\n", "array key table line 1: \"-1\" is not an array id \\(0..100000\\)"},
      {"0 a\nname\n5 never\n", "array key table line 2: \"name\" is not an array id"},
      {"0 a\n5\n", "array key table line 2: an array key record is an array id and a name"},
      {"0 a\n# chips\n", "array key table line 2: \"#\" is not an array id"},
      {"2147483647 a\n", "\"2147483647\" is not an array id \\(0..100000\\)"},
      {"12abc a\n", "array key table line 1: \"12abc\" is not an array id"},
  };
  for (const auto& [key, message] : bad_keys) EXPECT_DEATH(run(key, ""), message) << key;
  // With 100000 genes, id 0 needs 1 * (12500 + 64) bytes and passes, but id 99999 needs 100000 *
  // 12564 = 1256400000 bytes, above 1073741824. The custom source names show up in the message.
  auto wide = make_univ(100000);
  ArraysGeneSets sets(*wide);
  std::istringstream k("0 a\n99999 z\n"), d("");
  EXPECT_DEATH(sets.read(k, d, "arrk.txt", "arrd.txt"),
               "arrk.txt line 2: array id 99999 would need more than 1 GB of gene flags for "
               "100000 genes");
  // Membership failures: an odd word count, words that are not integers, and an integer that
  // parses but is not below the 3 variables.
  const std::pair<const char*, const char*> bad[] = {
      {"0 0\n1", "array membership table line 2: records are pairs .* cut short"},
      {"0 x\n", "array membership table line 1: \"x\" is not a variable id"},
      {"0 0\n\nnan 1\n", "array membership table line 3: \"nan\" is not an array id"},
      {"0 1e50\n", "line 1: \"1e50\" is not a variable id"},
      {"0 2147483647\n", "line 1: variable id 2147483647 of array 0 out of range"},
      {"array var\n", "line 1: \"array\" is not an array id"},
  };
  for (const auto& [data, message] : bad) EXPECT_DEATH(run("0 a\n", data), message) << data;
}

// A data set over four variables and four experiments with the given array types.
struct ECFixture {
  // The class tests below expect four experiments after set_max_eid, one entry of ec_exps each.
  std::unique_ptr<VarUniverse> univ = make_univ(4);
  StateDataSetReal d{univ.get()};
  ArraysGeneSets sets{*univ};
  ECFixture() { d.set_max_eid(4, 0.0f); }
};

// Without m_arrays every variable falls into class 0, measured by every experiment; ec_arrays
// stays empty, so num_classes() counts ec_exps instead.
TEST(ArrayVarECTest, NoArraySetsGiveOneClass) {
  ECFixture f;
  std::string err;
  std::unique_ptr<ArrayVarEC> ec;
  err = stderr_of([&] { ec = std::make_unique<ArrayVarEC>(f.d); });
  EXPECT_EQ(err, "init array var ec to nothing\n");
  EXPECT_EQ(ec->var_ec, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_TRUE(ec->ec_arrays.empty());
  EXPECT_EQ(ec->ec_exps, (std::vector<std::vector<bool>>{{true, true, true, true}}));
}

// Masks per variable are 1, 3, 0, 3. Classes are numbered by first appearance, so mask 1 becomes
// class 0, mask 3 class 1 and mask 0 class 2. Experiment 0 (array 0) measures classes 0 and 1,
// experiment 1 (array 1) only class 1. Experiments 2 and 3 have unknown arrays and measure all
// three classes.
TEST(ArrayVarECTest, ClassesOfEqualMembership) {
  ECFixture f;
  // Array 0 carries 0, 1, 3; array 1 carries 1, 3; nobody carries 2.
  read_sets(f.sets, "0 a\n1 b\n", "0 0 0 1 0 3 1 1 1 3\n");
  f.d.m_arrays = &f.sets;
  f.d.m_exp_array = {0, 1, -1};  // the fourth experiment has no entry: unknown
  ArrayVarEC ec(f.d);
  EXPECT_EQ(ec.var_ec, (std::vector<int>{0, 1, 2, 1}));
  EXPECT_EQ(ec.ec_arrays, (std::vector<uint32_t>{1u, 3u, 0u}));
  EXPECT_EQ(ec.ec_exps, (std::vector<std::vector<bool>>{{true, false, true, true},
                                                        {true, true, true, true},
                                                        {false, false, true, true}}));
}

// With 32 arrays carrying every gene there is one mask with all 32 bits set, and type 31 shifts
// safely.
TEST(ArrayVarECDeathTest, TooManyArraysOrUnknownArrayType) {
  ECFixture f;
  f.sets.array_genes.assign(32, std::vector<bool>(4, true));
  f.d.m_arrays = &f.sets;
  f.d.m_exp_array = {31, 0, 0, 0};
  EXPECT_EQ(ArrayVarEC(f.d).ec_arrays, (std::vector<uint32_t>{0xFFFFFFFFu}));
  // Type 32 equals num_arrays(), so it is rejected after the classes are built.
  f.d.m_exp_array[2] = 32;
  EXPECT_DEATH(ArrayVarEC(f.d), "experiment 2 has array type 32 but only 32 arrays exist");
  // At 33 arrays the size limit fires before any experiment type is checked.
  f.sets.array_genes.resize(33, std::vector<bool>(4, false));
  EXPECT_DEATH(ArrayVarEC(f.d),
               "Calc array ECs with more the 32 arrays is not yet implemented \\(but is very "
               "simple to carry out...\\)");
}

std::string read_conds(ConditionsSet& c, const std::string& key, const std::string& attrs) {
  std::istringstream k(key), a(attrs);
  return stderr_of([&] { c.read(k, a); });
}

// A repeated key id overwrites the name ("heat" becomes "hot"), and id 5 sizes the table to 6. Id
// 0 stays unnamed. "1 const 12 3" has no tab after its separator, so its first field is the whole
// "const 12 3" and the line is skipped. prefix_int reads " 7" as 7 and "1.5" as 1, and the last
// line is read even without a newline.
TEST(ConditionsSetTest, KeyNamesAndConstPerturbations) {
  ConditionsSet c;
  std::string err = read_conds(c, "5 heat rest\n1 cold\n5 hot\n",
                               "5\tconst\t12\t3\n"
                               "5\tconst\t 7\t1.5\n"
                               "1 const 12 3\n"
                               "1\tcolour\tred\n"
                               "1\tconst\t4\t-2");
  EXPECT_EQ(err, "will read log set \nunknown cond attr name const 12 3\n"
                 "unknown cond attr name colour\ndone read logattr\n");
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[5].name, "hot");
  EXPECT_EQ(c[1].name, "cold");
  EXPECT_EQ(c[0].name, "");
  ASSERT_EQ(c[5].perturbs.size(), 2u);
  EXPECT_EQ(c[5].perturbs[0].var, 12);
  EXPECT_EQ(c[5].perturbs[0].value, 3.0f);
  EXPECT_EQ(c[5].perturbs[1].var, 7);
  EXPECT_EQ(c[5].perturbs[1].value, 1.0f);
  ASSERT_EQ(c[1].perturbs.size(), 1u);
  EXPECT_EQ(c[1].perturbs[0].value, -2.0f);
}

TEST(ConditionsSetDeathTest, BadRecordsAreFatal) {
  struct Case {
    const char *key, *attrs, *message;
  } cases[] = {
      {"0 a\n", "3\tconst\t1\t1\n",
       "condition attribute line of undeclared condition 3 \\(condition attribute table line 1\\)"},
      {"0 a\n", "0\tconst\t1\t1\n0\tconst\t1\n",
       "const attribute of condition 0 needs a variable and a value \\(condition attribute table "
       "line 2\\)"},
      {"0 a\n", "0x\tconst\t1\t1\n",
       "condition attribute table line 1: \"0x\" is not a condition id"},
      {"0 a\n1\n", "",
       "condition key table line 2: a condition key record is a condition id and a name"},
      {"x a\n", "", "condition key table line 1: \"x\" is not a condition id"},
      {"-1 a\n", "", "\"-1\" is not a condition id \\(0..10000000\\)"},
      {"2147483647 a\n", "", "\"2147483647\" is not a condition id \\(0..10000000\\)"},
      {"0 a\n", "1\tconst\t1\t1\n",
       "condition attribute line of undeclared condition 1 \\(condition attribute table line 1\\)"},
  };
  // Each case reads into a fresh set, so conditions declared by earlier cases cannot hide an
  // undeclared id.
  for (const Case& c : cases) {
    ConditionsSet set;
    std::istringstream k(c.key), a(c.attrs);
    EXPECT_DEATH(set.read(k, a), c.message) << c.key << "|" << c.attrs;
  }
}

}  // namespace
