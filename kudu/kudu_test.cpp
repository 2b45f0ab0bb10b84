// The kudu run end to end on a fixture of 20 genes: the report byte for byte, its options, the
// unmatched names, the fatal opens and bad records; the report value formulas; the relabelling.
#include "kudu/kudu.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding_testing.h"
#include "base/scratch_testing.h"
#include "kudu/enrich.h"
#include "kudu/varclasses.h"
#include "stdalg/alg/random.h"

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// text with the line that holds key (its first) replaced by line.
std::string with_line(std::string text, const std::string& key, const std::string& line) {
  const std::size_t at = text.find(key);
  return text.replace(at, text.find('\n', at) - at, line);
}

// kudu_run with the test program's own standard output set aside: the rows that judge standard
// output open it themselves.
int run_kudu(int argc, char** argv) {
  const kit_testing::OwnOutputAside aside;
  return kudu_run(argc, argv);
}

// text as a spreadsheet saves "Unicode text": UTF-16LE with its mark, lines ended by CRLF.
std::string unicode_text(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, 1, '\r');
  return kit_testing::utf16(text, false, true);
}

// Genes orf0..orf19 with aliases gA..gT; the chip holds orf0..orf15 (orf1 twice, once by its
// alias) and one unknown name. Classes: 0 = {0..3}, 1 = {0..5} (explained by 0), 2 = {8, 9, 10},
// 3 = {6..15}, 4 = {8..11} (no type: "NA"), 5 = {12, 13, 14}; gene 17 of class 0 is off the chip.
// Sets: 0 = {0, 1, 2, 3, 2 again, 12, 13, 14}, 2 = {8, 9, 10, 11, 16 (off the chip)}; set 1 is
// empty and set 4 holds only an unknown name.
class KuduRunTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = kit_testing::scratch_path("kudu_run",
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::string genes;
    for (int i = 0; i < 20; ++i)
      genes += std::to_string(i) + "\torf" + std::to_string(i) + "\tg" + char('A' + i) + "\n";
    write_file(path("genes.tab"), genes);
    std::string chip = "orf0\norf1\ngB\nnosuch\n";
    for (int i = 2; i < 16; ++i) chip += "orf" + std::to_string(i) + "\n";
    write_file(path("chip.txt"), chip);
    write_file(path("types.tab"), "GO:0001 C\nGO:0002 P\nGO:0003 F\nGO:0004 C\nGO:0006 P\n");
    write_file(path("classes.key"),
               "0\tGO:0001\tribosome\t0\n1\tGO:0002\ttranslation\t0\n2\tGO:0003\tkinase activity\t0\n"
               "3\tGO:0004\tmembrane\t0\n4\tGO:0005\tsignalling complex\t0\n5\tGO:0006\tsecretion\t0\n");
    std::string data = "0 17\n";
    auto add = [&data](int cls, int from, int to) {
      for (int g = from; g < to; ++g) data += std::to_string(cls) + " " + std::to_string(g) + "\n";
    };
    add(0, 0, 4);
    add(1, 0, 6);
    add(2, 8, 11);
    add(3, 6, 16);
    add(4, 8, 12);
    add(5, 12, 15);
    write_file(path("classes.dat"), data);
    write_file(path("sets.txt"),
               "orf0 0\norf1 0\norf2 0\ngD 0\norf2 0\norf12 0\norf13 0\norf14 0\n"
               "orf8 2\norf9 2\norf10 2\norf11 2\norf16 2\nnosuch 4\n");
    write_file(path("run.opts"),
               "# fixture run\n[Random]\nSeed = 7\n[Tables]\nvarob = " + path("genes.tab") +
                   "\nChipOrfs = " + path("chip.txt") + "\nGoTypeTab = " + path("types.tab") +
                   "\ngoclskey = " + path("classes.key") + "\nclsassoc = " + path("classes.dat") +
                   "\nSetsOrfs = " + path("sets.txt") + "\nAnnotReport = " + path("report.txt") +
                   "\n[Kudu]\nBootstrapNum = 100\nMinClsSize = 2\nMaxClsSize = 12\nMinClsInter = 2\n"
                   "MaxPvToRep = 0.5\nFilterRedPVThres = 0.05\n");
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs kudu on run.opts followed by an options file holding `extra`; returns standard error.
  std::string run(const std::string& extra = "") {
    write_file(path("extra.opts"), extra);
    std::string a0 = "kudu", a1 = path("run.opts"), a2 = path("extra.opts");
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_kudu(3, argv), 0);
    return testing::internal::GetCapturedStderr();
  }

  // kudu on the options files named (in the fixture's folder, or as they stand where absolute).
  int run_files(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"kudu"};
    for (const std::string& n : names) args.push_back(n[0] == '/' ? n : path(n));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return run_kudu(static_cast<int>(args.size()), argv.data());
  }

  // For death tests: the same run without capturing standard error.
  void run_plain(const std::string& extra) { run_code(extra); }

  // The same run, giving kudu_run's result.
  int run_code(const std::string& extra) {
    write_file(path("extra.opts"), extra);
    std::string a0 = "kudu", a1 = path("run.opts"), a2 = path("extra.opts");
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    return run_kudu(3, argv);
  }

  std::string dir_;
};

TEST_F(KuduRunTest, ReportIsPinnedByteForByte) {
  const std::string err = run();
  EXPECT_EQ(read_file(path("report.txt")),
            "0\tribosome\t-1.716\t-1.52288\t0.571429\t4\tGO:0001\tC\n"
            "0\tsecretion\t-1.2041\t-0.657577\t0.428571\t3\tGO:0006\tP\n"
            "2\tsignalling complex\t-2.5611\t-2\t0.8\t4\tGO:0005\tNA\n");
  EXPECT_EQ(err.rfind("will read " + path("run.opts") + "\nwill read " + path("extra.opts") + "\n", 0),
            0u);
  EXPECT_NE(err.find("canot match orf nosuch\n"), std::string::npos);
  EXPECT_NE(err.find("got 3 sets\n"), std::string::npos);
  EXPECT_NE(err.find("boot 0\nboot 40\nboot 80\n"), std::string::npos);
  EXPECT_NE(err.find("Filter 1 by 0 deppv 0\n"), std::string::npos);
  EXPECT_NE(err.find("Filter 2 by 4 deppv 0\n"), std::string::npos);
  EXPECT_NE(err.find("rand pvs worst "), std::string::npos);
}

TEST_F(KuduRunTest, GeneListAppendsAliasesInSetOrderRepeatsKept) {
  run("ReportGeneList = 1\n");  // no scope line: the [Kudu] scope carries over
  EXPECT_EQ(read_file(path("report.txt")),
            "0\tribosome\t-1.716\t-1.52288\t0.571429\t4\tGO:0001\tC\tgA\tgB\tgC\tgD\tgC\n"
            "0\tsecretion\t-1.2041\t-0.657577\t0.428571\t3\tGO:0006\tP\tgM\tgN\tgO\n"
            "2\tsignalling complex\t-2.5611\t-2\t0.8\t4\tGO:0005\tNA\tgI\tgJ\tgK\tgL\n");
  run("ReportGeneList = 0\n");
  EXPECT_EQ(read_file(path("report.txt")).find("\tgA"), std::string::npos);
}

// The report and the standard error are the same byte for byte whatever the thread count.
TEST_F(KuduRunTest, ReportIsTheSameForOneTwoAndEightThreads) {
  const std::string err1 = run("Threads = 1\n");
  const std::string report1 = read_file(path("report.txt"));
  EXPECT_NE(report1, "");
  // 1,024 is the most threads accepted (the rounds go to 100 of them).
  for (const char* threads : {"Threads = 2\n", "Threads = 8\n", "Threads = 1024\n", ""}) {
    EXPECT_EQ(run(threads), err1) << threads;
    EXPECT_EQ(read_file(path("report.txt")), report1) << threads;
  }
  EXPECT_DEATH(run_plain("Threads = 0\n"), "Kudu::Threads must be at least 1, not 0");
}

TEST_F(KuduRunTest, NoBootstrapGivesInfiniteCorrectedValues) {
  const std::string err = run("BootstrapNum = 0\n");
  EXPECT_NE(err.find("got 0rand pvs\n"), std::string::npos);
  EXPECT_EQ(err.find("boot "), std::string::npos);
  EXPECT_EQ(read_file(path("report.txt")),
            "0\tribosome\t-1.716\tinf\t0.571429\t4\tGO:0001\tC\n"
            "0\tsecretion\t-1.2041\tinf\t0.428571\t3\tGO:0006\tP\n"
            "2\tsignalling complex\t-2.5611\tinf\t0.8\t4\tGO:0005\tNA\n");
}

// Six chip genes and every pair of them as a class: each relabelling of the set {orf0, orf1} meets
// one class fully, so every iteration keeps exactly the set's own value, and a bootstrap value
// equal to a class's value counts in k: log10 of (1 + 5) / 5 in single precision.
TEST_F(KuduRunTest, BootstrapValuesEqualToTheClassValueCount) {
  write_file(path("chip.txt"), "orf0 orf1 orf2 orf3 orf4 orf5\n");
  std::string keys, data;
  int c = 0;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b, ++c) {
      keys += std::to_string(c) + "\tP" + std::to_string(c) + "\tpair " + std::to_string(c) + "\t0\n";
      data += std::to_string(c) + " " + std::to_string(a) + "\n" + std::to_string(c) + " " +
              std::to_string(b) + "\n";
    }
  write_file(path("classes.key"), keys);
  write_file(path("classes.dat"), data);
  // Types for one class key and for a key of no class: the run goes on, and the reported class
  // P0 has no type.
  write_file(path("types.tab"), "P1 pair\nGO:0001 C\n");
  write_file(path("sets.txt"), "orf0 0\norf1 0\n");
  const std::string err = run("BootstrapNum = 5\n");
  EXPECT_NE(err.find("got 5rand pvs worst -2.70805\n"), std::string::npos) << err;
  EXPECT_EQ(read_file(path("report.txt")), "0\tpair 0\t-1.176\t0.0791813\t1\t2\tP0\tNA\n");
}

TEST_F(KuduRunTest, LargeSetIdsCostNothingAndKeepTheirNumber) {
  write_file(path("sets.txt"), "orf8 2147483646\r\norf9 2147483646\norf10 2147483646\n"
                               "orf11 2147483646\n");
  const std::string err = run();
  EXPECT_EQ(read_file(path("report.txt")),
            "2147483646\tsignalling complex\t-3.26\t-2\t1\t4\tGO:0005\tNA\n");
  EXPECT_NE(err.find("got 2147483647 sets"), std::string::npos) << err;
}

