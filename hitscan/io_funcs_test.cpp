// Tests of hitscan's input readers and hit filter: the fingerprints fixture (window, regions, hit
// cap, values, id types, PWM and background restrictions) and the readers' error lines.
#include "hitscan/io_funcs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hitscan/test_util.h"

using hstest::CapturedStreams;
using hstest::ScratchDir;

namespace {

std::string geneInfo(const std::string& llid) {
  // TSS = UpstreamEnd + 1 = 1001; cds covers 1050..1100 of exon 1 and 1201..1250 of exon 2.
  return "LLid=" + llid +
         " orgDBsym=SYM ExternalId=X TranscriptId=T chr=1 Location=100 Strand=1 GeneLength=500 "
         "nExons=2 UpstreamStart=1 UpstreamEnd=1000 Exon1Start=1001 Exon1End=1100 "
         "Intron1Start=1101 Intron1End=1200 Exon2Start=1201 Exon2End=1300 Intron2Start=1301 "
         "Intron2End=1400 CdsStart=1050 CdsEnd=1250";
}

// Two factors, four records; the fourth repeats the first record's ensid.
const std::string kFixture =
    "2 PWMs:\n"
    " TFA ; length: 10 ; threshold: 0.8 ; species: human\n"
    " TFB ; length: 12 ; threshold: 0.75\n"
    "4 fingerprints:\n"
    "P1 " + geneInfo("11") + " 500,901,1001,1060,1101,1150,1220,1350/990 -/990\n"
    "P2 " + geneInfo("22") + " 101,102,103,104,105,106,107,108,109,110,111,112/800 -/0\n"
    "P3 " + geneInfo("-") + " 40001/700 1001/700\n"
    "P1 " + geneInfo("44") + " 1001/10 1001/10\n";

struct Loaded {
  NamedIdsSet tfIds, promIds;
  Fingerprints fps;
  bool ok = false;
  std::string err;
};

Loaded load(const std::string& path, int from, int to, const char* regions, int maxHits,
            eGeneIdType idType = GENE_ID_ENSID, const PwmSet* pwms = nullptr,
            const BgSet* bg = nullptr) {
  CapturedStreams cap;
  Loaded l;
  GeneLocationInfo loc;
  std::string copy = regions;
  EXPECT_TRUE(loc.set(from, to, copy.data()));
  l.ok = readFingerprints(path.c_str(), pwms, bg, idType, &l.tfIds, &l.promIds, &l.fps, loc,
                          maxHits);
  l.err = cap.errText();
  return l;
}

std::vector<int> positions(const Loaded& l, int row, int col) {
  const int* p = l.fps.getHitsLocations(row, col);
  return p ? std::vector<int>(p, p + l.fps.getNHitsLocations(row, col)) : std::vector<int>();
}

}  // namespace

TEST(ReadFingerprints, NamesCellsAndTheFirstOfRepeatedIds) {
  ScratchDir dir;
  Loaded l = load(dir.write("fp.txt", kFixture), -999999, 999999, "+all", 9);
  ASSERT_TRUE(l.ok) << l.err;
  EXPECT_EQ(l.err, "");
  ASSERT_EQ(l.tfIds.size(), 2);
  EXPECT_STREQ(l.tfIds.getName(0), "TFA(human),length=10");
  EXPECT_STREQ(l.tfIds.getName(1), "TFB(),length=12");
  ASSERT_EQ(l.promIds.size(), 3);
  EXPECT_EQ(l.fps.getNProms(), 3);
  EXPECT_STREQ(l.promIds.getName(2), "P3");

  // Eight hits, all counted, positions relative to the TSS.
  EXPECT_EQ(l.fps.getHits(0, 0), 8);
  EXPECT_EQ(l.fps.getValue(0, 0), 8.05 / 990.5);
  EXPECT_EQ(l.fps.getEffLength(0, 0), 990);
  EXPECT_EQ(positions(l, 0, 0), (std::vector<int>{-501, -100, 0, 59, 100, 149, 219, 349}));
  // No hits: 0.05 / (length + 0.5); an effective length of 0 gives 0.
  EXPECT_EQ(l.fps.getHits(0, 1), 0);
  EXPECT_EQ(l.fps.getValue(0, 1), 0.05 / 990.5);
  EXPECT_EQ(l.fps.getHitsLocations(0, 1), nullptr);
  EXPECT_EQ(l.fps.getValue(1, 1), 0.0);
  // Twelve hits capped at 9, with 9 positions kept.
  EXPECT_EQ(l.fps.getHits(1, 0), 9);
  EXPECT_EQ(l.fps.getValue(1, 0), 9.05 / 800.5);
  EXPECT_EQ(positions(l, 1, 0).size(), 9u);
  EXPECT_EQ(positions(l, 1, 0)[8], 109 - 1001);
  // The repeated P1 record was read and dropped: the first record's cells stay.
  EXPECT_EQ(l.fps.getEffLength(0, 1), 990);
  EXPECT_EQ(l.fps.getHits(2, 1), 1);
  EXPECT_EQ(positions(l, 2, 1), (std::vector<int>{0}));
  // Relative positions are kept whole, beyond the 16-bit range.
  EXPECT_EQ(positions(l, 2, 0), (std::vector<int>{39000}));
}

