// Gene universe: both table readers (records, duplicates, the seventh column and synonym lists,
// where a table ends), the generated universe, and the fatal records.
#include "model/varuniverse.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "model/modelvar.h"

namespace {

// Reads a short table into u and returns what was written on standard error.
std::string read_short(VarUniverse& u, const std::string& text) {
  // Captures standard error because finish_read always writes two closing lines there.
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  u.read_short_tabs(in);
  return testing::internal::GetCapturedStderr();
}

// The second stream is set to fail, so any read from it would show. read_tabs never reads it, and
// the result stays the same.
std::string read_full(VarUniverse& u, const std::string& text) {
  std::istringstream in(text), second;
  second.setstate(std::ios::failbit);  // never read
  testing::internal::CaptureStderr();
  u.read_tabs(in, second);
  return testing::internal::GetCapturedStderr();
}

// With no record, max_id stays -1 and finish_read cuts the table to zero variables.
TEST(ShortTableTest, EmptyTableGivesNoVariables) {
  VarUniverse u(nullptr);
  EXPECT_EQ(read_short(u, ""), "max id is -1\nfinish reading all objects\n");
  EXPECT_EQ(u.num_vars(), 0);
}

// Records may come in any order and may be TAB-separated. The table grows to the largest id plus
// one, and ids 1..4 keep null variables and empty aliases.
TEST(ShortTableTest, GapsStayEmptyAndEveryVariableIsAGene) {
  VarUniverse u(nullptr);
  EXPECT_EQ(read_short(u, "5 YFL g5\n0 YAL\tg0\n"), "max id is 5\nfinish reading all objects\n");
  ASSERT_EQ(u.num_vars(), 6);
  ASSERT_EQ(u.m_aliases.size(), 6u);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(u.m_vars[i], nullptr);
    EXPECT_EQ(u.m_aliases[i], "");
  }
  EXPECT_EQ(u.m_vars[5]->m_name, "YFL");
  EXPECT_EQ(u.m_vars[5]->m_id, 5);
  EXPECT_STREQ(u.get_var_type_name(0), "gene");
  EXPECT_EQ(u.id_of_name("YAL"), 0);
  EXPECT_EQ(u.id_of_alias("g5"), 5);
  EXPECT_EQ(u.id_of_alias("YFL"), -1);
  EXPECT_EQ(u.get_alias(0), "g0");
}

TEST(ShortTableTest, AKeyGivenToTwoGenesMovesWithAWarning) {
  VarUniverse u(nullptr);
  const std::string err = read_short(u, "0 c z\r\n\n  \t\n1 c w\n2 d w\n");
  EXPECT_NE(err.find("gene table line 4: name c of gene 0 is given again to gene 1"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("gene table line 5: alias w of gene 1 is given again to gene 2"),
            std::string::npos)
      << err;
  EXPECT_EQ(u.id_of_name("c"), 1);
  EXPECT_EQ(u.id_of_alias("w"), 2);
  EXPECT_EQ(u.id_of_alias("z"), 0);  // CRLF: the alias keeps no "\r"
  EXPECT_EQ(u.m_vars[0]->m_name, "c");
  EXPECT_EQ(u.m_vars[1]->m_name, "c");
}

// The second read cuts the variables to max id 1 plus one. The alias table keeps its five entries
// from id 4, and the name map still points at the dropped id 4.
TEST(ShortTableTest, RefillCutsVariablesButKeepsAliases) {
  VarUniverse u(nullptr);
  read_short(u, "4 a x\n");
  read_short(u, "1 b y\n");
  EXPECT_EQ(u.num_vars(), 2);
  EXPECT_EQ(u.m_aliases.size(), 5u);
  EXPECT_EQ(u.id_of_name("a"), 4);  // the maps keep their earlier keys
}

// Plain reads for the death tests: the fatal message must reach the real error stream.
void short_only(VarUniverse& u, const std::string& text) {
  std::istringstream in(text);
  u.read_short_tabs(in);
}

void full_only(VarUniverse& u, const std::string& text) {
  std::istringstream in(text);
  u.read_tabs(in, in);
}

// EXPECT_DEATH runs each statement in a child process, so the shared universe u is unchanged
// between cases. A 20-digit id overflows even long long and is reported as not an id, while
// 99999999999 and 2147483647 parse and fail the bound.
TEST(ShortTableDeathTest, BadRecordsAreFatalAndNamed) {
  VarUniverse u(nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"0 a b\n7 c", "gene table line 2: a gene record is id, name and alias; found 2 fields"},
      {"0 a b x 1 c d\n", "gene table line 1: a gene record is id, name and alias; found 7"},
      {"0 a b\nx1 c d\n", "gene table line 2: \"x1\" is not a gene id"},
      {"99999999999 a b\n", "gene table line 1: gene id 99999999999 is outside 0..10000000"},
      {"99999999999999999999 a b\n", "gene table line 1: \"99999999999999999999\" is not a gene id"},
      {"2147483647 a b\n", "gene table line 1: gene id 2147483647 is outside 0..10000000"},
      {"-1 a b\n", "gene table line 1: gene id -1 is outside"},
      {"id name alias\n0 a b\n", "gene table line 1: \"id\" is not a gene id"},
      // CR-only line ends: not one gene whose alias runs to the end of the file.
      {"0 a b\r1 c d\r2 e f\r", "gene table line 1: a lone carriage return inside the line"},
      {"0 a b\n1 c d\n0 e f\n", "gene table line 3: gene id 0 is given twice"},
  };
  for (const auto& [text, message] : cases) EXPECT_DEATH(short_only(u, text), message) << text;
}