TEST_F(KuduRunTest, UnreadKeysOfItsScopesAreWarned) {
  // A key before the first scope line falls in no scope of kudu's.
  write_file(path("run.opts"), "Threads = 2\n" + read_file(path("run.opts")));
  const std::string err = run("BootstapNum = 5\n[Tables]\nChipOrf = x\n[Elsewhere]\ny = 1\n");
  EXPECT_NE(err.find("warning: option Kudu::BootstapNum is not used by kudu"), std::string::npos);
  EXPECT_NE(err.find("warning: option Tables::ChipOrf is not used by kudu"), std::string::npos);
  EXPECT_NE(err.find("warning: options scope [Elsewhere] (" + path("extra.opts") +
                     " line 4) is not used by kudu (misspelt?)\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("warning: option ::Threads is not used by kudu"), std::string::npos);
  EXPECT_EQ(err.find("Elsewhere::y"), std::string::npos);  // its keys are not listed one by one
  EXPECT_EQ(err.find("Kudu::BootstrapNum is not"), std::string::npos);
  // A key of any length is quoted up to about 200 characters.
  const std::string warned = run("[Kudu]\n" + std::string(1 << 20, 'k') + " = 1\n");
  EXPECT_NE(warned.find("warning: option Kudu::" + std::string(194, 'k') + "... is not used by "
                        "kudu (misspelt?)\n"),
            std::string::npos);
  EXPECT_LT(warned.size(), 10000u);
}

TEST_F(KuduRunTest, FatalOpensAndBadRecords) {
  EXPECT_DEATH(run_plain("[Tables]\nvarob = " + path("none.tab") + "\n"),
               "kudu\\(68\\): cannot open varob table .*none\\.tab\n\n");
  EXPECT_DEATH(run_plain("[Tables]\nChipOrfs = " + path("none.txt") + "\n"),
               "kudu\\(77\\): Cannot open chip orf file .*none\\.txt \\(Tables::ChipOrfs\\)\n\n");
  EXPECT_DEATH(run_plain("[Tables]\nGoTypeTab = " + path("none.txt") + "\n"),
               "kudu\\(97\\): Cannot open go type file .*none\\.txt \\(Tables::GoTypeTab\\)\n\n");
  EXPECT_DEATH(run_plain("[Tables]\nSetsOrfs = " + path("none.txt") + "\n"),
               "kudu\\(117\\): Cannot open sets orf file .*none\\.txt \\(Tables::SetsOrfs\\)\n\n");
}

// Every table, every setting: what a user's file can get wrong ends in a message naming it.
struct BadRunCase {
  const char* file;  // the fixture file to overwrite, or "" for none
  std::string text;
  std::string extra;  // options appended after the fixture's
  std::string message;
};

class KuduBadRunTest : public KuduRunTest {
 protected:
  void run_cases(const std::vector<BadRunCase>& cases) {
    for (const BadRunCase& c : cases) {
      SetUp();  // a fresh fixture for every case
      if (*c.file) write_file(path(c.file), c.text);
      EXPECT_DEATH(run_plain(c.extra), c.message) << c.file << ": " << c.text << c.extra;
    }
  }
};

TEST_F(KuduBadRunTest, BadTableRecordsAreFatalAndNamed) {
  // The fixture's genes and 39,980 more, ids without gaps.
  const std::string dense_genes = path("genes40k.tab");
  {
    std::ofstream out(dense_genes);
    for (int i = 0; i < 40000; ++i)
      out << i << "\torf" << i << "\t" << (i < 20 ? "g" + std::string(1, char('A' + i))
                                                 : "x" + std::to_string(i)) << "\n";
  }
  run_cases({
      {"sets.txt", "orf0 x\n", "", "Bad target-set record: .*sets.txt line 1: \"x\" is not a set id"},
      {"sets.txt", "orf0 1\norf1 -3\n", "", "sets.txt line 2: \"-3\" is not a set id"},
      {"sets.txt", "orf0 2x\n", "", "\"2x\" is not a set id"},
      {"sets.txt", "orf0 2.5\n", "", "\"2.5\" is not a set id"},
      {"sets.txt", "orf0 2147483647\n", "", "\"2147483647\" is not a set id"},
      {"sets.txt", "orf0 " + std::string(300, '7') + "\n", "",
       "\"" + std::string(200, '7') + "\\.\\.\\.\" is not a set id"},
      {"sets.txt", "orf0 1\norf1\n", "", "sets.txt line 2: a record is a gene name and a set id"},
      {"sets.txt", "", "", "target-set file .*sets.txt holds no record"},
      {"sets.txt", "nosuch 0\nnothere 3\n", "", "no gene name of the target-set file"},
      {"chip.txt", "\n", "", "chip gene list .*chip.txt holds no gene name"},
      {"chip.txt", "nosuch\n", "", "no name of the chip gene list .*chip.txt matches a gene"},
      {"genes.tab", "0\torf0\tgA\nx\torf1\tgB\n", "", "genes.tab line 2: \"x\" is not a gene id"},
      {"genes.tab", "0\torf0\tgA\n0\torf1\tgB\n", "", "genes.tab line 2: gene id 0 is given twice"},
      {"genes.tab", "", "", "gene table .*genes.tab holds no gene"},
      {"genes.tab", unicode_text(read_file(path("genes.tab"))), "",
       "genes.tab line 1: a NUL byte: the file looks like UTF-16 or binary; save it as UTF-8 text"},
      {"classes.dat", "0 1\n0 zz\n", "", "classes.dat line 2: \"zz\" is not a gene id"},
      {"classes.dat", "class gene\n0 1\n", "", "classes.dat line 1: \"class\" is not a class id"},
      {"classes.dat", "", "", "classes.dat gives no chip gene a class"},
      {"classes.dat", "0 16\n0 17\n", "", "classes.dat gives no chip gene a class"},
      {"classes.dat", "0 99\n", "", "classes.dat line 1: gene id 99 \\(field 2\\) of class 0 is outside"},
      {"classes.key", "", "", "Table id mismatch: .*classes.dat line 1: class id 0"},
      {"classes.key", "0\tGO:1\tx\t0\n30000000\tGO:2\ty\t0\n", "",
       "classes.key line 2: class id 30000000 \\(field 1\\) is outside"},
      {"types.tab", "GO:0001\n", "", "types.tab line 1: a class-type record is a class key and a type"},
      {"types.tab", "\n", "", "class-type table .*types.tab \\(Tables::GoTypeTab\\) holds no record"},
      {"types.tab", "C GO:0001\nP GO:0002\n", "",
       "class-type table .*types.tab \\(Tables::GoTypeTab\\): none of its 2 keys is a class key of "
       ".*classes.key"},
      // 40,000 genes numbered without gaps: a class id of 420,000 needs 2,057 MB, of which 40 MB
      // are the key table's keys and descriptions and the tests' per-class tables.
      {"classes.key", "0\tGO:0001\tribosome\t0\n420000\tGO:9\tfar\t0\n",
       "[Tables]\nvarob = " + dense_genes + "\n",
       "class key table .*classes.key \\(Tables::goclskey\\): its largest class id 420000 over the "
       "40000 gene ids of .*genes40k.tab needs 2057 MB \\(a bit per gene id and about 128 bytes per "
       "class id\\), more than kudu's budget of 2048 MB; class ids are dense indexes"},
      // Empty classes tested: every class id takes a counter in each of the 1,000 bootstrap
      // threads, 4,012 bytes more; a class id of 520,000 over 20 genes needs 2,055 MB.
      {"classes.key", "0\tGO:0001\tribosome\t0\n520000\tGO:9\tfar\t0\n",
       "BootstrapNum = 1000\nThreads = 1000\nMinClsSize = 0\n",
       "class key table .*classes.key \\(Tables::goclskey\\): its largest class id 520000 over the "
       "20 gene ids of .*genes.tab needs 2055 MB \\(a bit per gene id and about 4140 bytes per "
       "class id\\)"},
  });
}

// A run that could test nothing ends with a message saying why, not with an empty report.
TEST_F(KuduBadRunTest, RunsThatWouldTestNothingAreFatal) {
  run_cases({
      {"chip.txt", "orf0\ngA\nnosuch\n", "", "chip gene list .*chip.txt matches one gene only"},
      {"sets.txt", "orf16 0\norf17 3\nnosuch 1\n", "",
       "no target set of .*sets.txt holds a gene of the chip gene list; nothing to test"},
      {"", "", "MinClsSize = 11\n",
       "no class of .*classes.key holds from Kudu::MinClsSize = 11 to Kudu::MaxClsSize = 12 chip "
       "genes; nothing to test"},
  });
}

TEST_F(KuduBadRunTest, UnreadableInputsAndBadSettingsAreFatalAndNamed) {
  const std::string dir = dir_;
  run_cases({
      {"", "", "[Tables]\ngoclskey = " + dir + "/none.key\n", "the class tables .* must both be readable"},
      {"", "", "[Tables]\nclsassoc = " + dir + "\n", "the class tables .* must both be readable"},
      {"", "", "[Tables]\nSetsOrfs = " + dir + "\n",
       "kudu\\(117\\): Cannot open sets orf file .* \\(Tables::SetsOrfs\\)"},
      {"", "", "[Tables]\nChipOrfs = " + dir + "\n",
       "kudu\\(77\\): Cannot open chip orf file .* \\(Tables::ChipOrfs\\)"},
      {"", "", "BootstrapNum = -1\n", "option Kudu::BootstrapNum must be at least 0"},
      {"", "", "BootstrapNum = many\n", "option Kudu::BootstrapNum = \"many\" is not an integer"},
      {"", "", "MinClsSize = 13\n", "option Kudu::MinClsSize must not exceed Kudu::MaxClsSize"},
      {"", "", "MaxPvToRep = 0\n", "option Kudu::MaxPvToRep must be above 0"},
      {"", "", "MaxPvToRep = nan\n", "option Kudu::MaxPvToRep = \"nan\" is not a number"},
      {"", "", "FilterRedPVThres = abc\n", "option Kudu::FilterRedPVThres = \"abc\" is not a number"},
      {"", "", "FilterRedPVThres = 0\n", "option Kudu::FilterRedPVThres must be above 0"},
      {"", "", "FilterRedPVThres = -0.05\n", "option Kudu::FilterRedPVThres must be above 0"},
      {"", "", "FilterRedPVThres = nan\n", "option Kudu::FilterRedPVThres = \"nan\" is not a number"},
      {"", "", "Threads = 100000\n", "Kudu::Threads must be at most 1024, not 100000"},
      {"", "", "Threads = 1025\n", "Kudu::Threads must be at most 1024, not 1025"},
      {"", "", "MinClsInter = 2\nMaxClsSize 12\n",
       "options\\(58\\): problem parsing line MaxClsSize 12 \\(.*extra.opts line 2\\)"},
      {"", "", "[Tables]\nAnnotReport = /dev/full\n", "Cannot write report file /dev/full in full"},
      // A refused path of any length is quoted up to about 200 characters.
      {"", "", "[Tables]\nSetsOrfs = " + std::string(1 << 20, 's') + "\n",
       "kudu\\(117\\): Cannot open sets orf file s{200}\\.\\.\\. \\(Tables::SetsOrfs\\)"},
      {"", "", "[Tables]\ngoclskey = " + std::string(1 << 20, 'k') + "\n",
       "Cannot open annok file k{200}\\.\\.\\.\n.*the class tables k{200}\\.\\.\\. and .* must "
       "both be readable"},
      {"", "", "[Tables]\nvarob = " + std::string(1 << 20, 'v') + "\n",
       "kudu\\(68\\): cannot open varob table v{200}\\.\\.\\.\n"},
  });
}

// The report path is checked before any table is read (here the gene table is broken too, and the
// report's fault is what the run reports) and never overwrites an input.
TEST_F(KuduBadRunTest, ReportPathsThatCannotTakeTheReportAreFatalBeforeTheTables) {
  const std::string dir = dir_;
  std::filesystem::create_symlink(path("classes.dat"), path("link.dat"));
  const std::string varob = "varob = " + dir + "/none.tab\n";
  std::filesystem::create_symlink("loop2.txt", path("loop.txt"));
  std::filesystem::create_symlink("loop.txt", path("loop2.txt"));
  run_cases({
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + path(std::string(250, 'r')) + "\n",
       "report file .*: the name is too long for the temporary file written beside it"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + path("loop.txt") + "\n",
       "report file .*loop.txt is a loop of links"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + dir + "/no/such/dir/r.txt\n",
       "report file .*r\\.txt: folder .*no/such/dir does not exist"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + dir + "\n", "report file .* is a folder"},
      {"", "", "[Tables]\nAnnotReport = " + dir + "/./classes.dat\n",
       "report file .*classes.dat is the input .*classes.dat; refusing to overwrite it"},
      {"", "", "[Tables]\nAnnotReport = " + dir + "/link.dat\n", "is the input .*classes.dat"},
      {"", "", "[Tables]\nAnnotReport = " + dir + "/extra.opts\n", "is the input .*extra.opts"},
      // A descriptor named as a folder is none; a file named as one is not a folder.
      {"", "", "[Tables]\n" + varob + "AnnotReport = /dev/fd/1/\n",
       "report file /dev/fd/1/: no open descriptor has that name"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = /dev/stdout/.\n",
       "report file /dev/stdout/\\.: no open descriptor has that name"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + path("sets.txt") + "/\n",
       "report file .*/sets.txt/: Not a directory"},
      {"", "", "[Tables]\n" + varob + "AnnotReport = " + path("sets.txt") + "/x\n",
       "report file .*/sets.txt/x: Not a directory"},
  });
  EXPECT_EQ(read_file(path("classes.dat")).rfind("0 17\n", 0), 0u);
}

// A report named through the descriptor the shell set up (`kudu run.opts >> notes.txt` with
// AnnotReport = /dev/stdout) is appended: the earlier lines stay and the report follows them.
TEST_F(KuduRunTest, AReportNamingStandardOutputIsAppended) {
  run();
  const std::string report = read_file(path("report.txt"));
  ASSERT_FALSE(report.empty());
  for (const std::string name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    write_file(path("notes.txt"), "earlier line\n");
    std::fflush(stdout);
    const int saved = dup(1);
    const int notes = open(path("notes.txt").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    dup2(notes, 1);
    close(notes);
    run("[Tables]\nAnnotReport = " + name + "\n");
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(read_file(path("notes.txt")), "earlier line\n" + report) << name;
  }
}

// `kudu run.opts >> app.log 2>&1` with the report named app.log under any spelling, or
// `2> report.txt`: refused before the work, naming both, and the file keeps its earlier lines.
// (Where a table cannot be opened, the file is an input the options name, refused as such.)
TEST_F(KuduRunTest, AReportReachingTheFileOfAStandardStreamIsRefusedBeforeTheWork) {
  GTEST_FLAG_SET(death_test_style, "fast");
  std::filesystem::create_symlink("app.log", path("link.log"));
  const struct {
    int stream;
    std::string report;
  } cases[] = {{1, path("app.log")}, {1, dir_ + "/./app.log"}, {1, path("link.log")},
               {2, path("app.log")}};
  for (const auto& c : cases) {
    write_file(path("app.log"), "earlier lines\n");
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(open(path("app.log").c_str(), O_WRONLY | O_APPEND), c.stream);
          run_plain("[Tables]\nAnnotReport = " + c.report + "\n");
        },
        testing::KilledBySignal(SIGABRT),
        c.stream == 1 ? "report file .*\\.log is the file standard output goes to; an output of "
                        "its own is needed"
                      : "")
        << c.report;
    const std::string log = read_file(path("app.log"));
    EXPECT_EQ(log.rfind("earlier lines\nwill read ", 0), c.stream == 2 ? 0u : std::string::npos)
        << log;
    if (c.stream == 2) {
      EXPECT_NE(log.find("report file " + path("app.log") + " is the file standard error goes "
                         "to; an output of its own is needed\n"),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log, "earlier lines\n");
    }
  }
}

