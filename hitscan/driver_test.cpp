// Tests of hitscan's run driver: the command-line checks in order, the Bonferroni cap, and whole
// runs compared byte for byte.
#include "hitscan/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hitscan/test_util.h"

using hstest::firstLine;
using hstest::readAll;
using hstest::ScratchDir;

namespace {

const char kGene[] =
    "LLid=- orgDBsym=- ExternalId=- TranscriptId=T chr=1 Location=100 Strand=1 GeneLength=500 "
    "nExons=2 UpstreamStart=1 UpstreamEnd=1000 Exon1Start=1001 Exon1End=1100 Intron1Start=1101 "
    "Intron1End=1200 Exon2Start=1201 Exon2End=1300 Intron2Start=1301 Intron2End=1400 "
    "CdsStart=1050 CdsEnd=1250";

// Three factors over eight promoters; F1 is enriched in set 5 (P1..P3).
std::string fixture() {
  const char* tokens[8][3] = {
      {"950,990,1020/900", "-/900", "700/900"},
      {"980,1010,1040,1090/880", "1200/880", "-/880"},
      {"999,1003/910", "-/910", "-/910"},
      {"-/900", "300/900", "1300/900"},
      {"-/870", "-/870", "-/870"},
      {"1500/900", "-/900", "1001/900"},
      {"-/905", "1002,1003/905", "-/905"},
      {"-/890", "-/890", "-/890"},
  };
  std::string s =
      "3 PWMs:\n"
      " F1 ; length: 10 ; threshold: 0.8 ; species: human\n"
      " F2 ; length: 12 ; threshold: 0.8 ; species: human\n"
      " F3 ; length: 8 ; threshold: 0.9\n"
      "8 fingerprints:\n";
  for (int r = 0; r < 8; ++r) {
    s += "P" + std::to_string(r + 1) + " " + kGene;
    for (const char* t : tokens[r]) s += std::string(" ") + t;
    s += "\n";
  }
  return s;
}

const char kTargets[] = "P1 5\nP2 5\nP3\t5\nP4 2\nP6 2\nP7 2 trailing words\n";

struct RunResult {
  int rc;
  std::string out, err;
};

RunResult run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  RunResult r;
  r.rc = hitscanMain(static_cast<int>(argv.size()), argv.data(), out, err);
  r.out = readAll(out);
  r.err = readAll(err);
  fclose(out);
  fclose(err);
  return r;
}

}  // namespace

TEST(FixPValue, BonferroniMultipliesAndCapsAtOne) {
  double p = 0.01;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 6);  // 3 factors x 2 target sets
  EXPECT_DOUBLE_EQ(p, 0.06);
  p = 0.2;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 6);
  EXPECT_EQ(p, 1.0);
  p = 0.2;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 0);
  EXPECT_EQ(p, 0.2);
  fixPValue(SCORE_FIX_NONE, &p, 6);
  EXPECT_EQ(p, 0.2);
}

TEST(Driver, CommandLineChecksInOrder) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string tarUnknown = dir.write("tar2.txt", std::string(kTargets) + "P9 2\n");
  const std::string emptyList = dir.write("empty.txt", "");
  const std::string res = dir.path("res.txt");
  const std::string long199 = "/tmp/" + std::string(194, 'f');
  const std::string long200 = long199 + "f";
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;  // first line of the error stream
    std::string out;  // first line of the message stream
  } cases[] = {
      {{"hs"}, 1, "", "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-tarFile", tar, "-fpFile"}, 1, "ERROR: Missing value for parameter -fpFile",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "-h"}, 1, "",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-help"}, 1, "", "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", "llid", "-geneId", "bogus"}, 1,
       "ERROR: Illegal 'geneId' parameter.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", "-tamblor"}, 1,
       "ERROR: Illegal 'geneId' parameter.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hitsFrom", "-100"}, 1,
       "ERROR: You may not specify only one of 'hitsFrom' and 'hitsTo'.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-tamblor", "-maxHits", "1"}, 1,
       "ERROR: 'hgMaxHits' (2) cannot be larger than 'maxHits' (1).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hitsRegions", "+exon9"}, 1,
       "ERROR: Unknown region 'exon9'.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-fix", "holm"}, 1, "ERROR: Bad 'fix' value ('holm').",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg,,foo"}, 1, "ERROR: Unknown test 'foo'.",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", "/nonexistent/o"}, 1,
       "ERROR: Can't write to stdout file '/nonexistent/o'.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stderr", "/nonexistent/e"}, 1,
       "ERROR: Can't write to stderr file '/nonexistent/e'.", ""},
      {{"hs", "-fpFile", long200, "-tarFile", tar}, 1,
       "ERROR: Value of parameter -fpFile is too long (at most 199 characters).",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", long199, "-tarFile", tar}, 1, "ERROR: Can't read fp file '" + long199 + "'.",
       "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", std::string(100, 'g')}, 1,
       "ERROR: Value of parameter -geneId is too long (at most 99 characters).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-maxHits", "99999999999"}, 1,
       "ERROR: Value of parameter -maxHits is out of range.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", emptyList}, 1,
       "ERROR: Given PWM set in file '" + emptyList + "' is empty?!", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/nonexistent/r"}, 1,
       "ERROR: Can't write to output file '/nonexistent/r'.", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hgMaxHits", "0", "-outFile", res}, 1,
       "ERROR: Max. number of hits for hyper-geometric score must be 1-3.", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tarUnknown, "-tests", "hg,,emp", "unknown", "words"}, 0,
       "WARNING: Total of 1 promoters in target-sets were not found in BG set and ignored.",
       "hs (version 2.7)"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a.substr(0, 40) + " ";
    SCOPED_TRACE(joined);
    RunResult r = run(c.args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(firstLine(r.err), c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(firstLine(r.out), c.out);
    }
  }
  EXPECT_EQ(hstest::readFile(res),
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n");
  RunResult none = run({});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.err, "ERROR: No command-line parameters.\n");
}

