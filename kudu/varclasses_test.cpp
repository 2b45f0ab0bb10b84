// The annotation class table: key and membership tables, chip filtering, failures.
#include "base/scratch_testing.h"
#include "kudu/varclasses.h"
#include "base/encoding_testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

std::vector<int> members_of(const ds_bitvec& v) {
  std::vector<int> out;
  for (int i = 0; i < v.size; ++i)
    if (v.get_ind(i)) out.push_back(i);
  return out;
}

// Reads both tables from text, returning what the reader wrote to standard error.
std::string read_tables(VarClasses& vc, const std::string& keys, const std::string& data, int n,
                        const ds_bitvec* chip = nullptr) {
  std::istringstream k(keys), d(data);
  testing::internal::CaptureStderr();
  vc.read(k, d, n, chip);
  return testing::internal::GetCapturedStderr();
}

// The same without capturing, for death tests (the child's standard error is matched).
void read_plain(VarClasses& vc, const std::string& keys, const std::string& data, int n,
                const ds_bitvec* chip = nullptr) {
  std::istringstream k(keys), d(data);
  vc.read(k, d, n, chip);
}

TEST(VarClassesTest, ReadsKeysDescriptionsAndMembers) {
  VarClasses vc;
  const std::string err = read_tables(
      vc, "0\tGO:1\tcell cycle\t3\r\n5\tGO:5\tDNA repair, mismatch\t0\n",
      "0 1\n0\t3\r\n\n5 3\n0 1\n", 6);
  EXPECT_EQ(err, "max class id 6\nout of here\n");
  ASSERT_EQ(vc.m_members.size(), 6u);
  ASSERT_EQ(vc.m_keys.size(), 6u);
  ASSERT_EQ(vc.m_descriptions.size(), 6u);
  EXPECT_EQ(vc.m_keys[0], "GO:1");
  EXPECT_EQ(vc.m_descriptions[0], "cell cycle");
  EXPECT_EQ(vc.m_keys[5], "GO:5");
  EXPECT_EQ(vc.m_descriptions[5], "DNA repair, mismatch");
  EXPECT_EQ(vc.m_keys[2], "");  // no key record: empty key and description
  EXPECT_EQ(vc.m_key_to_id.at("GO:5"), 5);
  EXPECT_EQ(members_of(vc.m_members[0]), (std::vector<int>{1, 3}));
  EXPECT_EQ(members_of(vc.m_members[5]), (std::vector<int>{3}));
  EXPECT_EQ(vc.m_members[0].on_bits(), 2u);  // the repeated pair sets its bit once ...
  ASSERT_EQ(vc.m_gene_classes.size(), 6u);
  EXPECT_EQ(vc.m_gene_classes[1], (std::vector<int>{0, 0}));  // ... and is listed twice
  EXPECT_EQ(vc.m_gene_classes[3], (std::vector<int>{0, 5}));
}

// Tables longer than the reader's buffer, a line longer than it, CRLF and blank lines, no line
// end at the end: records and line numbers are those of reading line by line.
TEST(VarClassesTest, LongTablesAndLongLinesReadAsLineByLine) {
  const std::string long_text(700000, 'x');
  const std::string keys = "0\tGO:0\t" + long_text + "\t1\r\n1\tGO:1\tshort\t2";
  std::string data;
  for (int i = 0; i < 100000; ++i)
    data += std::to_string(i % 2) + (i % 3 ? " " : " \t ") + std::to_string(i % 1000) + "\r\n";
  data += "\n \t\n1 999";  // lines 100001 (empty) and 100002 (blanks), then 100003
  VarClasses vc;
  read_tables(vc, keys, data, 1000);
  ASSERT_EQ(vc.m_members.size(), 2u);
  EXPECT_EQ(vc.m_descriptions[0], long_text);
  EXPECT_EQ(vc.m_descriptions[1], "short");
  EXPECT_EQ(vc.m_key_to_id.at("GO:1"), 1);
  EXPECT_EQ(vc.m_members[0].on_bits(), 500u);  // the even genes
  EXPECT_EQ(vc.m_members[1].on_bits(), 500u);
  EXPECT_EQ(vc.m_gene_classes[998], std::vector<int>(100, 0));  // every repeat listed
  EXPECT_EQ(vc.m_gene_classes[999], std::vector<int>(101, 1));

  VarClasses bad;
  EXPECT_DEATH(read_plain(bad, keys, data + "\n0 x\n", 1000),
               "class membership table line 100004: \"x\" is not a gene id");
}