// `kudu run.opts >> app.log 2>&1` with the report named /dev/stdout and BASE_ERR_OUT=/dev/stderr:
// three outputs on one open file, written through one buffer: the earlier lines stay, every report
// line is there whole, and the rows and the run's messages keep their program order.
TEST_F(KuduRunTest, AReportAndErrorFileInPlaceBesideTheStandardStreamsRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  const bool child = std::getenv("KUDU_T_DIR") != nullptr;
  if (child) dir_ = std::getenv("KUDU_T_DIR");
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  setenv("BASE_ERR_OUT", "/dev/stderr", 1);
  if (!child) {
    run();
    write_file(path("expected.txt"), read_file(path("report.txt")));
    write_file(path("app.log"), "earlier lines\n");
  }
  EXPECT_EXIT(
      {
        std::fflush(stdout);  // the test runner's banner goes where it was meant to
        const int log = open(path("app.log").c_str(), O_WRONLY | O_APPEND);
        dup2(log, 1);
        dup2(log, 2);
        _exit(run_code("[Tables]\nAnnotReport = /dev/stdout\n"));
      },
      testing::ExitedWithCode(0), "");
  unsetenv("BASE_ERR_OUT");
  unsetenv("KUDU_T_DIR");
  const std::string log = read_file(path("app.log"));
  EXPECT_EQ(log.rfind("earlier lines\nwill read ", 0), 0u) << log;
  std::istringstream report(read_file(path("expected.txt")));
  std::string line, first;
  std::size_t at = 0;
  while (std::getline(report, line)) {  // each report line whole, in order
    at = log.find("\n" + line + "\n", at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << log;
    if (first.empty()) first = line;
  }
  EXPECT_NE(log.find("\nboot 80\n"), std::string::npos) << log;
  // In program order: the first set's rows come before the messages of the last set's classes
  // ("Filter ..."), not after every message as a report held in a buffer of its own would.
  ASSERT_FALSE(first.empty());
  EXPECT_LT(log.find("\n" + first + "\n"), log.rfind("\nFilter ")) << log;
}

// A message that cannot be written (`2> /dev/full`, the warning of an unused key among them) ends
// the run non-zero, and the earlier report is left as it was. The run stops as soon as the
// messages written before the work are known lost: a table it cannot open is not reached. A
// message lost late (standard error on a disk that fills up), with a report written in place,
// still makes the exit status 1.
TEST_F(KuduRunTest, ALostMessageEndsTheRunNonZeroAndKeepsTheEarlierReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  write_file(path("report.txt"), "earlier report\n");
  EXPECT_EXIT(
      {
        dup2(open("/dev/full", O_WRONLY), 2);
        _exit(run_code("[Kudu]\nUnused = 1\n"));
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(path("report.txt")), "earlier report\n");
  EXPECT_EXIT(
      {
        dup2(open("/dev/full", O_WRONLY), 2);
        _exit(run_code("[Tables]\nvarob = " + path("none.tab") + "\n"));
      },
      testing::ExitedWithCode(1), "");
  const std::string first = "will read " + path("run.opts") + "\nwill read " + path("extra.opts") +
                            "\n";
  EXPECT_EXIT(
      {
        // The file takes the first messages only; later writes fail (EFBIG), not kill.
        std::signal(SIGXFSZ, SIG_IGN);
        dup2(open(path("err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        rlimit lim;
        lim.rlim_cur = lim.rlim_max = first.size();
        setrlimit(RLIMIT_FSIZE, &lim);
        _exit(run_code("[Tables]\nAnnotReport = /dev/null\n"));
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EQ(read_file(path("err.txt")), first);
}

// Every free descriptor below 60 is taken by /dev/null and 60 and 61 are closed: the run's copies
// of standard output and standard error take 60 and 61.
void copies_at_60() {
  const int null = open("/dev/null", O_RDONLY);
  for (int fd = 3; fd < 60; ++fd)
    if (fcntl(fd, F_GETFD) == -1) dup2(null, fd);
  close(60);
  close(61);
}

// `fd> file` as the shell does it: the file opened on fd, no other descriptor left open.
void open_on(int fd, const std::string& file, int flags) {
  const int f = open(file.c_str(), flags, 0644);
  if (f != fd) {
    dup2(f, fd);
    close(f);
  }
}

// A descriptor name means a descriptor open when kudu started: its own copies of the standard
// streams (here 60 and 61) take no report and give no table (stdout a file here; a pipe would be
// read back and waited on for ever), also under `>&- 2>&-` (the exit status tells). Descriptors
// the shell opened (`60> r.txt 61< genes.tab`) take the report and give the table.
TEST_F(KuduRunTest, DescriptorNamesMeanOnlyDescriptorsOpenAtTheStart) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    std::string extra;
    bool closed;  // standard output and standard error closed at the start
    std::string message;
    bool out_null = false;  // standard output on /dev/null, opened for writing only
  } cases[] = {
      {"[Tables]\nAnnotReport = /dev/fd/60\n", false,
       "report file /dev/fd/60: descriptor 60 is not open"},
      {"[Tables]\nAnnotReport = /proc/self/fd/60\n", false,
       "report file /proc/self/fd/60: descriptor 60 is not open"},
      {"[Tables]\nAnnotReport = /dev/fd/61\n", false,
       "report file /dev/fd/61: descriptor 61 is not open"},
      {"[Tables]\nAnnotReport = /dev/fd/60\n", true, ""},
      {"[Tables]\nvarob = /dev/fd/60\n", false, "kudu\\(68\\): cannot open varob table /dev/fd/60"},
      // A descriptor open for writing only is no table, under any name (standard output on a
      // pipe would be read back and waited on for ever; /dev/null stands for it here).
      {"[Tables]\nvarob = /dev/stdout\n", false,
       "kudu\\(68\\): cannot open varob table /dev/stdout: descriptor 1 is not open for reading",
       true},
      {"[Tables]\nSetsOrfs = /proc/thread-self/fd/1\n", false,
       "kudu\\(117\\): Cannot open sets orf file /proc/thread-self/fd/1 \\(Tables::SetsOrfs\\): "
       "descriptor 1 is not open for reading",
       true},
      {"[Tables]\nclsassoc = /dev/fd/1\n", false,
       "Cannot open annod file /dev/fd/1: descriptor 1 is not open for reading", true},
      // No input either: the report may go to the file that copy leads to.
      {"[Tables]\nvarob = /dev/fd/60\nAnnotReport = /dev/stdout\n", false,
       "kudu\\(68\\): cannot open varob table /dev/fd/60"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          copies_at_60();
          open_on(1, path("out.txt"), O_WRONLY | O_CREAT | O_TRUNC);
          if (c.out_null) open_on(1, "/dev/null", O_WRONLY);
          if (c.closed) {
            close(1);
            close(2);
          }
          _exit(run_code(c.extra));
        },
        testing::KilledBySignal(SIGABRT), c.message)
        << c.extra;
    EXPECT_EQ(read_file(path("out.txt")), "") << c.extra;
    EXPECT_FALSE(std::filesystem::exists(path("report.txt"))) << c.extra;
  }
  run();
  const std::string report = read_file(path("report.txt"));
  EXPECT_EXIT(
      {
        copies_at_60();
        open_on(60, path("r.txt"), O_WRONLY | O_CREAT | O_TRUNC);
        open_on(61, path("genes.tab"), O_RDONLY);
        open_on(2, "/dev/null", O_WRONLY);
        _exit(run_code("[Tables]\nAnnotReport = /dev/fd/60\nvarob = /dev/fd/61\n"));
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path("r.txt")), report);
}

// A standard stream the shell opened on one of the run's inputs (an options file, a table) is
// refused before anything is written, naming the stream and the input; where it is standard
// error, not even the refusal is written there (the exit status tells). Every input is left as it
// was, also when an options file does not parse: the streams are then checked against the inputs
// known by then, and the refusal of a stream comes first.
TEST_F(KuduRunTest, AStandardStreamOnAnInputIsRefusedBeforeAnythingIsWritten) {
  GTEST_FLAG_SET(death_test_style, "fast");
  write_file(path("chip2.txt"), read_file(path("chip.txt")));
  const std::vector<std::string> both = {"run.opts", "extra.opts"};
  std::string lower = read_file(path("run.opts"));
  lower.replace(lower.find("[Tables]"), 8, "[tables]");
  // Beyond the size of an options file (sparse: it costs no disk), its tables named at its start.
  write_file(path("big.opts"), "[Tables]\nSetsOrfs = " + path("sets.txt") + "\n");
  std::filesystem::resize_file(path("big.opts"), (std::uintmax_t{64} << 20) + 1);
  write_file(path("log.txt"), "");
  // Tables whose names hold a blank or a '='.
  write_file(path("my sets.txt"), read_file(path("sets.txt")));
  write_file(path("a=b.txt"), read_file(path("sets.txt")));
  std::string filler;  // about 3 MB of lines
  for (int i = 0; i < 200000; ++i) filler += "Key" + std::to_string(i) + " = 1\n";
  // run.opts with its line of SetsOrfs replaced.
  const auto sets_line = [&](const std::string& line) {
    return with_line(read_file(path("run.opts")), "SetsOrfs", line);
  };
  const std::string misspelt = sets_line("SetOrfs = " + path("sets.txt"));
  // text with the report named sets.txt (wherever the test runs: the run is refused before the
  // report is looked at).
  const auto report_sets = [](const std::string& text) {
    return with_line(text, "AnnotReport", "AnnotReport = sets.txt");
  };
  using kit_testing::utf16;
  const auto utf32 = [](const std::string& text, bool big_endian, bool mark) {
    return kit_testing::encoded(text, 4, big_endian, mark);
  };
  // 102 MB, sets.txt named at its end only.
  write_file(path("huge.opts"), "[Tables]\n");
  std::filesystem::resize_file(path("huge.opts"), std::uintmax_t{102} << 20);
  std::ofstream(path("huge.opts"), std::ios::app) << "SetsOrfs = " << path("sets.txt") << "\n";
  write_file(path("sets(1).txt"), read_file(path("sets.txt")));
  write_file(path("app.log"), "earlier lines\n");
  const struct {
    int stream;  // 1, 2, or 3 for both (`>> f 2>&1`)
    const char* file;
    std::string extra, message;
    std::vector<std::string> args = {"run.opts", "extra.opts"};  // the options files, in order
    const char* err_file = nullptr;  // standard error goes here, standard output to file
    const char* logged = nullptr;    // file is no input and ends up holding this
  } cases[] = {
      {2, "run.opts", "", ""},
      {2, "types.tab", "", ""},
      {3, "sets.txt", "", ""},
      {1, "run.opts", "", "standard output goes to the input .*/run.opts; refusing to write to it"},
      {1, "genes.tab", "", "standard output goes to the input .*/genes.tab; refusing to write to it"},
      {2, "extra.opts", "MaxClsSize 12\n", ""},
      {2, "types.tab", "MaxClsSize 12\n", ""},
      {1, "types.tab", "MaxClsSize 12\n", "will read .*/extra.opts\n.*standard output goes to the "
                                           "input .*/types.tab; refusing to write to it"},
      {2, "classes.dat", "[Tables]\nAnnotReport = " + path("classes.dat") + "\n", ""},
      // Standard output and standard error on two inputs: neither gets a byte.
      {1, "genes.tab", "", "", both, "types.tab"},
      {1, "run.opts", "", "", both, "extra.opts"},
      // A table named after a line that does not parse, or in a file after one that cannot be
      // read, is an input all the same.
      {2, "chip2.txt", "MinClsInter 3\n[Tables]\nChipOrfs = " + path("chip2.txt") + "\n", ""},
      {3, "chip2.txt", "[Tables]\nvarob = " + path("genes.tab") + "\nbad line\nChipOrfs = " +
                          path("chip2.txt") + "\n", ""},
      {2, "genes.tab", "", "", {"missing.opts", "run.opts"}},
      {3, "sets.txt", "", "", {"missing.opts", "extra.opts", "run.opts"}},
      {1, "chip2.txt", "[Tables]\nChipOrfs = " + path("chip2.txt") + "\n",
       "will read .*/missing.opts\n.*standard output goes to the input .*/chip2.txt",
       {"missing.opts", "extra.opts"}},
      // Lines ended by CRLF, or by a lone CR (a file the reader refuses); a file without a scope
      // line of its own after one that ends in [Tables]; a string array's items.
      {2, "chip2.txt", "MinClsInter 3\r\n[Tables]\r\nChipOrfs = " + path("chip2.txt") + "\r\n", ""},
      {2, "chip2.txt", "[Tables]\rChipOrfs = " + path("chip2.txt") + "\r", ""},
      {2, "chip2.txt", "bad line\nChipOrfs = " + path("chip2.txt") + "\n", "",
       {"run.opts", "tables.opts", "extra.opts"}},
      {2, "chip2.txt", "[Tables]\nnotes = { s 1\n[Kudu]\n}\nbad line\nChipOrfs = " +
                           path("chip2.txt") + "\n", ""},
      // Whatever line form surrounds a word that names a table: a byte-order mark, a scope line
      // without its '[' or spelt otherwise (the file parses; a table key is missing), a line
      // without its '=', a string array whose count runs past its items or whose header does not
      // parse, a numeric array's items, a word against '=', '{', '}' or a NUL (which ends the name
      // a reader opens), the start of a file too large to be read.
      {2, "sets.txt", "\xEF\xBB\xBF[Tables]\nSetsOrfs = " + path("sets.txt") + "\n", "",
       {"extra.opts"}},
      {3, "sets.txt", "\xEF\xBB\xBF" + path("sets.txt") + "\n", "", {"extra.opts"}},
      {2, "sets.txt", "Tables]\nSetsOrfs = " + path("sets.txt") + "\n", "", {"extra.opts"}},
      {3, "genes.tab", lower, "", {"extra.opts"}},
      {2, "sets.txt", "[Tables]\nSetsOrfs\t" + path("sets.txt") + "\n", "", {"extra.opts"}},
      {2, "chip2.txt", "[Tables]\nnames = { s 50\na\nb\n}\nChipOrfs = " + path("chip2.txt") + "\n",
       ""},
      {2, "chip2.txt", "[Tables]\nnames = { s 5x\na\n}\nChipOrfs=" + path("chip2.txt") + "\n", ""},
      {3, "chip2.txt", "[Tables]\nnames = { s 30000000000\nChipOrfs = " + path("chip2.txt") + "\n",
       ""},
      {2, "chip2.txt", "[Tables]\nids = { i 2\n1 " + path("chip2.txt") + "\n}\n", ""},
      {2, "chip2.txt", "[Tables]\nweights = { f 2\n0.5 " + path("chip2.txt") + "}\n", ""},
      {2, "sets.txt", "[Tables]\nSetsOrfs = {" + path("sets.txt") + "\n", "", {"extra.opts"}},
      {2, "chip2.txt", "[Tables]\nChipOrfs " + path("chip2.txt") + '\0' + "x\n", ""},
      {1, "sets.txt", "", "will read .*/big.opts\n.*standard output goes to the input .*/sets.txt",
       {"big.opts"}},
      // A name that holds a blank or a '=': a value after a bad line, a line without its '=', a
      // string array's item.
      {2, "my sets.txt", "[Tables]\nbad line\nSetsOrfs = " + path("my sets.txt") + "\n", "",
       {"extra.opts"}},
      {2, "a=b.txt", "[Tables]\nSetsOrfs " + path("a=b.txt") + "\n", "", {"extra.opts"}},
      {2, "my sets.txt", "[Tables]\nnames = { s 50\n" + path("my sets.txt") + "\n}\n", "",
       {"extra.opts"}},
      // A name holding a blank that ends a broken line; a name in quotes, or against ';', ',' or
      // a no-break space; the options saved as UTF-16 (little-endian with its mark, big-endian
      // without); a name as the third TAB-separated item of a broken line; a name after a few MB
      // of other lines.
      {2, "my sets.txt", "[Tables]\nSetsOrfs : " + path("my sets.txt") + "\n", "", {"extra.opts"}},
      {2, "sets.txt", sets_line("SetsOrfs = \"" + path("sets.txt") + "\""), "", {"extra.opts"}},
      {2, "sets.txt", sets_line("SetsOrfs = '" + path("sets.txt") + "'"), "", {"extra.opts"}},
      {2, "sets.txt", sets_line("SetsOrfs = " + path("sets.txt") + ";"), "", {"extra.opts"}},
      {2, "sets.txt", sets_line("SetsOrfs = " + path("sets.txt") + ","), "", {"extra.opts"}},
      {2, "sets.txt", sets_line("SetsOrfs =\xC2\xA0" + path("sets.txt")), "", {"extra.opts"}},
      {2, "sets.txt", utf16("[Tables]\r\nSetsOrfs = " + path("sets.txt") + "\r\n", false, true),
       "", {"extra.opts"}},
      {2, "sets.txt", utf16("[Tables]\nSetsOrfs = " + path("sets.txt") + "\n", true, false), "",
       {"extra.opts"}},
      {2, "sets.txt", "[Tables]\nSetsOrfs\tsets\t" + path("sets.txt") + "\n", "", {"extra.opts"}},
      {2, "sets.txt", "[Tables]\n" + filler + "SetsOrfs " + path("sets.txt") + "\n", "",
       {"extra.opts"}},
      // Whatever stands around the name but a byte that would lengthen it, in any case, in
      // UTF-32 (little-endian with its mark, big-endian without); a name holding '(' or a
      // blank; a name past the first 64 MB of a file too large to be an options file.
      {2, "sets.txt", "[Tables]\nbad line\nSetsOrfs = \xE2\x80\x9E" + path("sets.txt") +
                          "\xE2\x80\x9C\n", "", {"extra.opts"}},
      {2, "sets.txt", "[Tables]\nbad line\nSetsOrfs = " + path("sets.txt") + "#band sets\n", "",
       {"extra.opts"}},
      {2, "sets.txt", "[Tables]\nbad line\nSetsOrfs =\xA0" + path("sets.txt") + "\xA0\n", "",
       {"extra.opts"}},
      {2, "sets.txt", "[Tables]\nbad line\nSetsOrfs = " + dir_ + "/SETS.TXT:bands\n", "",
       {"extra.opts"}},
      {2, "sets.txt", utf32("[Tables]\nSetsOrfs = " + path("sets.txt") + "\n", false, true), "",
       {"extra.opts"}},
      {2, "sets.txt", utf32("[Tables]\r\nSetsOrfs = " + path("sets.txt") + "\r\n", true, false),
       "", {"extra.opts"}},
      {2, "sets(1).txt", "[Tables]\nSetsOrfs\t" + path("sets(1).txt") + "\tband sets\n", "",
       {"extra.opts"}},
      {2, "my sets.txt", "[Tables]\nSetsOrfs = " + path("my sets.txt") + " extra\n", "",
       {"extra.opts"}},
      {2, "sets.txt", "", "", {"huge.opts"}},
      // The report's own name is an input while an options file does not parse.
      {3, "app.log", "[Tables]\nAnnotReport = " + path("app.log") + "\nbad line\n", "",
       {"extra.opts"}},
      // A file that parses and gives every table: a name followed by a comment is no table that
      // opens, and a misspelt table key leaves a table out.
      {2, "sets.txt", sets_line("SetsOrfs = " + path("sets.txt") + " # band sets"), "",
       {"extra.opts"}},
      {2, "sets.txt", misspelt, "", {"extra.opts"}},
      // No name is excused: the report's name names a table all the same.
      {2, "sets.txt", report_sets(misspelt), "", {"extra.opts"}},
      {2, "sets.txt", report_sets(sets_line("SetsOrfs = " + path("sets.txt") + " # band sets")),
       "", {"extra.opts"}},
      // No input: the words of a comment line, and a descriptor name open for writing only
      // (standard output under `>> log.txt`); the parse error reaches the stream.
      {2, "run.log", "\t# messages go to " + path("run.log") + "\nbad line\n", "", {"extra.opts"},
       nullptr, "problem parsing line bad line"},
      {1, "log.txt", "[Tables]\nAnnotReport = /dev/stdout\nbad line\n",
       "will read .*/extra.opts\n.*problem parsing line bad line"},
  };
  write_file(path("tables.opts"), "[Tables]\n");
  for (const auto& c : cases) {
    write_file(path("extra.opts"), c.extra);
    if (c.logged) write_file(path(c.file), "");
    std::map<std::string, std::string> before;
    for (const char* f : {"run.opts", "extra.opts", "genes.tab", "chip.txt", "chip2.txt",
                          "types.tab", "classes.key", "classes.dat", "sets.txt", "my sets.txt",
                          "a=b.txt", "sets(1).txt", "app.log"})
      before[f] = read_file(path(f));
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          const int f = open(path(c.file).c_str(), O_WRONLY | O_APPEND);
          if (c.stream & 1) dup2(f, 1);
          if (c.stream & 2) dup2(f, 2);
          if (c.err_file) dup2(open(path(c.err_file).c_str(), O_WRONLY | O_APPEND), 2);
          _exit(run_files(c.args));
        },
        testing::KilledBySignal(SIGABRT), c.message)
        << c.stream << " " << c.file << " " << c.extra;
    for (const auto& [f, text] : before)
      EXPECT_EQ(read_file(path(f)), text) << f << " " << c.file << " " << c.extra;
    if (c.logged) {
      EXPECT_NE(read_file(path(c.file)).find(c.logged), std::string::npos) << c.extra;
    }
    EXPECT_FALSE(std::filesystem::exists(path("report.txt")));
  }
  // A stream on /dev/null or on a file that is no input runs as before; a device named as an
  // options file is no input either (`kudu run.opts /dev/null > /dev/null`), nor a table a later
  // file replaced, nor a string array's item.
  write_file(path("extra.opts"), "[Tables]\nChipOrfs = " + path("chip2.txt") + "\nnotes = { s 1\n" +
                                     "SetsOrfs = " + path("old.txt") + "\n}\n");
  write_file(path("old.txt"), "");
  EXPECT_EXIT(
      {
        dup2(open("/dev/null", O_WRONLY), 1);
        dup2(open(path("log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644), 2);
        _exit(run_files({"run.opts", "/dev/null"}));
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(path("log.txt")).rfind("will read " + path("run.opts") + "\n", 0), 0u);
  write_file(path("later.opts"), "[Tables]\nChipOrfs = " + path("chip.txt") + "\n");
  for (const char* table : {"chip2.txt", "old.txt"}) {
    EXPECT_EXIT(
        {
          dup2(open(path(table).c_str(), O_WRONLY | O_APPEND), 1);
          dup2(open("/dev/null", O_WRONLY), 2);
          _exit(run_files({"run.opts", "extra.opts", "later.opts"}));
        },
        testing::ExitedWithCode(0), "")
        << table;
  }
}

// Options saved as UTF-16 or UTF-32 without a mark (`iconv -t UTF-16LE`) are searched in that
// form whatever characters they hold: lines of box-drawing characters, CJK, ideographic spaces,
// Hangul or emoji, whose zero low bytes may outnumber the NULs of the ASCII ones. The whole
// options file in that form, or its [Tables] part alone beside a UTF-8 file: standard error
// appended to the table it names is refused, and the table is left as it was.
TEST_F(KuduRunTest, OptionsInUtf16OrUtf32AreSearchedWhateverCharactersTheyHold) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string opts = read_file(path("run.opts"));
  const std::size_t tables = opts.find("[Tables]"), kudu = opts.find("[Kudu]");
  write_file(path("settings.opts"), opts.substr(0, tables) + opts.substr(kudu));
  const auto wide = [](const std::string& ascii) {
    return std::u32string(ascii.begin(), ascii.end());
  };
  const std::string sets_line = "SetsOrfs = " + path("sets.txt") + " # band sets";
  const std::u32string whole = wide(with_line(opts, "SetsOrfs", sets_line));
  const std::u32string part =
      wide(with_line(opts.substr(tables, kudu - tables), "SetsOrfs", sets_line));
  const std::string sets = read_file(path("sets.txt"));
  for (const char32_t c : {U'\u2500', U'\u4E00', U'\u3000', U'\uAC00', U'\U0001F600'}) {
    const std::u32string rule = U"# " + std::u32string(400, c) + U"\n";
    for (const int unit : {2, 4})
      for (const bool big : {false, true})
        for (const bool alone : {true, false}) {
          write_file(path("extra.opts"),
                     kit_testing::encoded(rule + U"# tables\n" + rule + (alone ? whole : part),
                                          unit, big));
          const std::vector<std::string> args =
              alone ? std::vector<std::string>{"extra.opts"}
                    : std::vector<std::string>{"settings.opts", "extra.opts"};
          EXPECT_EXIT(
              {
                dup2(open(path("sets.txt").c_str(), O_WRONLY | O_APPEND), 2);
                _exit(run_files(args));
              },
              testing::KilledBySignal(SIGABRT), "");
          EXPECT_EQ(read_file(path("sets.txt")), sets)
              << static_cast<unsigned>(c) << " " << unit << big << alone;
          write_file(path("sets.txt"), sets);
        }
  }
}

// An options file is read whole before it is parsed: one that holds more than an options file
// may (a table named by mistake, an endless `<(yes)`) is refused once it passes that size, never
// held in memory without bound.
TEST_F(KuduRunTest, AnOptionsFileBeyondItsSizeIsRefused) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        int p[2];
        if (pipe(p) != 0) _exit(2);
        if (fork() == 0) {  // 96 MB of empty lines, then the end
          close(p[0]);
          const std::string lines(1 << 16, '\n');
          for (int i = 0; i < 96 * 16; ++i)
            if (write(p[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
              _exit(0);
          _exit(0);
        }
        close(p[1]);
        _exit(run_files({"run.opts", "/dev/fd/" + std::to_string(p[0])}));
      },
      testing::KilledBySignal(SIGABRT),
      "Cannot read options file /dev/fd/[0-9]+: more than 64 MB, no options file");
}

// Standard output refused as an input is named on standard error whatever the error mode, also
// where BASE_ERR_OUT sends fatal messages to that refused standard output.
TEST_F(KuduRunTest, ARefusedStandardOutputIsNamedOnStandardErrorInEveryErrorMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  // The child re-runs this body in a process of its own: it runs on the parent's files.
  if (const char* parent = std::getenv("KUDU_T_DIR")) dir_ = parent;
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  const std::string genes = read_file(path("genes.tab"));
  for (const char* mode : {"", "out", "err", "/dev/stdout"}) {
    if (mode[0]) setenv("BASE_ERR_OUT", mode, 1);
    EXPECT_DEATH(
        {
          std::fflush(stdout);
          dup2(open(path("genes.tab").c_str(), O_WRONLY | O_APPEND), 1);
          run_plain("");
        },
        "standard output goes to the input .*/genes.tab; refusing to write to it")
        << mode;
    unsetenv("BASE_ERR_OUT");
    EXPECT_EQ(read_file(path("genes.tab")), genes) << mode;
  }
  unsetenv("KUDU_T_DIR");
}

// Both standard streams are checked before a byte is released, also where BASE_ERR_OUT sends
// fatal messages to standard output: with both on inputs, the refusal of standard error reaches
// neither (`>> types.tab 2>> sets.txt`, also after a missing options file; `1<> run.opts 2<
// classes.key`, which would write over the first line). With standard output on no input, the
// refusal of standard error is written there.
TEST_F(KuduRunTest, BothStandardStreamsOnInputsGetNothingWhenErrorsGoToStandardOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  // The child re-runs this body in a process of its own: it runs on the parent's files.
  if (const char* parent = std::getenv("KUDU_T_DIR")) dir_ = parent;
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  setenv("BASE_ERR_OUT", "out", 1);
  const int append = O_WRONLY | O_APPEND;
  const struct {
    const char* out;
    int out_flags;
    const char* err;
    int err_flags;
    std::vector<std::string> args;
    const char* out_text;  // what out.txt holds after (a pattern)
  } cases[] = {
      {"types.tab", append, "sets.txt", append, {"run.opts", "extra.opts"}, ""},
      {"types.tab", append, "sets.txt", append, {"missing.opts", "run.opts"}, ""},
      {"run.opts", O_RDWR, "classes.key", O_RDONLY, {"run.opts"}, ""},
      {"out.txt", append, "sets.txt", append, {"run.opts", "extra.opts"},
       "runoutputs\\([0-9]+\\): standard error goes to the input .*/sets.txt; refusing to write "
       "to it\n"},
  };
  write_file(path("extra.opts"), "");
  for (const auto& c : cases) {
    write_file(path("out.txt"), "");
    std::map<std::string, std::string> before;
    for (const char* f : {"run.opts", "extra.opts", "genes.tab", "chip.txt", "types.tab",
                          "classes.key", "classes.dat", "sets.txt"})
      before[f] = read_file(path(f));
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          dup2(open(path(c.out).c_str(), c.out_flags), 1);
          dup2(open(path(c.err).c_str(), c.err_flags), 2);
          _exit(run_files(c.args));
        },
        testing::KilledBySignal(SIGABRT), "")
        << c.out << " " << c.err << " " << c.args[0];
    for (const auto& [f, text] : before) EXPECT_EQ(read_file(path(f)), text) << f << " " << c.out;
    EXPECT_THAT(read_file(path("out.txt")), testing::MatchesRegex(c.out_text)) << c.err;
    EXPECT_FALSE(std::filesystem::exists(path("report.txt")));
    for (const auto& [f, text] : before) write_file(path(f), text);  // the next row on the fixture
  }
  unsetenv("BASE_ERR_OUT");
  unsetenv("KUDU_T_DIR");
}

// An error mode that names standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1) is standard
// output, as "out" is: with standard error refused on an input (`2>> sets.txt`), the refusal is
// written to standard output, the input left as it was. So is a path that leads to the file
// standard output goes to (`BASE_ERR_OUT=out.log > out.log`), under any spelling or a hard link.
TEST_F(KuduRunTest, AnErrorModeNamingStandardOutputTakesTheRefusalOfStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  // The child re-runs this body in a process of its own: it runs on the parent's files.
  if (const char* parent = std::getenv("KUDU_T_DIR")) dir_ = parent;
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  const std::string sets = read_file(path("sets.txt"));
  const std::string refusal =
      "runoutputs\\([0-9]+\\): standard error goes to the input .*/sets.txt; refusing to write "
      "to it\n";
  // Each row's standard output file is its own, truncated only by the row's child: a child
  // re-running the rows before its own finds their files as they left them.
  if (!std::filesystem::exists(path("target.log"))) write_file(path("target.log"), "");
  std::error_code ec;  // the child finds the link made
  std::filesystem::create_hard_link(path("target.log"), path("linked.log"), ec);
  ASSERT_TRUE(std::filesystem::equivalent(path("target.log"), path("linked.log")));
  const struct {
    std::string name;  // BASE_ERR_OUT, relative names from the fixture's folder
    std::string out;   // the file standard output is opened on, as `> out` does; "" for the
                       // stream the test reads
  } cases[] = {
      {"/dev/stdout", ""},
      {"/dev/fd/1", ""},
      {"/proc/self/fd/1", ""},
      {"named.log", "named.log"},
      {"./dotted.log", "dotted.log"},
      {path("absolute.log"), "absolute.log"},
      {"linked.log", "target.log"},
  };
  for (const auto& c : cases) {
    setenv("BASE_ERR_OUT", c.name.c_str(), 1);
    // Standard error goes to the input; standard output where the test reads the message.
    EXPECT_DEATH(
        {
          std::fflush(stdout);
          const int captured = dup(2);
          dup2(open(path("sets.txt").c_str(), O_WRONLY | O_APPEND), 2);
          if (c.out.empty())
            dup2(captured, 1);
          else
            open_on(1, path(c.out), O_WRONLY | O_CREAT | O_TRUNC);
          if (chdir(dir_.c_str()) != 0) _exit(2);
          run_plain("");
        },
        c.out.empty() ? refusal + "$" : "")
        << c.name;
    unsetenv("BASE_ERR_OUT");
    EXPECT_EQ(read_file(path("sets.txt")), sets) << c.name;
    if (!c.out.empty()) {
      EXPECT_THAT(read_file(path(c.out)), testing::MatchesRegex(refusal)) << c.name;
    }
  }
  unsetenv("KUDU_T_DIR");
}

// A descriptor open for writing only, named as an options file or a table, is no input: the
// standard stream behind it is not refused for it; the name is refused for its own reason, which
// reaches standard error (`varob = /dev/stderr 2> e.txt`), and standard output gets nothing.
TEST_F(KuduRunTest, AWriteOnlyStreamNamedAsAnInputIsRefusedForItsOwnReason) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const struct {
    std::vector<std::string> args;
    std::string extra, message;
  } cases[] = {
      {{"run.opts", "extra.opts"}, "[Tables]\nvarob = /dev/stderr\n",
       "kudu(68): cannot open varob table /dev/stderr: descriptor 2 is not open for reading\n"},
      {{"run.opts", "extra.opts"}, "[Tables]\nvarob = /dev/stdout\n",
       "kudu(68): cannot open varob table /dev/stdout: descriptor 1 is not open for reading\n"},
      {{"run.opts", "/dev/stderr"}, "",
       "Cannot read options file /dev/stderr: descriptor 2 is not open for reading\n"},
  };
  for (const auto& c : cases) {
    write_file(path("extra.opts"), c.extra);
    std::map<std::string, std::string> before;
    for (const char* f : {"run.opts", "extra.opts", "genes.tab"}) before[f] = read_file(path(f));
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          open_on(1, path("o.txt"), O_WRONLY | O_CREAT | O_TRUNC);
          open_on(2, path("e.txt"), O_WRONLY | O_CREAT | O_TRUNC);
          _exit(run_files(c.args));
        },
        testing::KilledBySignal(SIGABRT), "")
        << c.message;
    EXPECT_NE(read_file(path("e.txt")).find(c.message), std::string::npos)
        << read_file(path("e.txt"));
    EXPECT_EQ(read_file(path("o.txt")), "") << c.message;
    for (const auto& [f, text] : before) EXPECT_EQ(read_file(path(f)), text) << f;
    EXPECT_FALSE(std::filesystem::exists(path("report.txt")));
  }
}