TEST(ReadFingerprints, ThresholdsInEveryRealNumberForm) {
  // The threshold is read as a real number and not used: not-a-number, infinities and
  // hexadecimal numbers are numbers too, so the species after them is still read. A "0x" with no
  // digit or an unfinished "infinit" converts nothing and leaves two items.
  struct Case {
    const char* threshold;
    bool ok;
  } cases[] = {{"nan", true},  {"NaN", true},    {"-inf", true},    {"+Infinity", true},
               {"0x1.8p-2", true}, {"0X.8P+1", true}, {"1e-3", true}, {"-.5", true},
               {"0x", false},  {"infinit", false}, {"x", false}};
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    const std::string text = std::string("1 PWMs:\n TFA ; length: 10 ; threshold: ") +
                             c.threshold + " ; species: human\n1 fingerprints:\nP1 " +
                             geneInfo("11") + " 1001/10\n";
    Loaded l = load(dir.write("fp.txt", text), -999999, 999999, "+all", 9);
    EXPECT_EQ(l.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(l.err, "");
      ASSERT_EQ(l.tfIds.size(), 1);
      EXPECT_STREQ(l.tfIds.getName(0), "TFA(human),length=10");
    } else {
      EXPECT_EQ(hstest::firstLine(l.err),
                "ERROR: Bad TF id/length/threshold/species (#0: TFA) in fp file (rc=2).");
    }
  }
}

TEST(ReadFingerprints, WindowRegionsAndCapDecideWhichHitsCount) {
  ScratchDir dir;
  const std::string path = dir.write("fp.txt", kFixture);
  struct Case {
    int from, to;
    const char* regions;
    int maxHits;
    std::vector<int> p1;  // counted positions of TFA in P1 (relative to the TSS)
  } cases[] = {
      {-100, 100, "+all", 9, {-100, 0, 59, 100}},  // both window ends count
      {-999999, 999999, "+cds", 9, {59, 219}},     // the coding parts of both exons
      {-999999, 999999, "+all,-exon1", 9, {-501, -100, 100, 149, 219, 349}},
      {-999999, 999999, "-exon1", 9, {}},  // no use region: nothing counts
      {-999999, 999999, "+upstream,+intron2,+intron2", 9, {-501, -100, 349}},
      {-999999, 999999, "+all", 2, {-501, -100}},
      {-999999, 999999, "+cds,+cds,+cds,+cds,+cds,+cds,+cds,-cds,-cds,-cds,-cds,-cds,-cds,-cds",
       9, {}},  // fourteen intervals per list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.regions);
    Loaded l = load(path, c.from, c.to, c.regions, c.maxHits);
    ASSERT_TRUE(l.ok) << l.err;
    EXPECT_EQ(positions(l, 0, 0), c.p1);
    EXPECT_EQ(l.fps.getHits(0, 0), static_cast<int>(c.p1.size()));
    EXPECT_EQ(l.fps.getValue(0, 0), (c.p1.size() + 0.05) / 990.5);
  }
}

