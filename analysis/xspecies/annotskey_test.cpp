// Annotation key table: record layout (TAB-ended fields, skipped integer), id growth, repeated
// keys and ids, and the fatal records.
#include "analysis/xspecies/annotskey.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
// Reads the text as one whole table named "annots.txt", the name each death case expects at the
// head of its message; a fatal record ends the process instead of returning.
AnnotsKey read_key(const std::string& text) {
  AnnotsKey k;
  std::istringstream in(text);
  k.read(in, "annots.txt");
  return k;
}
using S = std::vector<std::string>;
using M = std::map<std::string, int>;
}  // namespace

// Every case checks all three members, so an id gap shows up as empty slots: ids 2 and 0 give
// vectors of size 3 with slot 1 empty, while key_ids holds only the keys actually read, and a
// replaced id leaves its old key mapped.
TEST(AnnotsKeyTest, RecordsFillKeysDescriptionsAndTheReverseMap) {
  struct Case {
    const char* what;
    std::string text;
    S keys, descs;
    M ids;
  };
  const std::vector<Case> cases = {
      {"empty stream", "", {}, {}, {}},
      {"ids in any order, gaps stay empty",
       "2\tGO:2\tx\tsecond term\t7\n\n0\tGO:0\tx\tfirst term\t1",
       {"GO:0", "", "GO:2"}, {"first term", "", "second term"}, {{"GO:0", 0}, {"GO:2", 2}}},
      {"same key twice: the later id in the map",
       "0\tK\tx\ta\t1\n1\tK\tx\tb\t1\n", {"K", "K"}, {"a", "b"}, {{"K", 1}}},
      {"same id twice: the later record replaces, the earlier key stays mapped",
       "0\tA\tx\ta\t1\n0\tB\tx\tb\t1\n", {"B"}, {"b"}, {{"A", 0}, {"B", 0}}},
      {"blanks stay in fields, an empty key is a key, CRLF line ends",
       "0\tmy key\tx\tlong description here\t3\r\n1\t\tx\tnone\t3\r\n",
       {"my key", ""}, {"long description here", "none"}, {{"my key", 0}, {"", 1}}},
      {"a line end inside a field is an ordinary character",
       "0\tK\tx\ttwo\nlines\t3\n", {"K"}, {"two\nlines"}, {{"K", 0}}},
      {"text after the id in its field is discarded", "4 old\tK\tx\td\t1\n",
       {"", "", "", "", "K"}, {"", "", "", "", "d"}, {{"K", 4}}},
  };
  // Each expectation streams the case name, so a failure says which layout broke.
  for (const Case& c : cases) {
    const AnnotsKey k = read_key(c.text);
    EXPECT_EQ(k.keys, c.keys) << c.what;
    EXPECT_EQ(k.descs, c.descs) << c.what;
    EXPECT_EQ(k.key_ids, c.ids) << c.what;
  }
  // A second read adds to the first.
  AnnotsKey k = read_key("0\tA\tx\ta\t1\n");
  // The second read keeps the first stream's entries and grows the vectors from size 1 to 2; its
  // source name only changes messages.
  std::istringstream more("1\tB\tx\tb\t1\n");
  k.read(more, "more.txt");
  EXPECT_EQ(k.keys, (S{"A", "B"}));
}

// Messages are regular expressions for EXPECT_DEATH, hence the escaped parentheses; 2147483647
// passes as an int but is above the 10,000,000 bound, and 99999999999 does not fit an int at all.
TEST(AnnotsKeyDeathTest, BadRecordsAreFatalNamingFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0\tA\tx\ta\t1\n1\tB\tx",
       "annots.txt line 2: the record of annotation id 1 is cut short by the end of input"},
      {"0\tA\tx\ta\t1\nid\tkey\tx\tdesc\tn\n", "annots.txt line 2: \"id\" is not an annotation id"},
      {"0\tA\tx\ta\t1\n\n12abc\tB\tx\tb\t1\n",
       "annots.txt line 3: \"12abc\" is not an annotation id"},
      {"-3\tB\tx\tb\t1\n", "annots.txt line 1: \"-3\" is not an annotation id \\(0..10000000\\)"},
      {"2147483647\tB\tx\tb\t1\n", "line 1: \"2147483647\" is not an annotation id \\(0..10000000\\)"},
      {"99999999999\tB\tx\tb\t1\n", "line 1: \"99999999999\" is not an annotation id"},
      {"nan\tB\tx\tb\t1\n", "line 1: \"nan\" is not an annotation id"},
      {"0\tK\tx\td\tnone\r\n1\tL\tx\te\t1\n", "annots.txt line 1: \"none\" is not a final integer"},
      {"0\tK\tx\td\t1\textra\n", "line 1: \"1\textra\" is not a final integer"},
      {"0\tK\tx\td\t\n", "line 1: \"\" is not a final integer"},
  };
  // The case text is added to any failure, naming the input whose death did not match.
  for (const auto& c : cases) EXPECT_DEATH(read_key(c.text), c.message) << c.text;
}
