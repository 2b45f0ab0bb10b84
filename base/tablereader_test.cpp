// The table reader: lines and tokens with their positions, whole-token numbers with ranges and
// domains, and the one message form for bad records.
#include "base/tablereader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/scratch_testing.h"
#include "base/encoding_testing.h"

namespace {

TEST(TableReader, LinesSkipBlanksDropCarriageReturnsAndCountFromOne) {
  std::istringstream in("a b\r\n\n  \t\r\nc\td\te\n\tf\n");
  TableReader t(in, "x.tab");
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.line(), "a b");
  EXPECT_EQ(t.number(), 1);
  EXPECT_EQ(t.words(), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.number(), 4);
  EXPECT_EQ(t.where(), "x.tab line 4");
  EXPECT_EQ(t.tab_fields(), (std::vector<std::string>{"c", "d", "e"}));
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.tab_fields(), (std::vector<std::string>{"", "f"}));
  EXPECT_FALSE(t.next());
  EXPECT_FALSE(t.next());
  // A "\r" that ends the file without a newline is the end of a CRLF line too.
  std::istringstream last("a\r");
  TableReader u(last, "x.tab");
  ASSERT_TRUE(u.next());
  EXPECT_EQ(u.line(), "a");
}

// Line numbers past 2^31 (a table of more lines than an int counts) stay positive and exact.
static_assert(std::is_same_v<decltype(std::declval<const TableReader&>().number()), LineNo> &&
                  sizeof(LineNo) == 8,
              "line numbers are counted in 64 bits");

TEST(TableReader, TokensSpanLinesAndKeepTheirLine) {
  std::istringstream in("3 x\r\n\n 1.5\n-2 rest of  line\nlast\n");
  TableReader t(in, "t");
  ASSERT_TRUE(t.more());
  EXPECT_EQ(t.int_field("a count", 0, 10), 3);
  EXPECT_EQ(t.word("a name"), "x");
  EXPECT_EQ(t.float_field("a weight", TableReader::Domain::nonneg), 1.5f);
  EXPECT_EQ(t.number(), 3);
  std::string tok;
  ASSERT_TRUE(t.peek(tok));
  EXPECT_EQ(tok, "-2");
  EXPECT_EQ(t.long_field("an offset", -5, 5), -2);
  EXPECT_EQ(t.rest_of_line(), "rest of  line");
  EXPECT_EQ(t.word("a word"), "last");
  EXPECT_EQ(t.number(), 5);
  EXPECT_FALSE(t.more());
  EXPECT_FALSE(t.peek(tok));
}

TEST(TableReader, LineAndTokenModesShareTheLines) {
  std::istringstream in("1 2\n3 4\n");
  TableReader t(in, "t");
  EXPECT_EQ(t.int_field("a"), 1);
  ASSERT_TRUE(t.next());  // the rest of line 1 is left behind
  EXPECT_EQ(t.line(), "3 4");
  EXPECT_EQ(t.int_field("b"), 3);
}

TEST(TableReader, DomainsAcceptTheirBounds) {
  std::istringstream in("");
  TableReader t(in, "t");
  EXPECT_EQ(t.to_double("0", "p", TableReader::Domain::prob), 0.0);
  EXPECT_EQ(t.to_double("1", "p", TableReader::Domain::prob), 1.0);
  EXPECT_EQ(t.to_float("0", "w", TableReader::Domain::nonneg), 0.0f);
  EXPECT_EQ(t.to_float("-1e-3", "x"), -1e-3f);
  EXPECT_EQ(t.to_int("2147483647", "an id"), 2147483647);
  EXPECT_EQ(t.to_int("-2147483648", "an id"), INT_MIN);
  EXPECT_EQ(t.to_long("99999999999", "a size", 0, 1LL << 40), 99999999999LL);
  // Integer fields take both ends of their range (one past each end: the death test below).
  EXPECT_EQ(t.to_int("0", "a node id", 0, 100), 0);
  EXPECT_EQ(t.to_int("100", "a node id", 0, 100), 100);
  EXPECT_EQ(t.to_long("-5", "an offset", -5, 5), -5);
  EXPECT_EQ(t.to_long("5", "an offset", -5, 5), 5);
  EXPECT_EQ(t.to_long("1099511627776", "a size", 0, 1LL << 40), 1LL << 40);
  EXPECT_EQ(t.to_long("9223372036854775807", "a size", 0, LLONG_MAX), LLONG_MAX);
  // A real just below the float overflow boundary 2^128 - 2^103 is the largest float.
  EXPECT_EQ(t.to_float("340282356779733661637539395458142568447", "x"), FLT_MAX);
}