TEST(ReadFingerprints, IdTypePwmListAndBackgroundChooseColumnsAndRows) {
  ScratchDir dir;
  const std::string path = dir.write("fp.txt", kFixture);
  {
    Loaded l = load(path, -999999, 999999, "+all", 9, GENE_ID_LLID);
    ASSERT_TRUE(l.ok) << l.err;
    ASSERT_EQ(l.promIds.size(), 3);  // LLid "-" is skipped, the second P1 is "44"
    EXPECT_STREQ(l.promIds.getName(2), "44");
    EXPECT_EQ(l.fps.getEffLength(2, 0), 10);
  }
  {
    CapturedStreams cap;
    PwmSet pwms;
    BgSet bg;
    ASSERT_TRUE(readPwmSet(dir.write("pwm.txt", "TFB\nTFB extra words\n").c_str(), &pwms));
    EXPECT_EQ(pwms.hash.count(), 1);  // listed twice, counted once
    ASSERT_TRUE(readBgSet(dir.write("bg.txt", "P3\n  P1\nP9\n").c_str(), &bg));
    Loaded l = load(path, -999999, 999999, "+all", 9, GENE_ID_ENSID, &pwms, &bg);
    ASSERT_TRUE(l.ok) << l.err;
    ASSERT_EQ(l.tfIds.size(), 1);
    EXPECT_STREQ(l.tfIds.getName(0), "TFB(),length=12");
    ASSERT_EQ(l.promIds.size(), 2);
    EXPECT_STREQ(l.promIds.getName(1), "P3");
    EXPECT_EQ(l.fps.getHits(1, 0), 1);  // TFB of P3 sits in column 0
  }
}

TEST(ReadFingerprints, LargeFileReadAcrossBufferBlocks) {
  // About 1.5 MB, so words straddle the reader's block boundaries.
  const int nTF = 500, nProm = 300;
  std::string text = std::to_string(nTF) + " PWMs:\n";
  for (int k = 0; k < nTF; ++k) text += " T" + std::to_string(k) + " ; length: 8 ; threshold: 1\n";
  text += std::to_string(nProm) + " fingerprints:\n";
  for (int r = 0; r < nProm; ++r) {
    text += "R" + std::to_string(r) + " " + geneInfo("1");
    for (int k = 0; k < nTF; ++k) {
      const int hits = (r + k) % 4;
      std::string token;
      for (int q = 0; q < hits; ++q) token += (q ? "," : "") + std::to_string(900 + 10 * q + k % 7);
      text += " " + (hits ? token : std::string("-")) + "/" + std::to_string(1000 + r + k);
    }
    text += "\n";
  }
  ScratchDir dir;
  Loaded l = load(dir.write("big.txt", text), -999999, 999999, "+all", 9);
  ASSERT_TRUE(l.ok) << l.err;
  ASSERT_EQ(l.fps.getNProms(), nProm);
  int bad = 0;
  for (int r = 0; r < nProm; ++r) {
    for (int k = 0; k < nTF; ++k) {
      const int hits = (r + k) % 4;
      bad += l.fps.getHits(r, k) != hits || l.fps.getEffLength(r, k) != 1000 + r + k ||
             (hits > 0 && l.fps.getHitsLocations(r, k)[hits - 1] != 900 + 10 * (hits - 1) + k % 7 - 1001);
    }
  }
  EXPECT_EQ(bad, 0);
}