// A misspelt scope line ("[kudu]") that holds a required key is named, with its file and line,
// before the unchanged fatal error about the key.
TEST_F(KuduRunTest, AMisspeltScopeHoldingARequiredKeyIsNamedBeforeTheFatalError) {
  std::string opts = read_file(path("run.opts"));
  const std::string kudu_scope = "[Kudu]\nBootstrapNum = 100\n";
  ASSERT_NE(opts.find(kudu_scope), std::string::npos);
  opts.replace(opts.find(kudu_scope), kudu_scope.size(), "[kudu]\nBootstrapNum = 100\n[Kudu]\n");
  write_file(path("run.opts"), opts);
  EXPECT_DEATH(run_plain(""),
               "warning: options scope \\[kudu\\] \\(.*run.opts line 12\\) is not used "
               "\\(misspelt\\?\\); it holds BootstrapNum, and Kudu::BootstrapNum is required\n"
               "options\\(207\\): option does not exists: Kudu::BootstrapNum\n");
}

TEST_F(KuduRunTest, ARepeatedClassIdOrKeyIsWarnedAndTheLaterRecordWins) {
  write_file(path("classes.key"),
             "0\tGO:0001\tribosome\t0\n1\tGO:0002\tnucleus\t0\n2\tGO:0003\tcytosol\t0\n"
             "3\tGO:0004\tsecretion\t0\n4\tGO:0005\tsignalling complex\t0\n"
             "5\tGO:0006\tsecretion\t0\n1\tGO:0007\tnucleolus\t0\n6\tGO:0001\tribosome\t0\n");
  const std::string err = run();
  EXPECT_NE(err.find("classes.key line 7: class id 1 is given again (first at line 2); the later "
                     "record replaces the class\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("classes.key line 8: class key GO:0001 of class 0 (line 1) is given again to "
                     "class 6; it now names class 6\n"),
            std::string::npos)
      << err;
}

