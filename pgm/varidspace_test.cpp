// Variable id space table: table lines, generated names and the bad lines that are fatal.
#include "pgm/varidspace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;
using testing::Pair;

TEST(VarIdSpaceTest, ReadsNamesAndAttributes) {
  VarIdSpace s;
  CerrCapture trace;
  // A single line for id 2 sizes the tables to 3, leaving ids 0 and 1 with empty names.
  std::istringstream in("2\ta\tb\tk\tv\n");
  s.read_tab(in, "ids.tab");
  EXPECT_EQ(trace.text(), "line fields 5\n");
  EXPECT_THAT(s.get_names(), ElementsAre("", "", "a"));
  EXPECT_THAT(s.get_alt_names(), ElementsAre("", "", "b"));
  ASSERT_EQ(s.get_attrs().size(), 3u);
  EXPECT_THAT(s.get_attrs()[2], ElementsAre(Pair("k", "v")));
  EXPECT_THAT(s.get_name2id(), ElementsAre(Pair("a", 2)));
  EXPECT_THAT(s.get_attr2id(), ElementsAre(Pair("v", 2)));
  EXPECT_THAT(s.get_id_map(), ElementsAre(Pair(2, 2)));
}

TEST(VarIdSpaceTest, TableShapesFromSeveralLines) {
  struct Case {
    std::string text;
    std::vector<std::string> names, alt;
  } cases[] = {
      {"1\tx\tX\n3\ty\tY\n", {"", "x", "", "y"}, {"", "X", "", "Y"}},
      {"3\ty\tY\n1\tx\tX\n", {"", "x", "", "y"}, {"", "X", "", "Y"}},
      // CRLF lines, a blank line, ignored text after the id, a last line without line end, a
      // first name with a space and an empty second name.
      {"0 junk\tp q\t\r\n\n  1\tr\ts", {"p q", "r"}, {"", "s"}},
      // White space before the id, TABs included.
      {"\t 1\tx\tX\n \t0\ty\tY\n", {"y", "x"}, {"Y", "X"}},
      // A later line for an id replaces its names.
      {"0\ta\tb\n0\tc\td\n", {"c"}, {"d"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    VarIdSpace s;
    CerrCapture trace;
    std::istringstream in(c.text);
    s.read_tab(in, "ids.tab");
    EXPECT_EQ(s.get_names(), c.names) << c.text;
    EXPECT_EQ(s.get_alt_names(), c.alt) << c.text;
    // The trace is checked only for empty input, where no line is read and nothing is written.
    if (c.text.empty()) {
      EXPECT_EQ(trace.text(), "");
    }
  }
}

TEST(VarIdSpaceTest, RepeatedIdsAddAttributesAndRemapValues) {
  VarIdSpace s;
  CerrCapture trace;
  // Id 0 appears twice: its attributes accumulate, and the value v, given again by id 1, now maps
  // to 1.
  std::istringstream in("0\ta\tb\tk1\tv\n1\tc\td\tk2\tv\n0\te\tf\tk3\tw\n");
  s.read_tab(in, "ids.tab");
  EXPECT_THAT(s.get_attrs()[0], ElementsAre(Pair("k1", "v"), Pair("k3", "w")));
  EXPECT_THAT(s.get_attr2id(), ElementsAre(Pair("v", 1), Pair("w", 0)));
  // Both names given to id 0 still map to it.
  EXPECT_THAT(s.get_name2id(), ElementsAre(Pair("a", 0), Pair("c", 1), Pair("e", 0)));
}

TEST(VarIdSpaceTest, GeneratedNames) {
  VarIdSpace s;
  CerrCapture trace;
  std::istringstream in("1\tx\tX\tk\tv\n");
  s.read_tab(in, "ids.tab");
  // Generated names overwrite ids 0 .. 2 and entry 3 is left empty. The attributes, the name map
  // and id 1's entry in the id map survive.
  s.init_idspace(3);
  EXPECT_THAT(s.get_names(), ElementsAre("Gene0", "Gene1", "Gene2", ""));
  EXPECT_THAT(s.get_alt_names(), ElementsAre("Gene0", "Gene1", "Gene2", ""));
  EXPECT_THAT(s.get_attrs()[1], ElementsAre(Pair("k", "v")));  // kept
  EXPECT_THAT(s.get_id_map(), ElementsAre(Pair(0, 0), Pair(1, 1), Pair(2, 2)));
  EXPECT_THAT(s.get_name2id(), ElementsAre(Pair("x", 1)));  // not changed
}

TEST(VarIdSpaceDeathTest, BadLinesAreFatalNamingFileAndLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"4\ta\n",
       "Field number 2 is too small \\(at least 3 fields are required\\) in reading var id space "
       "table \\(ids.tab line 1\\)"},
      {"0\ta\tb\n\n7\r\n", "Field number 1 is too small .* \\(ids.tab line 3\\)"},
      {"0\ta\tb\n-3\tc\td\n", "ids.tab line 2: Negative id -3 in reading var id space table"},
      {"1\ta\tb\tkey\n", "ids.tab line 1: Attribute key key has no value in reading var id space table"},
      {"1\ta\tb\tk\tv\tlast", "ids.tab line 1: Attribute key last has no value"},
      {"0\ta\tb\n2147483648\tc\td\n", "ids.tab line 2: Id that is not an int in reading var id space table"},
      {"0\ta\tb\n2147483647\tc\td\n", "ids.tab line 2: Id 2147483647 is above the bound 10000000 in reading var id space table"},
      {"0\ta\tb\n10000001\tc\td\n", "ids.tab line 2: Id 10000001 is above the bound"},
      // A text line is an error, not the end of the table.
      {"0\ta\tb\nname\t1\t2\n1\tc\td\n", "ids.tab line 2: Id that is not an int in reading var id space table: \"name\""},
      {"12abc\ta\tb\n", "ids.tab line 1: Id that is not an int .*\"12abc\""},
      {"\ta\tb\n", "ids.tab line 1: Id that is not an int .*\"a\""},
      {"0\ta\tb\n\t\tc\td\n", "ids.tab line 2: Id that is not an int .*\"c\""},
  };
  // Each bad line must be fatal, with a message that names the file and the line.
  for (const auto& [text, message] : cases) {
    VarIdSpace s;
    std::istringstream in(text);
    EXPECT_DEATH(s.read_tab(in, "ids.tab"), message) << text;
  }
}

}  // namespace