TEST(GetFlags, ValuesMustParseWhole) {
  // Numbers convert as the system scan reads them ("%lf"), but the whole value must be taken; a
  // refused value leaves the destination as it was.
  struct Case {
    const char* format;
    const char* text;
    bool ok;
    double want;      // the destination afterwards (-1 unchanged)
    const char* err;  // the error line, with the flag's name -x
  } cases[] = {
      {"%lf", "2.5e-1", true, 0.25, ""},
      {"%lf", " 0x1p-4 ", true, 0.0625, ""},
      {"%lf", "-Inf", true, -HUGE_VAL, ""},
      {"%lf", "2.5e-1xyz", false, -1, "ERROR: Bad value '2.5e-1xyz' for parameter -x (a number expected).\n"},
      {"%lf", "abc", false, -1, "ERROR: Bad value 'abc' for parameter -x (a number expected).\n"},
      {"%lf", "", false, -1, "ERROR: Bad value '' for parameter -x (a number expected).\n"},
      {"%lf", "Infi", false, -1, "ERROR: Bad value 'Infi' for parameter -x (a number expected).\n"},
      {"%d", "-500", true, -500, ""},
      {"%d", "5x", false, -1, "ERROR: Bad value '5x' for parameter -x (an integer expected).\n"},
      {"%d", "many", false, -1, "ERROR: Bad value 'many' for parameter -x (an integer expected).\n"},
      {"%d", "2.5", false, -1, "ERROR: Bad value '2.5' for parameter -x (an integer expected).\n"},
      {"%d", "99999999999", false, -1, "ERROR: Value of parameter -x is out of range.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.text);
    CapturedStreams cap;
    double real = -1.0;
    int whole = -1;
    void* dest = strcmp(c.format, "%d") == 0 ? static_cast<void*>(&whole) : &real;
    const FlagEntry table[] = {{"-x", c.format, dest, 0, "0", nullptr},
                               {nullptr, nullptr, nullptr, 0, nullptr, nullptr}};
    char flag[] = "-x";
    std::string value = c.text;
    char* args[] = {flag, value.data()};
    EXPECT_EQ(getFlags(2, args, table), c.ok);
    EXPECT_EQ(dest == &whole ? whole : real, c.want);
    EXPECT_EQ(cap.errText(), c.err);
  }
}

TEST(GeneLocationInfo, RegionListErrors) {
  struct Case {
    const char* regions;
    bool ok;
    const char* err;
  } cases[] = {
      {"+all,,-exon1,", true, ""},
      {"all", false, "ERROR: Each region must start with '+' (use) or '-' (ignore).\n"},
      {"+exon3", false, "ERROR: Unknown region 'exon3'.\n"},
      {"+all,+all,+all,+all,+all,+all,+all,+all", false, "ERROR: Too many regions specified.\n"},
  };
  for (const Case& c : cases) {
    CapturedStreams cap;
    GeneLocationInfo loc;
    std::string copy = c.regions;
    EXPECT_EQ(loc.set(1, 2, copy.data()), c.ok) << c.regions;
    EXPECT_EQ(cap.errText(), c.err) << c.regions;
  }
  GeneLocationInfo loc;
  EXPECT_TRUE(loc.set(-5, 5, nullptr));
  EXPECT_EQ(loc.getNUse(), 0);
}

namespace {

enum Reader { FP, PWM, BG, TAR };

// The target-set reader over a promoter table of P1 and P2.
bool readTargetsOverP1P2(const std::string& path, TargetSets* sets) {
  NamedIdsSet prom;
  prom.init(10);
  prom.addNamedId("P1");
  prom.addNamedId("P2");
  return readTargetSets(path.c_str(), &prom, sets);
}

// Runs one reader over a file and returns its first error line, "{path}" standing for the file.
std::string firstError(Reader r, const std::string& text, bool* ok, int pwmCapacity = 2000) {
  ScratchDir dir;
  const std::string path = dir.write("in.txt", text);
  CapturedStreams cap;
  switch (r) {
    case FP: {
      NamedIdsSet tf, prom;
      Fingerprints fps;
      GeneLocationInfo loc;
      char all[] = "+all";
      loc.set(-999999, 999999, all);
      *ok = readFingerprints(path.c_str(), nullptr, nullptr, GENE_ID_ENSID, &tf, &prom, &fps, loc,
                             9);
      break;
    }
    case PWM: {
      PwmSet s;
      s.capacity = pwmCapacity;
      *ok = readPwmSet(path.c_str(), &s);
      break;
    }
    case BG: {
      BgSet s;
      *ok = readBgSet(path.c_str(), &s);
      break;
    }
    case TAR: {
      TargetSets sets(2000, 40000);
      *ok = readTargetsOverP1P2(path, &sets);
      break;
    }
  }
  std::string line = hstest::firstLine(cap.errText());
  for (size_t at; (at = line.find(path)) != std::string::npos;) line.replace(at, path.size(), "{path}");
  return line;
}

const std::string kHead1 = "1 PWMs:\n TFA ; length: 10 ; threshold: 0.8 ; species: human\n";

}  // namespace

TEST(Readers, ErrorLines) {
  std::string unknownSets;
  for (int k = 1; k <= 22; ++k)
    unknownSets += "Q" + std::to_string(k) + " " + std::to_string(k) + "\n";
  const std::string longWord(200, 'w');
  const std::string longToken(100001, '1');
  struct Case {
    Reader reader;
    std::string text;
    bool ok;
    std::string err;
  } cases[] = {
      {FP, "", false, "ERROR: Bad number of TFs (-1) in fp file."},
      {FP, "0 PWMs:\n", false, "ERROR: Bad number of TFs (0) in fp file."},
      {FP, "2001 PWMs:\n", false, "ERROR: Bad number of TFs (2001) in fp file."},
      {FP, "1 PWMs:\n TFA ; length: 10\n", false,
       "ERROR: Bad TF id/length/threshold/species (#0: TFA) in fp file (rc=2)."},
      {FP, "1 PWMs:\n", false, "ERROR: Bad TF id/length/threshold/species (#0: ) in fp file (rc=-1)."},
      {FP, "2 PWMs:\n TFA ; length: 10 ; threshold: 1\n TFA ; length: 10 ; threshold: 1\n", false,
       "ERROR: 'TFA(),length=10' is already in the set."},
      {FP, "1 PWMs:\n " + longWord + " ; length: 10 ; threshold: 1\n", false,
       "ERROR: Word longer than 199 characters in fp file '{path}' (line #2)."},
      {FP, "1 PWMs:\n " + std::string(195, 'w') + " ; length: 10 ; threshold: 1 ; species: human\n",
       false, "WARNING: Can't add species info and TF length to TF name (" +
                  std::string(195, 'w') + ") - too long."},
      {FP, kHead1 + "0 fingerprints:\n", false, "ERROR: Bad number of promoters (0) in fp file."},
      {FP, kHead1 + "40001 fingerprints:\n", false,
       "ERROR: Bad number of promoters (40001) in fp file."},
      {FP, kHead1 + "x fingerprints:\n", false, "ERROR: Bad number of promoters (-1) in fp file."},
      {FP, kHead1 + "1 fingerprints:\n", false, "ERROR: Bad ensid (#0: ) in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 LLid=1 orgDBsym=S Strand=1\n", false,
       "ERROR: Can't read gene information of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 LLid=" + longWord + "\n", false,
       "ERROR: Word longer than 199 characters in fp file '{path}' (line #4)."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + "\n", false,
       "ERROR: Can't read value #0 in fingerprint of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12,13\n", false,
       "ERROR: Can't find effective length for TF #0 in fingerprint of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/x\n", false,
       "ERROR: Can't read effective length for TF #0 in fingerprint of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12,,13/100\n", false,
       "ERROR: Can't read hit location #1 of TF #0 in fingerprint of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 99999999999/100\n", false,
       "ERROR: Can't read hit location #0 of TF #0 in fingerprint of P1 in fp file."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " " + longToken + "/1\n", false,
       "ERROR: Word longer than 100000 characters in fp file '{path}' (line #4)."},
      // A token is a whole: comma-separated integers (or "-"), "/", a non-negative integer.
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 800x/900\n", false,
       "ERROR: Bad hit location '800x' of TF #0 in fingerprint of P1 in fp file '{path}' (line #4)."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 700,800/900/1751\n", false,
       "ERROR: Bad effective length '900/1751' for TF #0 in fingerprint of P1 in fp file '{path}' "
       "(line #4)."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " -/-5\n", false,
       "ERROR: Negative effective length (-5) for TF #0 in fingerprint of P1 in fp file '{path}' "
       "(line #4)."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " ,12/100\n", false,
       "ERROR: Can't read hit location #0 of TF #0 in fingerprint of P1 in fp file."},
      // The declared count is the whole file.
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/100 trailing items\n", false,
       "ERROR: Text after the last of the 1 fingerprints in fp file '{path}' (line #4)."},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/100\r\n\nP2 " + geneInfo("1") +
               " 12/100\n",
       false, "ERROR: Text after the last of the 1 fingerprints in fp file '{path}' (line #6)."},
      {FP, kHead1 + "1 fingerprints:\r\nP1 " + geneInfo("1") + " 12/100\r\n\r\n", true, ""},
      {PWM, "TFA\n\nTFB\n", false, "ERROR: Problems reading PWM name from '{path}' (line #2)."},
      {PWM, "a\nb\nc\n", false, "ERROR: Problems adding PWM 'c' to the PWM-set."},
      {BG, "P1\n   \n", false,
       "ERROR: Problems reading BG promoter name from '{path}' (line #2)."},
      {BG, "P1\r\nP2\r\n", true, ""},
      {BG, "P1\r\nP2\r", true, ""},
      {BG, "P1\r\nP2\rP3\n", false,
       "ERROR: Carriage return inside a line (CR-only line ends?) in BG-set file '{path}' (line #2)."},
      {TAR, "P1 3\rP2 3\r", false,
       "ERROR: Carriage return inside a line (CR-only line ends?) in target-sets file '{path}' "
       "(line #1)."},
      {BG, "P1\n" + std::string(200, 'p') + "\n", false,
       "ERROR: Word longer than 199 characters in BG-set file '{path}' (line #2)."},
      {TAR, "P1 3\r\nP2\t3 trailing words\n", true, ""},
      {TAR, "P1 3\nP2\tthree\n", false,
       "ERROR: Bad target-set id 'three' in target-sets file '{path}' (line #2)."},
      {TAR, "P1 2.5\n", false, "ERROR: Bad target-set id '2.5' in target-sets file '{path}' (line #1)."},
      {TAR, "P1 99999999999\n", false,
       "ERROR: Bad target-set id '99999999999' in target-sets file '{path}' (line #1)."},
      {TAR, "P1 3\nP2 0\n", false, "ERROR: Target-set id may not be 0 (line #2)."},
      {TAR, "\n", false, "ERROR: Problems reading promoter name and/or set id (line #1)."},
      {TAR, "P1 1\n" + std::string(200, 'p') + " 1\n", false,
       "ERROR: Word longer than 199 characters in target-sets file '{path}' (line #2)."},
      {TAR, "P1 1\nP1 1\n", true, "WARNING: Promoter #0 (P1) is already in target-set 1 - not adding."},
      {TAR, "P7 1\nP1 1\nP8 1\n", true,
       "WARNING: Total of 2 promoters in target-sets were not found in BG set and ignored."},
      // Sets none of whose promoters is known are named (set 30 is kept by its second line).
      {TAR, unknownSets + "Q0 30\nP1 30\n", true,
       "WARNING: 22 target-sets have no promoter in BG set and were ignored: 1, 2, 3, 4, 5, 6, 7, "
       "8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 2 more."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    bool ok = !c.ok;
    EXPECT_EQ(firstError(c.reader, c.text, &ok, 2), c.err);
    EXPECT_EQ(ok, c.ok);
  }
}