TEST(TableReaderDeathTest, BadRecordsNameTheSourceAndLine) {
  using D = TableReader::Domain;
  struct Case {
    const char* text;
    int kind;  // 0 int 0..100, 1 finite float, 2 probability, 3 nonneg double, 4 positive,
               // 5 three ints, 6 any int, 7 long -5..5, 8 long 0..2^40
    const char* message;
  };
  // A long token is quoted by its first 200 characters.
  const std::string long_token = std::string(250, '7') + "x\n";
  const std::string long_quote =
      "bad.tab line 1: \"" + std::string(200, '7') + "\\.\\.\\.\" is not a node id";
  const Case cases[] = {
      {long_token.c_str(), 0, long_quote.c_str()},
      // A "\r" that does not end a "\r\n" pair (CR-only line ends) is not part of a field.
      {"1 2\r3\r", 5, "bad.tab line 1: a lone carriage return inside the line"},
      {"1\r\n2\n3 4\r5\n", 5, "bad.tab line 3: a lone carriage return inside the line"},
      {"12abc\n", 0, "bad.tab line 1: \"12abc\" is not a node id"},
      {"\n\n1e3\n", 0, "bad.tab line 3: \"1e3\" is not a node id"},
      {"101\n", 0, "bad.tab line 1: \"101\" is not a node id \\(0..100\\)"},
      {"2147483648\n", 0, "line 1: \"2147483648\" is not a node id"},
      {"-1\n", 0, "line 1: \"-1\" is not a node id \\(0..100\\)"},
      {"2147483648\n", 6, "line 1: \"2147483648\" is not an id"},
      {"-2147483649\n", 6, "line 1: \"-2147483649\" is not an id"},
      {"6\n", 7, "line 1: \"6\" is not an offset \\(-5..5\\)"},
      {"-6\n", 7, "line 1: \"-6\" is not an offset \\(-5..5\\)"},
      {"1099511627777\n", 8, "line 1: \"1099511627777\" is not a size \\(0..1099511627776\\)"},
      {"9223372036854775808\n", 8, "line 1: \"9223372036854775808\" is not a size"},
      {"340282356779733661637539395458142568448\n", 1,
       "line 1: \"340282356779733661637539395458142568448\" is not a value"},
      {"nan\n", 1, "line 1: \"nan\" is not a value"},
      {"inf\n", 1, "line 1: \"inf\" is not a value"},
      {"0x1p3\n", 1, "line 1: \"0x1p3\" is not a value"},
      {"1e300\n", 1, "line 1: \"1e300\" is not a value"},
      {"1.7\n", 2, "line 1: \"1.7\" is not a probability \\(must lie in 0..1\\)"},
      {"-0.5\n", 2, "line 1: \"-0.5\" is not a probability"},
      {"-0.5\n", 3, "line 1: \"-0.5\" is not a weight \\(must be >= 0\\)"},
      {"0\n", 4, "line 1: \"0\" is not a rate \\(must be > 0\\)"},
      {"1 2\r\n", 5, "bad.tab line 1: record cut short before a third id"},
      {"", 0, "bad.tab line 0: record cut short before a node id"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          std::istringstream in(c.text);
          TableReader t(in, "bad.tab");
          switch (c.kind) {
            case 0: t.int_field("a node id", 0, 100); break;
            case 1: t.float_field("a value"); break;
            case 2: t.double_field("a probability", D::prob); break;
            case 3: t.double_field("a weight", D::nonneg); break;
            case 4: t.float_field("a rate", D::positive); break;
            case 5:
              t.int_field("a first id");
              t.int_field("a second id");
              t.int_field("a third id");
              break;
            case 6: t.int_field("an id"); break;
            case 7: t.long_field("an offset", -5, 5); break;
            case 8: t.long_field("a size", 0, 1LL << 40); break;
          }
        },
        c.message)
        << c.text;
  }
}

using kit_testing::utf16;