// The reader takes the table in blocks of 256 kB: a record cut by a block end, at every place
// from its first digit to its line end (a CRLF cut between "\r" and "\n" included), reads as
// one record, a bad token cut the same way is still the whole bad token on its own line, and a
// table ending right at a block end, with or without a line end, loses no record.
TEST(VarClassesTest, RecordsCutByTheReadBlockReadWhole) {
  constexpr std::size_t kBlock = std::size_t(1) << 18;
  const std::string keys = "0\ta\tA\t0\n1\tb\tB\t0\n";
  // Filler lines of "0 0" and one line of blanks, so that `record` starts at kBlock - shift.
  auto table = [&](std::size_t shift, const std::string& record, int& record_line) {
    const std::size_t start = kBlock - shift;
    std::string data;
    int lines = 0;
    while (data.size() + 4 <= start - 1) {  // room left for at least a line end
      data += "0 0\n";
      ++lines;
    }
    data += std::string(start - data.size() - 1, ' ') + "\n";
    record_line = lines + 2;
    return data + record;
  };
  const std::string record = "1 1234\r\n";
  for (std::size_t shift = 1; shift <= record.size(); ++shift) {
    int line = 0;
    VarClasses vc;
    read_tables(vc, keys, table(shift, record, line) + "1 5", 2000);
    EXPECT_EQ(members_of(vc.m_members[1]), (std::vector<int>{5, 1234})) << shift;
    EXPECT_EQ(vc.m_gene_classes[1234], std::vector<int>{1}) << shift;
  }
  for (std::size_t shift : {2u, 4u, 6u}) {
    int line = 0;
    const std::string data = table(shift, "1 12x4\r\n0 1\n", line);
    VarClasses vc;
    EXPECT_DEATH(read_plain(vc, keys, data, 2000),
                 "class membership table line " + std::to_string(line) +
                     ": \"12x4\" is not a gene id")
        << shift;
  }
  for (const std::string last : {"1 7\n", "1 7", "1 7\r\n", "1 7\r"}) {
    int line = 0;
    const std::string data = table(last.size(), last, line);
    ASSERT_EQ(data.size(), kBlock);
    VarClasses alone, more;
    read_tables(alone, keys, data, 2000);
    EXPECT_EQ(members_of(alone.m_members[1]), std::vector<int>{7}) << last;
    read_tables(more, keys, data + "\n1 8", 2000);
    EXPECT_EQ(members_of(more.m_members[1]), (std::vector<int>{7, 8})) << last;
  }
}

// Member vectors of more than 16 MB in all are made by several threads: every class gets its
// own empty vector of n bits all the same.
TEST(VarClassesTest, LargeTablesGetEveryMemberVector) {
  std::string keys;
  for (int c = 0; c < 150; ++c) keys += std::to_string(c) + "\tc" + std::to_string(c) + "\td\t0\n";
  const int n = 1000000;  // 150 vectors of 125 kB
  VarClasses vc;
  read_tables(vc, keys, "0 7\n149 999999\n77 500000\n", n);
  ASSERT_EQ(vc.m_members.size(), 150u);
  for (int c = 0; c < 150; ++c) {
    ASSERT_EQ(vc.m_members[c].size, n) << c;
    EXPECT_EQ(vc.m_members[c].on_bits(), c == 0 || c == 77 || c == 149 ? 1u : 0u) << c;
  }
  EXPECT_TRUE(vc.m_members[149].get_ind(999999));
  EXPECT_EQ(vc.m_gene_classes[500000], std::vector<int>{77});
}