namespace {

// ASCII text as UTF-16, as a spreadsheet saves "Unicode text": little-endian (its mark FF FE
// first, when asked) or big-endian with its mark FE FF.
std::string utf16(const std::string& text, bool bigEndian, bool mark) {
  std::string s = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char c : text) s += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  return s;
}

std::string crlf(std::string text) {
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2)
    text.insert(at, "\r");
  return text;
}

std::string nulAt(const std::string& kind, int line) {
  return "ERROR: a NUL byte in " + kind + " '{path}' (line #" + std::to_string(line) +
         "): the file looks like UTF-16 or binary; save it as UTF-8 text.";
}

}  // namespace

TEST(Readers, ANulByteIsRefusedAsUtf16OrBinaryBeforeAnythingElseOfItsLine) {
  const std::string nul(1, '\0');
  const std::string fp = kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/100\n";
  const std::string pwm = "TFA\nTFB\n", bg = "P1\nP2\n", tar = "P1\t7\nP2\t7\n";
  const std::string spaces(1 << 20, ' ');  // more than a block of the fp reader
  struct Case {
    Reader reader;
    std::string text;
    std::string err;
  } cases[] = {
      {FP, utf16(crlf(fp), false, true), nulAt("fp file", 1)},
      {FP, utf16(fp, false, false), nulAt("fp file", 1)},
      {FP, utf16(fp, true, true), nulAt("fp file", 1)},
      {PWM, utf16(crlf(pwm), false, true), nulAt("PWM-set file", 1)},
      {PWM, utf16(pwm, false, false), nulAt("PWM-set file", 1)},
      {PWM, utf16(pwm, true, true), nulAt("PWM-set file", 1)},
      {BG, utf16(crlf(bg), false, true), nulAt("BG-set file", 1)},
      {BG, utf16(bg, false, false), nulAt("BG-set file", 1)},
      {BG, utf16(bg, true, true), nulAt("BG-set file", 1)},
      {TAR, utf16(crlf(tar), false, true), nulAt("target-sets file", 1)},
      {TAR, utf16(tar, false, false), nulAt("target-sets file", 1)},
      {TAR, utf16(tar, true, true), nulAt("target-sets file", 1)},
      // A NUL inside a later line names that line, whatever else is wrong before it there.
      {FP, "1 PWMs:\n TF" + nul + "A ; length: 10 ; threshold: 1\n", nulAt("fp file", 2)},
      {FP, "2 PWMs:\n TFA ; length: 10 ; threshold: 1\n TFA ; length: 10 ; threshold: 1 x" + nul,
       nulAt("fp file", 3)},
      {FP, kHead1 + "0 fingerprints:" + nul + "\n", nulAt("fp file", 3)},
      {FP, kHead1 + "1 fingerprints:\nP" + nul + "1 LLid=1\n", nulAt("fp file", 4)},
      {FP, kHead1 + "1 fingerprints:\nP1 LLid=1 orgDBsym=S Strand=1 " + nul + " 12/100\n",
       nulAt("fp file", 4)},
      {FP, fp + nul + "\n", nulAt("fp file", 5)},
      // Lines across the reader's block boundary: the NUL a block after an error on its line, and
      // a NUL line that begins inside the second block.
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/x" + spaces + nul + "\n",
       nulAt("fp file", 4)},
      {FP, kHead1 + "1 fingerprints:\nP1 " + geneInfo("1") + " 12/100" + spaces + "\nP2" + nul,
       nulAt("fp file", 5)},
      {PWM, "TFA\nTF" + nul + "B\n", nulAt("PWM-set file", 2)},
      {BG, "P1\n   " + nul + "P2\n", nulAt("BG-set file", 2)},
      {TAR, "P1 3\nP2 x" + nul + "\n", nulAt("target-sets file", 2)},
  };
  for (const Case& c : cases) {
    const size_t n = c.text.size();
    SCOPED_TRACE(testing::PrintToString(
        n <= 200 ? c.text : c.text.substr(0, 60) + "..." + c.text.substr(n - 60)));
    bool ok = true;
    EXPECT_EQ(firstError(c.reader, c.text, &ok), c.err);
    EXPECT_FALSE(ok);
  }
}