// A NUL byte is refused as such, naming the line it stands on, in line and token mode alike,
// before the "\r" of a UTF-16 line end or a lone "\r" on its line is.
TEST(TableReaderDeathTest, NulBytesAreRefusedAsUtf16OrBinary) {
  using namespace std::string_literals;
  const std::string nul =
      ": a NUL byte: the file looks like UTF-16 or binary; save it as UTF-8 text";
  const struct {
    std::string text;
    const char* where;
  } cases[] = {
      {utf16("id\tname\r\n7\tx\r\n", false, true), "bad.tab line 1"},
      {utf16("id\tname\n7\tx\n", false, false), "bad.tab line 1"},
      {utf16("id\tname\n7\tx\n", true, true), "bad.tab line 1"},
      {"1 2\n\n3 4\n5 \0 6\n7 8\n"s, "bad.tab line 4"},
      {"1 2\r\n3\r4 \0\n"s, "bad.tab line 2"},
  };
  for (const auto& c : cases)
    for (bool tokens : {false, true}) {
      EXPECT_DEATH(
          {
            std::istringstream in(c.text);
            TableReader t(in, "bad.tab");
            if (tokens)
              while (t.more()) t.word("a field");
            else
              while (t.next()) {
              }
          },
          std::string(c.where) + nul)
          << c.where << (tokens ? ", tokens" : ", lines");
    }
}

TEST(TableReaderDeathTest, FailedAllocationsNameTheTable) {
  std::istringstream in("5\n");
  TableReader t(in, "ids.tab");
  t.next();
  EXPECT_DEATH(t.alloc("the node table", [] { throw std::bad_alloc(); }),
               "ids.tab line 1: no memory for the node table");
  EXPECT_DEATH(t.alloc("the node table", [] { std::vector<int>().reserve(std::size_t(-1)); }),
               "ids.tab line 1: no memory for the node table");
  EXPECT_DEATH(t.check(-2.0, "a summed weight", TableReader::Domain::nonneg),
               "ids.tab line 1: a summed weight -2 is out of range \\(must be >= 0\\)");
}

TEST(TableReaderDeathTest, TableFilesMustBeOpenableFiles) {
  std::ifstream in;
  EXPECT_FALSE(open_table_file(in, "/nonexistent/table"));
  std::ifstream dir;
  EXPECT_FALSE(open_table_file(dir, kit_testing::scratch_dir("tablereader")));
  std::ifstream in2;
  EXPECT_DEATH(need_table_file(in2, "/nonexistent/table", "the gene table"),
               "cannot open the gene table \"/nonexistent/table\"");
}

// ---- The byte-order mark

const std::string kMark = "\xEF\xBB\xBF";

struct MarkCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;  // what a TableReader reads from it
};

// Each text with the mark has its twin without it, read the same.
const MarkCase kMarkCases[] = {
    {"plain", "id\tname\n7 x\n", {"id\tname", "7 x"}},
    {"marked", kMark + "id\tname\n7 x\n", {"id\tname", "7 x"}},
    {"marked CRLF", kMark + "a\r\nb\r\n", {"a", "b"}},
    {"mark alone", kMark, {}},
    {"mark and a blank first line", kMark + " \nb\n", {"b"}},
    {"EF not a mark", "\xEF" "xy\n", {"\xEF" "xy"}},
    {"EF BB not a mark", "\xEF\xBB" "x\n", {"\xEF\xBB" "x"}},
    {"EF alone", "\xEF", {"\xEF"}},
    {"EF BB alone", "\xEF\xBB", {"\xEF\xBB"}},
    {"a second mark is text", kMark + kMark + "a\n", {kMark + "a"}},
    {"a mark inside is text", "a\n" + kMark + "b\n", {"a", kMark + "b"}},
};

// The text as a reader sees it: a mark at its very start dropped, nothing else.
std::string without_mark(const std::string& text) {
  return text.compare(0, 3, kMark) == 0 ? text.substr(3) : text;
}

std::vector<std::string> table_lines(std::istream& in) {
  TableReader t(in, "t");
  std::vector<std::string> lines;
  while (t.next()) lines.push_back(t.line());
  return lines;
}