TEST(Driver, UsageText) {
  RunResult r = run({"./hitscan", "-h"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out,
            "Usage: ./hitscan [-<flag> [<value>]] ...\n"
            " flags:\n"
            "   -pwmFile <filename>   : file with a set of PWMs to check (def: all PWMs in 'fpFile')\n"
            "   -bgFile <filename>    : file with BG set of promoters (def: all promoters in 'fpFile')\n"
            " * -tarFile <filename>   : file with target-set(s) of promoters\n"
            " * -fpFile <filename>    : file with fingerprints\n"
            "   -outFile <filename>   : output file with main results (Tamblor format)\n"
            "   -geneId <id-type>     : type of gene id's to use: ensid, llid, orgDBsym, or externalId (def: ensid)\n"
            "   -hitsFrom <pos> -hitsTo <pos> : consider only hits in the range hitsFrom...hitsTo (relative to TSS)\n"
            "   -hitsRegions <list>   : comma-separated list of regions of hits to consider\n"
            "                           Possible regions: upstream, exon1, intron1, exon2, intron2, cds\n"
            "                           Each region name should be preceeded by a '+' (use the region) or '-' (ignore the region)\n"
            "   -maxHits <maxHits>    : max. number of hits to take into account per promoter (def: 9)\n"
            "   -fix <none|bonf>      : method for correcting scores to compensate for multiple testing (def: none)\n"
            "   -pval <p-value>       : p-value threshold (after multiple-tests fix); enrichments with lower p-values will be printed\n"
            "   -tests <list>         : comma-separated list of tests to run (hg,emp,all; def: all)\n"
            "   -hgMaxHits <maxHits>  : max. number of hits to take into account in HG score (1-3, def: 3); must be <= 'maxHits'\n"
            "   -empMaxSets <maxSets> : max. random subsets to check in empirical score (def: 100000)\n"
            "   -tamblor             : flag that indicates we're running in Tamblor mode\n"
            "   -stdout <filename>    : file for output messages (def: STDOUT)\n"
            "   -stderr <filename>    : file for error messages (def: STDERR)\n"
            "   -help (or -h)         : print usage\n"
            "\n"
            "Parameters marked by '*' are mandatory.\n"
            "Example: ./hitscan -fpFile fp.txt -tarFile tar.E2F.txt\n"
            "\n");
  EXPECT_EQ(r.err, "");
}

TEST(Driver, WholeRunByteForByte) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt");
  RunResult r = run({"hitscan", "-fpFile", fp, "-tarFile", tar, "-outFile", res, "-fix", "bonf",
                     "-pval", "0.6", "-hitsFrom", "-60", "-hitsTo", "400", "-hitsRegions",
                     "+all,-intron2"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "hitscan (version 2.7)\n"
            "=========================================\n"
            "PWMs file ............................... [none]\n"
            "BG file ................................. [none]\n"
            "Fingerprints file ....................... " + fp + "\n"
            "Target-sets file ........................ " + tar + "\n"
            "Output file ............................. " + res + "\n"
            "Gene-id type ............................ ensid\n"
            "Consider hits in the range .............. -60...400 (relative to TSS)\n"
            "Consider hits in regions ................ +all,-intron2\n"
            "Max. number of hits per promoter ........ 9\n"
            "Enrichment tests ........................ hg emp \n"
            "Max. number of hits in HG score ......... 3\n"
            "Max. random subsets in empirical score .. 100000\n"
            "Scores multiple-tests fix method ........ bonferroni\n"
            "Printing results with p-value below ..... 0.6000000\n"
            "Tamblor mode ........................... Off\n"
            "\n"
            "PWMs file not supplied. All PWMs in fp's file will be used.\n"
            "BG file not supplied. BG set will be determined from fp's file.\n"
            "Read fingerprints of 8 promoters and 3 TFs from file '" + fp + "'.\n"
            "Effective BG set is of size 8.\n"
            "Considering up to 9 hits per promoter.\n"
            "Read 2 target-sets from file '" + tar + "'.\n"
            "  Target-set 5 has 3 promoters.\n"
            "  Target-set 2 has 3 promoters.\n"
            "\n"
            "=> TF #0: F1(human),length=10\n"
            "   TF F1(human),length=10 , Target-set 5: HG = 1.07e-01 ; Emp = 6.96e-02 ;\n"
            "=> TF #1: F2(human),length=12\n"
            "=> TF #2: F3(),length=8\n"
            "   TF F3(),length=8 , Target-set 2: HG = 6.43e-01 ; Emp = 5.56e-01 ;\n"
            "\n"
            "Done.\n");
  // F1 in set 5: capped counts 3, 3, 2 of a background holding one 2 and two 3s, so only the
  // set itself reaches 8: 1 / C(8,3), times 6 for Bonferroni.
  EXPECT_EQ(hstest::readFile(res),
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n"
            "5\tF1(human),length=10 \t1.07e-01\t9,3,3\t9,3,8\tP1(-51,-11,19) P2(-21,9,39,89) "
            "P3(-2,2) \n"
            "2\tF1(human),length=10 \t1.00e+00\t0,0,3\t9,3,8\n"
            "5\tF2(human),length=12 \t1.00e+00\t1,1,3\t3,2,8\n"
            "2\tF2(human),length=12 \t1.00e+00\t2,1,3\t3,2,8\n"
            "5\tF3(),length=8       \t1.00e+00\t0,0,3\t2,2,8\n"
            "2\tF3(),length=8       \t6.43e-01\t2,2,3\t2,2,8\n");
}

TEST(Driver, TamblorModeRedirectionAndHeaderOnlyResults) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string pwm = dir.write("pwm.txt", "F9\n");
  const std::string res = dir.path("res.txt");
  const std::string msg = dir.path("msg.txt");
  const std::string errs = dir.path("err.txt");
  const std::string header =
      "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
      "<BG-set-stats: hits,coverage,size>\n";

  // Tamblor mode forces the HG test alone with a cap of 2; messages go to the named files.
  RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-tamblor", "-tests", "emp", "-stdout",
                     msg, "-stderr", errs, "-pval", "2"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string m = hstest::readFile(msg);
  EXPECT_NE(m.find("Enrichment tests ........................ hg \n"), std::string::npos);
  EXPECT_NE(m.find("Max. number of hits in HG score ......... 2\n"), std::string::npos);
  EXPECT_NE(m.find("Tamblor mode ........................... On\n"
                   "Stdout redirected to file ............... " + msg + "\n"
                   "Stderr redirected to file ............... " + errs + "\n\n"),
            std::string::npos);
  // A threshold above 1 reports every pair; the empirical p-value is left out.
  EXPECT_NE(m.find("   TF F2(human),length=12 , Target-set 2: HG = "), std::string::npos);
  EXPECT_EQ(m.find("Emp ="), std::string::npos);
  EXPECT_EQ(hstest::readFile(errs), "");

  // The empirical test alone leaves the results file with its header.
  r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "emp", "-outFile", res});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(hstest::readFile(res), header);

  // A PWM list that keeps no factor of the file: header only, no factor lines, "Done.".
  r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", pwm, "-outFile", res});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(hstest::readFile(res), header);
  EXPECT_EQ(r.out.find("=> TF"), std::string::npos);
  EXPECT_NE(r.out.find("Read 1 PWMs from '" + pwm + "'.\n"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 7), "\nDone.\n");
}