TEST(Readers, LongLinesAreOneLineEach) {
  // A line longer than any buffer stays one line: the word after the blanks is not a record.
  ScratchDir dir;
  CapturedStreams cap;
  const std::string line = "CDC6" + std::string(250, ' ') + "ALB\n";
  BgSet bg;
  ASSERT_TRUE(readBgSet(dir.write("bg.txt", line + "MCM3\n").c_str(), &bg));
  EXPECT_EQ(bg.hash.count(), 2);
  EXPECT_FALSE(bg.hash.contains("ALB", nullptr));
  NamedIdsSet prom;
  prom.init(10);
  prom.addNamedId("CDC6");
  prom.addNamedId("ALB");
  TargetSets sets(2000, 40000);
  ASSERT_TRUE(readTargetSets(dir.write("tar.txt", "ALB" + std::string(300, ' ') + "7\n").c_str(),
                             &prom, &sets));
  ASSERT_EQ(sets.getNSets(), 1);
  EXPECT_EQ(sets.getSetId(0), 7);
  EXPECT_EQ(cap.errText(), "");
}

TEST(Readers, MissingFilesAndUnknownIdType) {
  CapturedStreams cap;
  PwmSet pwms;
  BgSet bg;
  NamedIdsSet tf, prom;
  Fingerprints fps;
  GeneLocationInfo loc;
  TargetSets sets(2000, 40000);
  EXPECT_FALSE(readPwmSet("/nonexistent/p", &pwms));
  EXPECT_FALSE(readBgSet("/nonexistent/b", &bg));
  EXPECT_FALSE(readFingerprints("/nonexistent/f", nullptr, nullptr, GENE_ID_ENSID, &tf, &prom, &fps,
                                loc, 9));
  EXPECT_FALSE(readTargetSets("/nonexistent/t", &prom, &sets));
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", kFixture);
  EXPECT_FALSE(readFingerprints(fp.c_str(), nullptr, nullptr, static_cast<eGeneIdType>(7), &tf,
                                &prom, &fps, loc, 9));
  EXPECT_EQ(cap.errText(),
            "ERROR: Can't read PWM-set file '/nonexistent/p'.\n"
            "ERROR: Can't read BG-set file '/nonexistent/b'.\n"
            "ERROR: Can't read fp file '/nonexistent/f'.\n"
            "ERROR: Can't read target-sets file '/nonexistent/t'.\n"
            "ERROR: Unknown gene-id type: 7.\n");
}