std::string all_bytes(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a table reaches its reader.
enum class Delivery {
  file,             // a file, opened by open_table_file
  pipe_whole,       // a named pipe written at once, opened by open_table_file
  pipe_piecemeal1,  // a named pipe whose first byte comes alone, later the rest
  pipe_piecemeal2,  // the same, its first two bytes
  string_stream,    // a text handed to the reader, never seen by an opener
};

// Writes text into a new named pipe from a thread, `split` bytes first and the rest a moment
// later (0: all at once), while f reads it from its path.
template <class F>
void through_pipe(const std::string& text, std::size_t split, F&& f) {
  const std::string path = kit_testing::scratch_path("mark", "fifo");
  unlink(path.c_str());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::size_t first = split == 0 ? text.size() : std::min(split, text.size());
    if (write(fd, text.data(), first) != static_cast<ssize_t>(first)) ADD_FAILURE() << "write";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::size_t rest = text.size() - first;
    if (rest != 0 && write(fd, text.data() + first, rest) != static_cast<ssize_t>(rest))
      ADD_FAILURE() << "write";
    close(fd);
  });
  f(path);
  writer.join();
}

// Opens the text as the delivery brings it and hands the stream to read.
template <class F>
void delivered(const std::string& text, Delivery d, F&& read) {
  switch (d) {
    case Delivery::file: {
      const std::string path = kit_testing::scratch_path("mark", "table");
      std::ofstream(path, std::ios::binary) << text;
      std::ifstream in;
      ASSERT_TRUE(open_table_file(in, path));
      read(static_cast<std::istream&>(in));
      return;
    }
    case Delivery::pipe_whole:
    case Delivery::pipe_piecemeal1:
    case Delivery::pipe_piecemeal2: {
      const std::size_t split = d == Delivery::pipe_whole ? 0 : d == Delivery::pipe_piecemeal1 ? 1 : 2;
      through_pipe(text, split, [&](const std::string& path) {
        std::ifstream in;
        ASSERT_TRUE(open_table_file(in, path));
        read(static_cast<std::istream&>(in));
      });
      return;
    }
    case Delivery::string_stream: {
      std::istringstream in(text);
      read(static_cast<std::istream&>(in));
      return;
    }
  }
}

TEST(ByteOrderMark, TableReadersDropItAtTheStartOfTheFileOnly) {
  const Delivery all[] = {Delivery::file, Delivery::pipe_whole, Delivery::pipe_piecemeal1,
                          Delivery::pipe_piecemeal2, Delivery::string_stream};
  for (const MarkCase& c : kMarkCases)
    for (Delivery d : all) {
      SCOPED_TRACE(std::string(c.name) + ", delivery " + std::to_string(static_cast<int>(d)));
      delivered(c.text, d, [&](std::istream& in) { EXPECT_EQ(table_lines(in), c.lines); });
    }
}

// Readers that take the opened stream's bytes themselves (FASTA, chunked tables, options texts)
// see the file without its mark, and an EF that begins no mark is still there.
TEST(ByteOrderMark, TheOpenedStreamStartsAfterIt) {
  for (const MarkCase& c : kMarkCases)
    for (Delivery d : {Delivery::file, Delivery::pipe_whole}) {
      SCOPED_TRACE(std::string(c.name) + ", delivery " + std::to_string(static_cast<int>(d)));
      delivered(c.text, d, [&](std::istream& in) { EXPECT_EQ(all_bytes(in), without_mark(c.text)); });
    }
  // A pipe that gives its first bytes piecemeal is never cut short: what it holds reads as
  // before, a mark aside.
  for (const MarkCase& c : kMarkCases)
    delivered(c.text, Delivery::pipe_piecemeal1, [&](std::istream& in) {
      const std::string got = all_bytes(in);
      EXPECT_TRUE(got == c.text || got == without_mark(c.text)) << c.name;
    });
}

TEST(ByteOrderMark, ASecondReaderOfTheSameStreamDropsNothing) {
  // A section read after another: its first line is no file's start.
  std::istringstream in(kMark + "1\n" + kMark + "2\n");
  {
    TableReader head(in, "t");
    ASSERT_TRUE(head.next());
    EXPECT_EQ(head.line(), "1");
  }
  EXPECT_EQ(table_lines(in), std::vector<std::string>{kMark + "2"});
  // A stream handed on past its start.
  std::istringstream later("x\n" + kMark + "y\n");
  std::string first;
  std::getline(later, first);
  EXPECT_EQ(table_lines(later), std::vector<std::string>{kMark + "y"});
}

TEST(ByteOrderMark, RawCachesKeepTheirLeadingBytes) {
  std::istringstream in(kMark + "key\t1\n");
  TableReader t(in, "cache");
  t.keep_inner_carriage_returns();
  ASSERT_TRUE(t.next());
  EXPECT_EQ(t.line(), kMark + "key\t1");
}

}  // namespace