// In the first line, fields 0..6 are "3 n3 gene 0 0 a3 s3" and "note" is the seventh column. After
// the TAB, "p" and "q" are synonyms. In the fifth record, the TAB right after the separator starts
// a list holding one empty synonym.
TEST(FullTableTest, SeventhColumnAndSynonymLists) {
  VarUniverse u(nullptr);
  const std::string table =
      "3 n3 gene 0 0 a3 s3 note\tp\tq\n"   // list after the seventh column
      "4 n4 mRNA x y a4 s4 two words\n"    // seventh column only, may hold blanks
      "5 n5 tf 0 0 a5 s5 \t\n"             // empty seventh column, empty synonym
      "6 n6 gene 0 0 a6 s6 c\tr \tlast\r\n"  // CRLF: the last piece keeps no "\r"
      "7 n7 gene 0 0 a7 s7 c\tend";          // a last line without a line end reads in full
  EXPECT_EQ(read_full(u, table), "max id is 7\nfinish reading all objects\n");
  ASSERT_EQ(u.num_vars(), 8);
  for (const char* s : {"s3", "p", "q"}) EXPECT_EQ(u.id_of_synonym(s), 3) << s;
  EXPECT_EQ(u.id_of_synonym("s4"), 4);
  EXPECT_EQ(u.id_of_synonym("two"), -1);
  EXPECT_EQ(u.id_of_synonym("words"), -1);
  EXPECT_EQ(u.id_of_synonym(""), 5);
  EXPECT_EQ(u.id_of_synonym("r "), 6);  // blanks belong to the synonym
  EXPECT_EQ(u.id_of_synonym("last"), 6);
  EXPECT_EQ(u.id_of_synonym("end"), 7);
  EXPECT_STREQ(u.get_var_type_name(4), "mrna");
  EXPECT_EQ(u.m_vars[4]->get_state_card(), 2);
  EXPECT_STREQ(u.get_var_type_name(5), "tf");
  EXPECT_EQ(u.id_of_name("n4"), 4);
  EXPECT_EQ(u.get_alias(5), "a5");
  EXPECT_EQ(u.id_of_alias("a6"), 6);
}

TEST(FullTableTest, LineEndingAtFieldSixEndsOnlyItsRecord) {
  VarUniverse u(nullptr);
  read_full(u, "1 n1 gene 0 0 a1 s1\n2 n2 gene 0 0 a2 s2 x\tkept\n3 n3 gene 0 0 a3 s3 x\n");
  ASSERT_NE(u.m_vars[2], nullptr);
  EXPECT_EQ(u.id_of_name("n2"), 2);
  EXPECT_EQ(u.id_of_synonym("kept"), 2);
  EXPECT_EQ(u.id_of_synonym("s1"), 1);
  EXPECT_EQ(u.id_of_name("n3"), 3);
}

// The full reader checks the range inside to_int, so -1 and 2000000000 get "is not a gene id" with
// the bound quoted. Type names are looked up as written, so "Gene" is unknown, and a "#" line is
// read as a record.
TEST(FullTableDeathTest, BadRecordsAreFatalAndNamed) {
  VarUniverse u(nullptr);
  const std::pair<const char*, const char*> cases[] = {
      {"-1 n gene 0 0 a s x\n", "gene table line 1: \"-1\" is not a gene id \\(0..10000000\\)"},
      {"0 n gene 0 0 a s x\n1 m gene 0",
       "gene table line 2: a gene record is an id and six "
       "fields; found 4 fields"},
      {"0 n Gene 0 0 a s x\n", "Didn't Find entry for Gene \\(gene table line 1\\)"},
      {"0 n gene 0 0 a s x\n# note\n1 m gene 0 0 b t x\n",
       "gene table line 2: \"#\" is not a gene id"},
      {"id name type f3 f4 alias syn\n", "gene table line 1: \"id\" is not a gene id"},
      {"12abc n gene 0 0 a s x\n", "gene table line 1: \"12abc\" is not a gene id"},
      {"2147483647 n gene 0 0 a s x\n", "\"2147483647\" is not a gene id \\(0..10000000\\)"},
      {"2000000000 n gene 0 0 a s x\n", "\"2000000000\" is not a gene id \\(0..10000000\\)"},
  };
  for (const auto& [text, message] : cases) EXPECT_DEATH(full_only(u, text), message) << text;
}

// init_idspace writes nothing and never grows the alias table, so get_alias returns the empty
// string through its bound check.
TEST(GeneratedUniverseTest, NumberedGenesWithoutAliases) {
  VarUniverse u(nullptr);
  testing::internal::CaptureStderr();
  u.init_idspace(3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(u.num_vars(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(u.id_of_name("Gene" + std::to_string(i)), i);
    EXPECT_EQ(u.m_vars[i]->m_id, i);
    EXPECT_EQ(u.get_alias(i), "");
  }
  EXPECT_TRUE(u.m_aliases.empty());
  EXPECT_TRUE(u.m_alias_to_id.empty());
  EXPECT_TRUE(u.m_synonym_to_id.empty());
}

}  // namespace