TEST(VarClassesTest, TableLengthFollowsTheFirstRecordThenGrowsOnly) {
  VarClasses vc;
  read_tables(vc, "3\tc\tthree\t0\n1\ta\tone\t0\n1\tc\tagain\t0\n", "1 0\n3 0\n", 2);
  ASSERT_EQ(vc.m_members.size(), 4u);
  EXPECT_EQ(vc.m_key_to_id.at("c"), 1);  // a later record with the same key wins
  EXPECT_EQ(vc.m_keys[3], "c");
  EXPECT_EQ(vc.m_descriptions[1], "again");

  // A second read is cut to its own key table by its first record.
  read_tables(vc, "1\tx\tx\t0\n", "1 1\n", 2);
  EXPECT_EQ(vc.m_members.size(), 2u);
  // Its gene lists still name class 3 of the first read: they are made again from the members.
  vc.sync_gene_classes();
  EXPECT_EQ(vc.m_gene_classes[0], std::vector<int>{1});
  EXPECT_EQ(vc.m_gene_classes[1], std::vector<int>{1});
}

TEST(VarClassesTest, EmptyTablesGiveNoClasses) {
  VarClasses vc;
  EXPECT_EQ(read_tables(vc, " \n", "", 4), "max class id 0\nout of here\n");
  EXPECT_TRUE(vc.m_members.empty());
  EXPECT_EQ(vc.m_gene_classes.size(), 4u);
}

TEST(VarClassesTest, ChipVectorDropsGenesOffTheChip) {
  VarClasses vc;
  ds_bitvec chip(4);
  chip.set_ind(0);
  chip.set_ind(2);
  read_tables(vc, "0\ta\tA\t0\n", "0 0\n0 1\n0 2\n", 4, &chip);
  EXPECT_EQ(members_of(vc.m_members[0]), (std::vector<int>{0, 2}));
  EXPECT_TRUE(vc.m_gene_classes[1].empty());
}

TEST(VarClassesDeathTest, BadRecordsAreFatalNamingTableAndLine) {
  const std::string keys = "0\ta\tA\t0\n1\tb\tB\t0\n";
  struct Case {
    const char* keys;
    const char* data;
    const char* message;
  };
  const Case cases[] = {
      {"", "0 0\n", "Table id mismatch: class membership table line 1: class id 0"},
      {nullptr, "2 0\n", "Class 2 size 2\nVarClasses\\(64\\): Table id mismatch: class "
                         "membership table line 1: class id 2 \\(field 1\\) is not below the 2 "
                         "classes of class key table"},
      {nullptr, "0 0\n-1 0\n", "Table id mismatch: class membership table line 2: class id -1"},
      {nullptr, "0 3\n", "class membership table line 1: gene id 3 \\(field 2\\) of class 0 is "
                         "outside the gene table \\[0..3\\)"},
      {nullptr, "0 x\n", "class membership table line 1: \"x\" is not a gene id \\(field 2\\)"},
      {nullptr, "0\n", "class membership table line 1: a membership record is a class id and a "
                       "gene id; found 1 fields"},
      {nullptr, "class gene\n0 0\n", "line 1: \"class\" is not a class id \\(field 1\\)"},
      {nullptr, "0 1 1 2\n", "found 4 fields"},
      {nullptr, "0 2147483647\n", "gene id 2147483647 \\(field 2\\) of class 0 is outside"},
      {nullptr, "0 1e3\n", "\"1e3\" is not a gene id"},
      {"-2\ta\tA\t0\n", "0 0\n", "class key table line 1: class id -2 \\(field 1\\) is outside"},
      {"2147483647\ta\tA\t0\n", "0 0\n", "class id 2147483647 \\(field 1\\) is outside "
                                         "0..10000000"},
      {"0 a A 0\n", "0 0\n", "class key table line 1: a class key record is 4 TAB-separated"},
      {"0\ta\tA\tx\n", "0 0\n", "class key table line 1: \"x\" is not an integer \\(field 4\\)"},
      {"0\ta\tA\t0\n5 junk\tb\tB\t0\n", "0 0\n",
       "class key table line 2: \"5 junk\" is not a class id \\(field 1\\)"},
      {"id\tkey\tname\tsize\n", "0 0\n", "line 1: \"id\" is not a class id"},
      {"0\ta\tA\t0\r1\tb\tB\t0\r", "0 0\n",
       "class key table line 1: a lone carriage return inside the line"},
      {nullptr, "0 0\r\n0 1\r1 2\n", "class membership table line 2: a lone carriage return"},
  };
  for (const Case& c : cases) {
    VarClasses vc;
    EXPECT_DEATH(read_plain(vc, c.keys ? c.keys : keys, c.data, 3), c.message) << c.data;
  }
  // The gene id is checked against the table before the chip is asked.
  VarClasses vc;
  ds_bitvec chip(3);
  EXPECT_DEATH(read_plain(vc, keys, "0 7\n", 3, &chip), "gene id 7 \\(field 2\\) of class 0");
}