// ---- A UTF-8 byte-order mark at the start of an input

namespace {

const std::string kMark = "\xEF\xBB\xBF";

// What a reader made of its file, in one line: its result, the names it kept and its messages.
std::string readerResult(Reader r, const std::string& path) {
  CapturedStreams cap;
  std::string got;
  bool ok = false;
  switch (r) {
    case FP: {
      Loaded l = load(path, -999999, 999999, "+all", 9);
      ok = l.ok;
      for (int i = 0; i < l.tfIds.size(); ++i) got += std::string(l.tfIds.getName(i)) + ",";
      for (int i = 0; i < l.promIds.size(); ++i) got += std::string(l.promIds.getName(i)) + ",";
      for (int row = 0; row < l.fps.getNProms(); ++row) got += std::to_string(l.fps.getHits(row, 0)) + ",";
      got += l.err;
      break;
    }
    case PWM: {
      PwmSet s;
      ok = readPwmSet(path.c_str(), &s);
      for (const std::string& n : s.names) got += n + ",";
      break;
    }
    case BG: {
      BgSet s;
      ok = readBgSet(path.c_str(), &s);
      got = std::to_string(s.hash.count());
      for (const char* n : {"P1", "P2"}) got += s.hash.contains(n, nullptr) ? std::string(",") + n : "";
      break;
    }
    case TAR: {
      TargetSets sets(2000, 40000);
      ok = readTargetsOverP1P2(path, &sets);
      for (int j = 0; j < sets.getNSets(); ++j)
        got += std::to_string(sets.getSetId(j)) + ":" + std::to_string(sets.getSetSize(j)) + ",";
      break;
    }
  }
  return (ok ? "ok " : "failed ") + got + cap.errText();
}

// How an input reaches its reader: a file, or a named pipe that gives its first `split` bytes
// alone and the rest a moment later (0: all at once).
enum Delivery { kFile = -1, kPipeWhole = 0, kPipeFirstByte = 1, kPipeFirstTwo = 2 };

std::string readDelivered(Reader r, const std::string& text, Delivery d) {
  ScratchDir dir;
  if (d == kFile) return readerResult(r, dir.write("in.txt", text));
  const std::string path = dir.path("in.fifo");
  if (mkfifo(path.c_str(), 0600) != 0) return "no fifo";
  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    const size_t first = d == kPipeWhole ? text.size() : std::min<size_t>(d, text.size());
    if (write(fd, text.data(), first) != static_cast<ssize_t>(first)) ADD_FAILURE() << "write";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const size_t rest = text.size() - first;
    if (rest != 0 && write(fd, text.data() + first, rest) != static_cast<ssize_t>(rest))
      ADD_FAILURE() << "write";
    close(fd);
  });
  std::string got = readerResult(r, path);
  writer.join();
  return got;
}