// A class table through a pipe that hands over its byte-order mark in pieces (`goclskey =
// /dev/fd/3` with `3< <(printf '\xef'; sleep 0.3; printf '\xbb\xbf'; cat classes.key)`): the
// opener sees one byte only and leaves the mark to the reader of the first line. The report and
// the messages are those of the run on the file without the mark.
TEST_F(KuduRunTest, AClassTablePipedWithItsMarkInPiecesRunsAsWithoutIt) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string said = run();
  const std::string report = read_file(path("report.txt"));
  for (const std::string key : {"goclskey", "clsassoc"}) {
    const std::string table = read_file(path(key == "goclskey" ? "classes.key" : "classes.dat"));
    std::filesystem::remove(path("report.txt"));
    EXPECT_EXIT(
        {
          int p[2];
          if (pipe(p) != 0) _exit(2);
          // The mark's first byte alone; the rest once the reader has taken it from the pipe.
          std::thread writer([&] {
            const std::string rest = "\xBB\xBF" + table;
            if (write(p[1], "\xEF", 1) != 1) _exit(3);
            int waiting = 1;
            for (int i = 0; i < 10000 && waiting > 0 && ioctl(p[1], FIONREAD, &waiting) == 0; ++i)
              usleep(1000);
            if (write(p[1], rest.data(), rest.size()) != static_cast<ssize_t>(rest.size()))
              _exit(3);
            close(p[1]);
          });
          open_on(2, path("err.txt"), O_WRONLY | O_CREAT | O_TRUNC);
          const int code =
              run_code("[Tables]\n" + key + " = /dev/fd/" + std::to_string(p[0]) + "\n");
          writer.join();
          _exit(code);
        },
        testing::ExitedWithCode(0), "")
        << key;
    EXPECT_EQ(read_file(path("report.txt")), report) << key;
    EXPECT_EQ(read_file(path("err.txt")), said) << key;
  }
}