using kit_testing::utf16;

// A NUL byte in either table is refused as such, naming the table and the line it stands on,
// before the "\r" of a UTF-16 line end or a lone "\r" on its line is.
TEST(VarClassesDeathTest, NulBytesAreRefusedAsUtf16OrBinary) {
  using namespace std::string_literals;
  const std::string keys = "0\ta\tA\t0\n1\tb\tB\t0\n", data = "0 0\n1 2\n";
  const struct {
    std::string keys, data;
    const char* where;
  } cases[] = {
      {utf16("0\ta\tA\t0\r\n1\tb\tB\t0\r\n", false, true), data, "class key table line 1"},
      {keys, utf16(data, false, false), "class membership table line 1"},
      {utf16(keys, true, true), data, "class key table line 1"},
      {keys, "0 0\n\n0 1\n1 \0 2\n1 1\n"s, "class membership table line 4"},
      {keys, "0 0\n0\r1 \0\n"s, "class membership table line 2"},
  };
  for (const auto& c : cases) {
    VarClasses vc;
    EXPECT_DEATH(read_plain(vc, c.keys, c.data, 3),
                 std::string(c.where) +
                     ": a NUL byte: the file looks like UTF-16 or binary; save it as UTF-8 text")
        << c.where;
  }
}

// A table handed over with a byte-order mark reads as the same table without it: the classes,
// their members and what the reader says.
TEST(VarClassesTest, AByteOrderMarkAtTheStartOfEitherTableIsDropped) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string keys = "0\ta\tA\t0\n1\tb\tB\t0\n", data = "0 0\n1 2\n";
  VarClasses plain, marked;
  const std::string said = read_tables(plain, keys, data, 3);
  EXPECT_EQ(read_tables(marked, mark + keys, mark + data, 3), said);
  EXPECT_EQ(marked.m_keys, plain.m_keys);
  EXPECT_EQ(marked.m_key_to_id, plain.m_key_to_id);
  ASSERT_EQ(marked.m_members.size(), 2u);
  EXPECT_EQ(members_of(marked.m_members[0]), std::vector<int>{0});
  EXPECT_EQ(members_of(marked.m_members[1]), std::vector<int>{2});
}

TEST(VarClassesTest, UnopenableFilesAreReportedAndLeaveTheTable) {
  VarClasses vc;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vc.read("/nonexistent/keys.tab", "/nonexistent/data.tab", 3, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot open annok file /nonexistent/keys.tab\n");
  EXPECT_TRUE(vc.m_members.empty());
  EXPECT_TRUE(vc.m_gene_classes.empty());

  const std::string keys = kit_testing::scratch_path("varclasses", "keys.tab");
  std::ofstream(keys) << "0\ta\tA\t0\n";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vc.read(keys, "/nonexistent/data.tab", 3, nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot open annod file /nonexistent/data.tab\n");
  EXPECT_TRUE(vc.m_members.empty());
}

}  // namespace

// A stream that gives its text, then fails to read (as a disk or network error does).
class FailingAfterText : public std::streambuf {
 public:
  explicit FailingAfterText(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST(VarClassesDeathTest, AReadErrorIsNotTheEndOfTheTable) {
  EXPECT_DEATH(
      {
        FailingAfterText buf("0\ta\tA\t0\n1\tb\tB\t0\n");
        std::istream keys(&buf);
        std::istringstream data("0 1\n");
        VarClasses vc;
        vc.read(keys, data, 3, nullptr);
      },
      "cannot read class key table after line 0");
}