struct MarkRow {
  Reader reader;
  std::string text;
  std::string sameAs;  // the text without its leading mark (and so beginning with none)
};

const MarkRow kMarkRows[] = {
    {FP, kMark + kFixture, kFixture},
    {PWM, kMark + "TFA\nTFB\n", "TFA\nTFB\n"},
    {BG, kMark + "P1\nP2\n", "P1\nP2\n"},
    {TAR, kMark + "P1 7\r\nP2 7\r\n", "P1 7\r\nP2 7\r\n"},
    {TAR, kMark, ""},
    // Bytes that begin no mark, a second mark and a mark inside are the file's text.
    {PWM, "\xEF" "TFA\nTFB\n", "\xEF" "TFA\nTFB\n"},
    {PWM, "\xEF\xBB" "TFA\n", "\xEF\xBB" "TFA\n"},
    {PWM, "\xEF", "\xEF"},
    {PWM, "\xEF\xBB", "\xEF\xBB"},
    {PWM, "TFA\n" + kMark + "TFB\n", "TFA\n" + kMark + "TFB\n"},
};

// Texts that begin no mark, with the names they must give: a row compared only with its own text
// as a file could not show bytes wrongly taken for a mark, which both readings would drop alike.
struct TextRow {
  std::string text;
  std::string want;  // readerResult of the PWM reader
};

const TextRow kTextRows[] = {
    {"\xEF" "TFA\nTFB\n", "ok \xEF" "TFA,TFB,"},
    {"\xEF\xBB" "TFA\nTFB\n", "ok \xEF\xBB" "TFA,TFB,"},
    {kMark + kMark + "TFA\n", "ok " + kMark + "TFA,"},
};

}  // namespace

TEST(Readers, AByteOrderMarkAtTheStartOfAFileIsDropped) {
  for (const MarkRow& row : kMarkRows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    // The text without the mark, as a file: what every delivery of the text must read.
    const std::string want = readDelivered(row.reader, row.sameAs, kFile);
    for (Delivery d : {kFile, kPipeWhole, kPipeFirstByte, kPipeFirstTwo})
      EXPECT_EQ(readDelivered(row.reader, row.text, d), want) << "delivery " << d;
  }
}

TEST(Readers, BytesThatBeginNoMarkArePartOfTheFirstName) {
  // One or two bytes of a mark followed by another byte, and a second mark, are the name's text.
  for (const TextRow& row : kTextRows) {
    SCOPED_TRACE(testing::PrintToString(row.text));
    for (Delivery d : {kFile, kPipeWhole, kPipeFirstByte, kPipeFirstTwo})
      EXPECT_EQ(readDelivered(PWM, row.text, d), row.want) << "delivery " << d;
  }
}