// The member vectors take a bit per class and gene id: 40,000 classes over gene ids up to 500,000
// would need 2.4 GB, beyond the budget, and are refused before they are made.
TEST_F(KuduRunTest, AClassTableBeyondTheMemoryBudgetIsRefusedBeforeItIsMade) {
  std::ofstream(path("genes.tab"), std::ios::app) << "500000\tfar\tFAR\n";
  std::ofstream(path("classes.key"), std::ios::app) << "39999\tGO:9\tlast\t0\n";
  EXPECT_DEATH(run_plain(""),
               "gene table .*genes.tab: its largest gene id 500000 and the 40000 classes of "
               ".*classes.key need 24[0-9][0-9] MB \\(a bit per class and gene id, and about 82 "
               "bytes per gene id\\), more than kudu's budget of 2048 MB; gene ids are dense "
               "indexes");
}

// BASE_ERR_OUT and BASE_TRC_OUT are checked like the report before they are opened: a file that
// is an input or the report, under any spelling, is refused and left as it was; a message raised
// before the check goes to standard error; once the check passed, messages go to the file.
TEST_F(KuduRunTest, ErrorAndTraceFilesNamingAnInputOrTheReportAreRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this body in a process of its own, whose modes are built from the
  // environment the parent set: it runs on the parent's files, named in KUDU_T_DIR.
  const bool child = std::getenv("KUDU_T_DIR") != nullptr;
  if (child) dir_ = std::getenv("KUDU_T_DIR");
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  if (!child) {
    std::filesystem::create_symlink(path("classes.dat"), path("link.dat"));
    std::filesystem::create_symlink("loop2.log", path("loop.log"));
    std::filesystem::create_symlink("loop.log", path("loop2.log"));
    write_file(path("kept.log"), "earlier messages\n");
    write_file(path("app.log"), "earlier lines\n");
    std::filesystem::create_directory(path("closed"));
    std::filesystem::permissions(path("closed"), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_exec |
                                                     std::filesystem::perms::others_read |
                                                     std::filesystem::perms::others_exec);
    ASSERT_EQ(kit_testing::make_socket_file(path("sock")), "");
    std::filesystem::permissions(path("kept.log"), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  }
  // Root writes a read-only file: that case runs as nobody, who must reach the fixture; root that
  // can become no one else leaves it out, and says so at the end.
  const bool one_uid_only = geteuid() == 0 && !kit_testing::another_uid_can_be_had();
  const bool nobody_reaches = geteuid() != 0 || (!one_uid_only &&
                                                 (std::filesystem::status(testing::TempDir())
                                                      .permissions() &
                                                  std::filesystem::perms::others_exec) !=
                                                     std::filesystem::perms::none);
  const std::string genes = read_file(path("genes.tab")), classes = read_file(path("classes.dat")),
                    opts = read_file(path("run.opts"));
  struct Case {
    const char* var;
    std::string file, extra, message;
    bool as_nobody = false;
    int stream = 0;  // 1 or 2: that standard stream goes to app.log (`>> app.log`)
    bool no_terminal = false;
  } cases[] = {
      {"BASE_ERR_OUT", dir_ + "/./genes.tab", "",
       "BASE_ERR_OUT .*/\\./genes.tab is the input .*/genes.tab; refusing to overwrite it"},
      {"BASE_TRC_OUT", path("link.dat"), "", "BASE_TRC_OUT .*link.dat is the input .*classes.dat"},
      {"BASE_TRC_OUT", path("run.opts"), "", "BASE_TRC_OUT .*run.opts is the input .*run.opts"},
      {"BASE_ERR_OUT", dir_ + "//report.txt", "",
       "BASE_ERR_OUT .*//report.txt is the report file .*/report.txt; an output of its own"},
      {"BASE_ERR_OUT", path("genes.tab"), "broken line\n", "problem parsing line broken line"},
      {"BASE_ERR_OUT", dir_, "",
       "BASE_ERR_OUT .* cannot be opened for writing \\(Is a directory\\)"},
      {"BASE_TRC_OUT", path("no/such/trace.log"), "",
       "BASE_TRC_OUT .*/no/such/trace.log cannot be opened for writing \\(No such file or "
       "directory\\)"},
      {"BASE_ERR_OUT", path("loop.log"), "",
       "BASE_ERR_OUT .*/loop.log cannot be opened for writing \\(Too many levels of symbolic "
       "links\\)"},
      {"BASE_TRC_OUT", path("kept.log"), "[Tables]\nAnnotReport = /dev/null\n",
       "BASE_TRC_OUT .*/kept.log cannot be opened for writing \\(Permission denied\\)", true},
      {"BASE_ERR_OUT", path("closed/err.log"), "[Tables]\nAnnotReport = /dev/null\n",
       "BASE_ERR_OUT .*/closed/err.log cannot be opened for writing \\(Permission denied\\)", true},
      // The file a standard stream goes to is truncated by no other output.
      {"BASE_ERR_OUT", path("app.log"), "",
       "BASE_ERR_OUT .*/app.log is the file standard output goes to; an output of its own is "
       "needed", false, 1},
      {"BASE_TRC_OUT", dir_ + "/./app.log", "", "BASE_TRC_OUT .*/app.log is the file standard "
       "output goes to", false, 1},
      // Names that cannot take output fail now, with the reason, not after the work.
      {"BASE_ERR_OUT", "/dev/fd/01", "",
       "BASE_ERR_OUT /dev/fd/01 cannot be opened for writing \\(no open descriptor is named 01\\)"},
      {"BASE_ERR_OUT", path("sock"), "",
       "BASE_ERR_OUT .*/sock cannot be opened for writing \\(No such device or address\\)"},
      {"BASE_ERR_OUT", "/dev/tty", "",
       "BASE_ERR_OUT /dev/tty cannot be opened for writing \\(No such device or address\\)",
       false, 0, true},
  };
  for (const Case& c : cases) {
    if (c.as_nobody && !nobody_reaches) continue;
    unsetenv("BASE_ERR_OUT");
    unsetenv("BASE_TRC_OUT");
    setenv(c.var, c.file.c_str(), 1);
    if (c.as_nobody) {  // nobody writes its options over the fixture's
      write_file(path("extra.opts"), c.extra);
      std::filesystem::permissions(path("extra.opts"), std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::add);
    }
    EXPECT_DEATH(
        {
          if (c.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            std::abort();
          std::fflush(stdout);  // the test runner's banner goes where it was meant to
          if (c.stream) dup2(open(path("app.log").c_str(), O_WRONLY | O_APPEND), c.stream);
          if (c.no_terminal) setsid();
          run_plain(c.extra);
        },
        c.message)
        << c.var << " " << c.file;
    EXPECT_EQ(read_file(path("genes.tab")), genes);
    EXPECT_EQ(read_file(path("classes.dat")), classes);
    EXPECT_EQ(read_file(path("run.opts")), opts);
    EXPECT_FALSE(std::filesystem::exists(path("report.txt")));
  }
  EXPECT_EQ(read_file(path("kept.log")), "earlier messages\n");
  EXPECT_EQ(read_file(path("app.log")), "earlier lines\n");
  EXPECT_FALSE(std::filesystem::exists(path("closed/err.log")));
  unsetenv("BASE_TRC_OUT");
  setenv("BASE_ERR_OUT", path("err.log").c_str(), 1);
  EXPECT_DEATH(run_plain("MinClsSize = 13\n"), "");
  EXPECT_NE(read_file(path("err.log")).find("option Kudu::MinClsSize must not exceed"),
            std::string::npos);
  // A table key missing (misspelt): the run stops at it before any output is opened, so an error
  // file that the options name is left as it was.
  std::string typo = opts;
  typo.replace(typo.find("\nvarob"), 6, "\nVarob");
  write_file(path("typo.opts"), typo);
  setenv("BASE_ERR_OUT", path("genes.tab").c_str(), 1);
  EXPECT_DEATH(run_files({"typo.opts"}), "option does not exists: Tables::varob");
  EXPECT_EQ(read_file(path("genes.tab")), genes);
  unsetenv("BASE_ERR_OUT");
  unsetenv("KUDU_T_DIR");
  if (one_uid_only)
    GTEST_SKIP() << kit_testing::kOneUidOnly << ": the files nobody may not write are left out";
}

// An error or trace file is opened, and truncated, only once every table opens: with a table that
// cannot open (`SetsOrfs = data/sets.txt # band sets`), a file BASE_ERR_OUT or BASE_TRC_OUT names
// is left as it was, under whatever name it is reached (a link, a linked folder, an absolute name
// through a link, a hard link in another folder), and the error goes to standard error.
TEST_F(KuduRunTest, AnErrorOrTraceFileIsOpenedOnlyOnceEveryTableOpens) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from the variable
  // The child re-runs this body in a process of its own: it runs on the parent's files.
  const bool child = std::getenv("KUDU_T_DIR") != nullptr;
  if (child) dir_ = std::getenv("KUDU_T_DIR");
  setenv("KUDU_T_DIR", dir_.c_str(), 1);
  namespace fs = std::filesystem;
  if (!child) {
    fs::create_directories(path("store"));
    fs::create_directories(path("data"));
    fs::create_directories(path("other"));
    fs::rename(path("sets.txt"), path("store/sets_2024.txt"));
    fs::create_symlink("../store/sets_2024.txt", path("data/sets.txt"));
    fs::create_directory_symlink("store", path("ref"));
    fs::create_hard_link(path("store/sets_2024.txt"), path("other/sets.txt"));
  }
  const std::string sets = read_file(path("store/sets_2024.txt"));
  const std::string opts = read_file(path("run.opts"));
  const auto sets_line = [&](const std::string& line) { return with_line(opts, "SetsOrfs", line); };
  const std::string names[] = {"data/sets.txt", "ref/sets_2024.txt", path("data/sets.txt"),
                               "other/sets.txt"};
  for (const char* var : {"BASE_ERR_OUT", "BASE_TRC_OUT"}) {
    for (const std::string& name : names) {
      for (const std::string& text :
           {sets_line("SetsOrfs = " + name + " # band sets"), sets_line("SetOrfs = " + name)}) {
        write_file(path("bad.opts"), text);
        setenv(var, name.c_str(), 1);
        EXPECT_DEATH(
            {
              if (chdir(dir_.c_str()) != 0) _exit(2);
              run_files({"bad.opts"});
            },
            text.find("SetOrfs") != std::string::npos
                ? "option does not exists: Tables::SetsOrfs"
                : "kudu\\(117\\): Cannot open sets orf file .*sets.* # band sets")
            << var << " " << name;
        unsetenv(var);
        EXPECT_EQ(read_file(path("store/sets_2024.txt")), sets) << var << " " << name << text;
      }
    }
  }
  // Where every table opens, the file is checked against them and refused, by file, not name.
  write_file(path("good.opts"), sets_line("SetsOrfs = ref/sets_2024.txt"));
  setenv("BASE_ERR_OUT", "data/sets.txt", 1);
  EXPECT_DEATH(
      {
        if (chdir(dir_.c_str()) != 0) _exit(2);
        run_files({"good.opts"});
      },
      "BASE_ERR_OUT data/sets.txt is the input ref/sets_2024.txt; refusing to overwrite it");
  unsetenv("BASE_ERR_OUT");
  EXPECT_EQ(read_file(path("store/sets_2024.txt")), sets);
  // A good run empties both files, also where a table it could not open at first opened by the
  // time it was read (made meanwhile by the writer of the gene table's pipe).
  if (!child) {
    ASSERT_EQ(mkfifo(path("genes.fifo").c_str(), 0600), 0);
    write_file(path("late.opts"),
               with_line(sets_line("SetsOrfs = late_sets.txt"), "varob", "varob = genes.fifo"));
  }
  setenv("BASE_ERR_OUT", "err.log", 1);
  setenv("BASE_TRC_OUT", "trc.log", 1);
  for (const std::string opts_file : {"good.opts", "late.opts"}) {
    write_file(path("err.log"), "earlier messages\n");
    write_file(path("trc.log"), "earlier lines\n");
    std::filesystem::remove(path("late_sets.txt"));
    EXPECT_EXIT(
        {
          if (chdir(dir_.c_str()) != 0) _exit(2);
          std::thread writer;
          if (opts_file == "late.opts")
            writer = std::thread([&] {
              std::ofstream pipe(path("genes.fifo"));  // once the run opens the gene table
              write_file(path("late_sets.txt"), sets);
              pipe << read_file(path("genes.tab"));
            });
          const int code = run_files({opts_file});
          if (writer.joinable()) writer.join();
          _exit(code);
        },
        testing::ExitedWithCode(0), "")
        << opts_file;
    EXPECT_EQ(read_file(path("err.log")), "") << opts_file;
    EXPECT_EQ(read_file(path("trc.log")), "") << opts_file;
  }
  unsetenv("BASE_ERR_OUT");
  unsetenv("BASE_TRC_OUT");
  unsetenv("KUDU_T_DIR");
}

TEST_F(KuduRunTest, OptionsFilesThatCannotBeReadAreFatal) {
  for (const std::string& name : {path("none.opts"), dir_}) {
    std::string a0 = "kudu", a1 = path("run.opts"), a2 = name;
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    EXPECT_DEATH(run_kudu(3, argv), "Cannot read options file " + name);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define KUDU_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KUDU_TEST_SANITIZED 1
#endif
#endif

// The example data of examples/kudu with 40 bootstrap rounds: the report and the trace lines are
// the same byte for byte for 1, 2 and 8 threads. Too slow for the sanitizer build, which runs the
// small fixture above instead.
TEST(KuduExampleTest, ReportIsTheSameForOneTwoAndEightThreads) {
#ifdef KUDU_TEST_SANITIZED
  GTEST_SKIP() << "the example data run in the build without sanitizers";
#endif
  const char* root = std::getenv("KIT_SOURCE_DIR");
  if (!root) GTEST_SKIP() << "KIT_SOURCE_DIR is not set";
  const std::string ex = std::string(root) + "/examples/kudu/";
  const std::string dir = kit_testing::scratch_path("kudu_example", "threads");
  std::filesystem::create_directories(dir);
  std::string first_report, first_err;
  for (int threads : {1, 2, 8}) {
    write_file(dir + "/extra.opts",
               "[Kudu]\nBootstrapNum = 40\nThreads = " + std::to_string(threads) +
                   "\n[Tables]\nvarob = " + ex + "genes.tab\nChipOrfs = " + ex +
                   "chip.txt\nGoTypeTab = " + ex + "types.tab\ngoclskey = " + ex +
                   "classes.key\nclsassoc = " + ex + "classes.dat\nSetsOrfs = " + ex +
                   "sets.txt\nAnnotReport = " + dir + "/report.txt\n");
    std::string a0 = "kudu", a1 = ex + "kudu.opts", a2 = dir + "/extra.opts";
    char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_kudu(3, argv), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string report = read_file(dir + "/report.txt");
    if (threads == 1) {
      first_report = report;
      first_err = err;
      EXPECT_NE(report.find("\tembryonic skeletal system development\t-14.693\t"), std::string::npos);
    } else {
      EXPECT_TRUE(report == first_report) << threads;
      EXPECT_TRUE(err == first_err) << threads;
    }
  }
}

// The example data with each table, and the options file, saved with a UTF-8 byte-order mark in
// turn: the report and the messages are those of the run without it.
TEST(KuduExampleTest, AByteOrderMarkAtTheStartOfAFileChangesNothing) {
  const char* root = std::getenv("KIT_SOURCE_DIR");
  if (!root) GTEST_SKIP() << "KIT_SOURCE_DIR is not set";
  const std::string ex = std::string(root) + "/examples/kudu/";
  const std::string dir = kit_testing::scratch_path("kudu_example", "mark");
  std::filesystem::create_directories(dir);
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"varob", "genes.tab"},         {"ChipOrfs", "chip.txt"},     {"GoTypeTab", "types.tab"},
      {"goclskey", "classes.key"},    {"clsassoc", "classes.dat"},  {"SetsOrfs", "sets.txt"}};
  // The report and standard error of a run whose file `marked` (none: "") has the mark.
  auto run = [&](const std::string& marked) {
    std::string extra = "[Kudu]\nBootstrapNum = 0\n[Tables]\nAnnotReport = " + dir + "/report.txt\n";
    for (const auto& [key, name] : tables) {
      std::string path = ex + name;
      if (name == marked) {
        path = dir + "/" + name;
        write_file(path, "\xEF\xBB\xBF" + read_file(ex + name));
      }
      extra += key + " = " + path + "\n";
    }
    write_file(dir + "/extra.opts", (marked == "extra.opts" ? "\xEF\xBB\xBF" : "") + extra);
    std::string opts = ex + "kudu.opts";
    if (marked == "kudu.opts") {
      opts = dir + "/kudu.opts";
      write_file(opts, "\xEF\xBB\xBF" + read_file(ex + "kudu.opts"));
    }
    std::string a0 = "kudu", a2 = dir + "/extra.opts";
    char* argv[] = {a0.data(), opts.data(), a2.data(), nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_kudu(3, argv), 0);
    std::string err = testing::internal::GetCapturedStderr();
    if (!marked.empty() && marked != "extra.opts")
      for (std::size_t at; (at = err.find(dir + "/" + marked)) != std::string::npos;)
        err.replace(at, dir.size() + 1 + marked.size(), ex + marked);
    return std::make_pair(read_file(dir + "/report.txt"), err);
  };
  const auto plain = run("");
  ASSERT_NE(plain.first.find("\tembryonic skeletal system development\t"), std::string::npos);
  for (const std::string marked : {"genes.tab", "chip.txt", "types.tab", "classes.key",
                                   "classes.dat", "sets.txt", "kudu.opts", "extra.opts"}) {
    const auto got = run(marked);
    EXPECT_TRUE(got.first == plain.first) << marked;
    EXPECT_EQ(got.second, plain.second) << marked;
  }
}

// A bootstrap count whose table of values cannot be had is fatal, named, before the first round.
// An address-space limit makes the allocation fail; the sanitizers' shadow memory needs more
// address space than such a limit leaves, so the check runs in the build without them.
TEST_F(KuduRunTest, BootstrapValuesWithoutMemoryAreFatalAndNamed) {
#ifdef KUDU_TEST_SANITIZED
  GTEST_SKIP() << "an address-space limit cannot be set under the sanitizers";
#endif
  rlimit lim;
  lim.rlim_cur = lim.rlim_max = rlim_t(4) << 30;
  EXPECT_DEATH(
      {
        setrlimit(RLIMIT_AS, &lim);
        run_plain("BootstrapNum = 2147483647\n");
      },
      "option Kudu::BootstrapNum = 2147483647: no memory for the values of 2147483647 bootstrap "
      "rounds \\(8191 MB\\)");
}

TEST(KuduArgsDeathTest, NoOptionsFileMeansMissingSeed) {
  std::string a0 = "kudu";
  char* argv[] = {a0.data(), nullptr};
  EXPECT_DEATH(run_kudu(1, argv), "option does not exists: Random::Seed");
}

TEST(KuduReportValuesTest, ColumnFormulas) {
  std::ostringstream os;
  os << kudu_report_log10(-5.0f) << ' ' << kudu_corrected_log10(4, 100) << ' '
     << kudu_corrected_log10(99, 100) << ' ' << kudu_corrected_log10(3, 0) << ' '
     << kudu_report_log10(-0.0001f);
  EXPECT_EQ(os.str(), "-2.1714 -1.30103 0 inf 0");
}

// Every iteration's images form a permutation of the distinct chip genes; genes off the chip keep
// their own id; the shuffle is carried over from iteration to iteration.
TEST(ChipRelabelTest, ImagesArePermutationsOfTheChipGenes) {
  const std::vector<int> chip_list = {5, 2, 5, 7, 0, 2, 9};
  const std::vector<int> distinct = {5, 2, 7, 0, 9};
  Random::reset(3);
  ChipRelabel relabel(chip_list, 12);
  EXPECT_EQ(relabel.chip_genes(), distinct);
  int moved = 0;
  std::vector<std::vector<int>> seen;
  for (int it = 0; it < 50; ++it) {
    relabel.shuffle();
    std::vector<int> img;
    for (int g : distinct) img.push_back(relabel.image(g));
    std::vector<int> sorted = img, want = distinct;
    std::sort(sorted.begin(), sorted.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(sorted, want);
    for (int g : {1, 3, 4, 6, 8, 10, 11}) ASSERT_EQ(relabel.image(g), g);
    moved += img != distinct;
    if (std::find(seen.begin(), seen.end(), img) == seen.end()) seen.push_back(img);
  }
  EXPECT_GT(moved, 40);
  EXPECT_GT(seen.size(), 10u);

  ChipRelabel single({4}, 6);
  single.shuffle();
  EXPECT_EQ(single.image(4), 4);
}

// An iteration is kept only when its best value lies strictly below t, on one thread or several.
TEST(KuduBootstrapTest, BestValueEqualToThresholdIsNotKept) {
  std::ostringstream keys, data;
  int c = 0;
  for (int a = 0; a < 6; ++a)
    for (int b = a + 1; b < 6; ++b, ++c) {
      keys << c << "\tP" << c << "\tpair\t0\n";
      data << c << " " << a << "\n" << c << " " << b << "\n";
    }
  std::istringstream key_in(keys.str()), data_in(data.str());
  VarClasses classes;
  testing::internal::CaptureStderr();
  classes.read(key_in, data_in, 6, nullptr);
  g_univ_size = 6;
  g_min_cls_size = 2;
  g_max_cls_size = 2;
  g_min_inter = 2;
  const float p = kudu_log_hg(6, 2, 2, 2);  // every relabelled pair meets its own class fully
  const std::vector<int> chip = {0, 1, 2, 3, 4, 5};
  const std::vector<std::vector<int>> sets = {{0, 1}};
  for (int threads : {1, 3}) {
    EXPECT_TRUE(kudu_bootstrap(5, p, chip, sets, classes, 6, threads).empty());
    EXPECT_EQ(kudu_bootstrap(5, std::nextafter(p, 0.0f), chip, sets, classes, 6, threads),
              std::vector<float>(5, p));
  }
  testing::internal::GetCapturedStderr();
}

// The bootstrap's values equal those of get_best_pval on the relabelled sets' bit vectors, round
// by round from the same seed, on random tables and sets (repeated genes, genes off the chip and
// empty sets included), for one thread and several; the "boot " lines do not depend on the count.
TEST(KuduBootstrapTest, ValuesEqualTheBitVectorOracleForAnyThreadCount) {
  std::mt19937 rng(99);
  for (int round = 0; round < 4; ++round) {
    const int n = 60 + static_cast<int>(rng() % 200);
    std::vector<int> chip_list;
    ds_bitvec chip(n);
    for (int i = 0; i < n; ++i) {
      const int g = static_cast<int>(rng() % n);
      if (rng() % 5 == 0) continue;
      chip_list.push_back(g);
      chip.set_ind(g);
    }
    std::ostringstream keys, data;
    const int n_cls = 20 + static_cast<int>(rng() % 40);
    for (int c = 0; c < n_cls; ++c) {
      keys << c << "\tK" << c << "\tclass " << c << "\t0\n";
      const int size = static_cast<int>(rng() % 30);
      for (int i = 0; i < size; ++i) data << c << " " << rng() % n << "\n";
    }
    std::istringstream key_in(keys.str()), data_in(data.str());
    VarClasses classes;
    testing::internal::CaptureStderr();
    classes.read(key_in, data_in, n, &chip);
    testing::internal::GetCapturedStderr();
    std::vector<std::vector<int>> sets(8);
    for (size_t s = 1; s < sets.size(); ++s)
      for (int i = static_cast<int>(rng() % 25); i > 0; --i) sets[s].push_back(static_cast<int>(rng() % n));
    g_univ_size = static_cast<int>(chip.on_bits());
    g_min_cls_size = 1 + static_cast<int>(rng() % 3);
    g_max_cls_size = 25;
    g_min_inter = 1 + static_cast<int>(rng() % 2);
    const float t = -1.0f;
    const int B = 90;

    // The oracle: the same shuffles, every relabelled set scored on its bit vector.
    Random::reset(5 + round);
    ChipRelabel relabel(chip_list, n);
    std::vector<float> oracle;
    ds_bitvec work(n);
    for (int b = 0; b < B; ++b) {
      relabel.shuffle();
      float best = 0.0f;
      for (const std::vector<int>& set : sets) {
        if (set.empty()) continue;
        work.clear();
        for (int g : set) work.set_ind(relabel.image(g));
        best = std::min(best, get_best_pval(classes, work));
      }
      if (best < t) oracle.push_back(best);
    }
    std::stable_sort(oracle.begin(), oracle.end());
    EXPECT_FALSE(oracle.empty());

    for (int threads : {1, 2, 8}) {
      Random::reset(5 + round);
      testing::internal::CaptureStderr();
      EXPECT_EQ(kudu_bootstrap(B, t, chip_list, sets, classes, n, threads), oracle) << threads;
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "boot 0\nboot 40\nboot 80\n");
    }
  }
}

}  // namespace
