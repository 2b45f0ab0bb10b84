// PSSM sets from key and data tables: appending reads, offsets, optional bicluster columns,
// pseudo-counts, log-odds values, column resizing and the fatal records.
#include "nucbox/pssmset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Captures the progress lines read writes to stderr, so a test can check them and the test output
// stays quiet.
std::string read_set(PssmSet& set, const std::string& key, const std::string& data, int offset,
                     int with_bic, float pseudo, bool logodds) {
  std::istringstream k(key), d(data);
  testing::internal::CaptureStderr();
  set.read(k, d, offset, with_bic, pseudo, logodds);
  return testing::internal::GetCapturedStderr();
}

TEST(PssmSet, KeyRecordsSetNameWindowStrandAndBicluster) {
  PssmSet set;
  // The second key record runs over two lines. With offset 1000, the first record gives from -500
  // + 1000 = 500 and to 0 + 1000 = 1000.
  const std::string err = read_set(set, "0 first -500 0 1\n1 second\n10 20 0",
                                   "0 0 1 0 0 0\n1 0 0 1 0 0\n", 1000, 0, 0, false);
  ASSERT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_name(0), "first");
  EXPECT_EQ(set.get_pssm(0).m_from, 500);
  EXPECT_EQ(set.get_pssm(0).m_to, 1000);
  EXPECT_TRUE(set.get_pssm(0).m_dir);
  EXPECT_FALSE(set.get_pssm(1).m_dir);
  EXPECT_EQ(err,
            "read with bic id 0\nread id 0 bid 0 sc 0 direct 1\nread id 1 bid 0 sc 0 direct 0\n"
            "done reading 2 pssms \nlogodds is 0\n");

  PssmSet bic;
  // The bicluster form: id 2, bicluster 77, name m3, window 0..100, score 4.5, strand 0.
  read_set(bic, "2 77 m3 0 100 4.5 0\n", "2 0 1 1 1 1\n", 0, 1, 0, false);
  // Ids 0 and 1, which the key skips, are still allocated: empty name, default m_to 1000000, no
  // columns.
  ASSERT_EQ(bic.size(), 3);
  EXPECT_EQ(bic.get_bic_id(2), 77);
  EXPECT_EQ(bic.get_name(0), "");
  EXPECT_EQ(bic.get_pssm(0).m_to, 1000000);
  EXPECT_EQ(bic.get_pssm(0).length(), 0) << "an id the key skips names no pssm";
}

TEST(PssmSet, ReadsAppendAfterThePssmsHeld) {
  PssmSet set;
  // Three data records share one line: 18 fields, read six at a time.
  read_set(set, "0 a 0 10 0\n1 b 0 10 0\n2 c 0 10 0\n", "0 0 1 1 1 1 1 0 1 1 1 1 2 0 1 1 1 1\n",
           0, 0, 0, false);
  // Held PSSMs 0..2 shift this read's ids 0 and 1 to 3 and 4. Pseudo 0.5 turns counts 3, 1, 0, 0
  // into 3.5, 1.5, 0.5 and 0.5, which sum to 6.
  read_set(set, "0 d 0 10 0\n1 e 0 10 1\n", "1 0 3 1 0 0\n0 0 1 1 1 1\n", 0, 0, 0.5f, false);
  ASSERT_EQ(set.size(), 5);
  EXPECT_EQ(set.get_name(3), "d");
  ASSERT_EQ(set.get_pssm(4).length(), 1);
  const DnaProbVec& c = set.get_pssm(4).m_cols[0];
  EXPECT_FLOAT_EQ(c.m_prob[0], 3.5f / 6);
  EXPECT_FLOAT_EQ(c.m_prob[1], 1.5f / 6);
  EXPECT_FLOAT_EQ(c.m_prob[3], 0.5f / 6);
}

TEST(PssmSet, DataRecordsResizeTheirPssm) {
  PssmSet set;
  // Two key records on one line. PSSM 1 gets position 0, then 2 (three columns), then 1, which
  // shrinks it back to two columns.
  read_set(set, "0 a 0 10 0 1 b 0 10 0",
           "0 0 1 0 0 0\n0 1 0 1 0 0\n0 2 0 0 1 0\n1 0 3 1 0 0\n1 2 1 1 1 1\n1 1 0 0 0 1\n", 0, 0,
           0, false);
  EXPECT_EQ(set.get_pssm(0).length(), 3);
  EXPECT_EQ(set.get_pssm(0).get_consensus(), "ACG");
  EXPECT_EQ(set.get_pssm(1).length(), 2) << "the record for 1 drops column 2";
  // Counts 3, 1, 0, 0 with no pseudo-count leave G at probability 0, whose log is LOG_ZERO_NORM.
  EXPECT_EQ(set.get_pssm(1).m_cols[0].m_logp[2], DnaPSSM::LOG_ZERO_NORM);
  EXPECT_EQ(set.get_pssm(0).m_cols[0].m_prob[0], 1.0f);
}

TEST(PssmSet, LogOddsValuesAreStoredAsLogs) {
  PssmSet set;
  // In log-odds mode the 0.7 pseudo-count is not added: 1.5 is stored as is.
  read_set(set, "0 a 0 10 0", "0 1 1.5 -2 0.25 -1\n", 0, 0, 0.7f, true);
  const DnaPSSM& p = set.get_pssm(0);
  ASSERT_EQ(p.length(), 2);
  EXPECT_EQ(p.m_cols[1].m_logp[0], 1.5f);
  EXPECT_EQ(p.m_cols[1].m_logp[1], -2.0f);
  EXPECT_EQ(p.m_cols[1].m_prob[0], 0.0f);
  EXPECT_EQ(p.m_cols[0].m_prob[0], 0.25f) << "column 0 was never set: uniform";
  DnaPSSM q = p;
  std::ostringstream tab;
  q.write_tab(tab, 0);
  // write_tab prints probabilities, so the log-odds column shows zeros.
  EXPECT_EQ(tab.str(), "0\t0\t0.25\t0.25\t0.25\t0.25\n0\t1\t0\t0\t0\t0\n");
  EXPECT_EQ(p.get_consensus(), "**");
}

TEST(PssmSet, CrlfTablesReadLikeLfTables) {
  PssmSet set;
  // CR line ends and a blank CRLF line are skipped. Record b is split across two lines.
  read_set(set, "0 a 0 10 1\r\n\r\n1 b 0\r\n20 0\r\n", "0 0 1 0 0 0\r\n1 0 1 0 0 0\r\n", 0, 0, 0,
           false);
  ASSERT_EQ(set.size(), 2);
  EXPECT_EQ(set.get_name(1), "b");
  EXPECT_EQ(set.get_pssm(1).m_to, 20);
  EXPECT_EQ(set.get_pssm(0).length(), 1);
}

TEST(PssmSet, BadRecordsAreFatal) {
  // Each case feeds one key and data table with the given bicluster flag and expects death with a
  // message matching the regex. Every read uses offset 1000, which is why the window case reports
  // 1000..2147484647.
  struct Case {
    const char *key, *data;
    int with_bic;
    const char* message;
  } cases[] = {
      {"", "", 0, "pssmk.txt: no pssm key record"},
      {" \r\n", "", 0, "pssmk.txt: no pssm key record"},
      {"0 a 0 10 1\n1 b 0", "", 0, "pssmk.txt line 2: record cut short before a window end"},
      {"0 3 a 0 10 2.5 1\n1 7 b 0 10", "", 1, "pssmk.txt line 2: record cut short before a score"},
      {"0 a 0 10 0\n-1 b 0 10 0\n", "", 0, "pssmk.txt line 2: \"-1\" is not a pssm id"},
      {"2147483647 a 0 10 0\n", "", 0, "\"2147483647\" is not a pssm id \\(0..10000000\\)"},
      {"12abc a 0 10 0\n", "", 0, "pssmk.txt line 1: \"12abc\" is not a pssm id"},
      {"id name from to direct\n", "", 0, "pssmk.txt line 1: \"id\" is not a pssm id"},
      {"0 a -500x 0 1\n", "", 0, "line 1: \"-500x\" is not a window start"},
      {"0 a 0 1e3 1\n", "", 0, "line 1: \"1e3\" is not a window end"},
      {"0 a 0 2147483647 1\n", "", 0, "line 1: window 1000..2147484647 with the offset is outside"},
      {"0 a 0 10 yes\n", "", 0, "line 1: \"yes\" is not a strand flag"},
      {"0 x1 a 0 10 1 1\n", "", 1, "line 1: \"x1\" is not a bicluster id"},
      {"0 1 a 0 10 nan 1\n", "", 1, "line 1: \"nan\" is not a score"},
      {"0 a 0 10 0\n1 b 0 10 0\n2 c 0 10 0\n3 d 0 10 0\n4 e 0 10 0\n", "5 2 1 1 1 1\n", 0,
       "PssmSet\\(68\\): Read data on pssm id 5 pos 2 but max id is 5 \\(pssmd.txt line 1\\)"},
      {"0 a 0 10 0\n", "0 0 1 1 1 1\n0 -3 1 1 1 1\n", 0,
       "pssmd.txt line 2: negative pssm id or pos: id 0 pos -3"},
      {"0 a 0 10 0\n", "0 0 1 1 1 1\n0 1 1 2\n", 0, "pssmd.txt line 2: .* 4 fields are left over"},
      {"0 a 0 10 0\n", "0 0 x 1 1 1\n", 0, "pssmd.txt line 1: \"x\" is not a pssm value"},
      {"0 a 0 10 0\n", "0 0 nan 1 1 1\n", 0, "line 1: \"nan\" is not a pssm value"},
      {"0 a 0 10 0\n", "0 0 1e50 1 1 1\n", 0, "line 1: \"1e50\" is not a pssm value"},
      {"0 a 0 10 0\n", "0 0 1 -1 1 1\n", 0, "line 1: negative count -1 in pssm 0 position 0"},
      {"0 a 0 10 0\n", "0 2147483647 1 1 1 1\n", 0,
       "line 1: pssm position 2147483647 is above 1000000"},
      {"0 a 0 10 0\n", "2147483647 0 1 1 1 1\n", 0,
       "Read data on pssm id 2147483647 pos 0 but max id is 1"},
      {"0 a 0 10 0\n", "id pos a c g t\n", 0, "line 1: \"id\" is not a pssm id"},
      {"0 a 0 10 0\n", "0 0 1 1 1 1.5x\n", 0, "line 1: \"1.5x\" is not a pssm value"},
      // Every PSSM the key names needs a column: an empty or partial data table is no set.
      {"0 a 0 10 0\n", "", 0, "pssmd.txt: no pssm data record"},
      {"0 a 0 10 0\n", " \r\n\n", 0, "pssmd.txt: no pssm data record"},
      {"0 a 0 10 0\n1 b 0 10 0\n", "0 0 1 1 1 1\n", 0,
       "pssmd.txt: no data record of pssm 1 \\(b\\), named in pssmk.txt"},
      {"3 7 c 0 10 1.5 0\n", "1 0 1 1 1 1\n", 1,
       "pssmd.txt: no data record of pssm 3 \\(c\\), named in pssmk.txt"},
  };
  for (const Case& c : cases) {
    PssmSet one;
    std::istringstream k(c.key), d(c.data);
    // A fresh set for each case, so the id bound is 0..10000000.
    EXPECT_DEATH(one.read(k, d, 1000, c.with_bic, 0, false, "pssmk.txt", "pssmd.txt"), c.message)
        << c.key << c.data;
  }
  PssmSet held;
  // One PSSM is now held, so later key ids start at 1.
  read_set(held, "0 a 0 10 0\n", "0 0 1 1 1 1\n", 0, 0, 0, false);
  std::istringstream k3("0 b 0 10 0\n1 c 0 10 0\n"), d3("1 0 1 1 1 1\n");
  // Key ids 0 and 1 become 1 and 2. Only key id 1 has data, so the message names pssm 0 in the
  // key's own numbering.
  EXPECT_DEATH(held.read(k3, d3, 0, 0, 0, false), "no data record of pssm 0 \\(b\\)");
  std::istringstream k4("10000000 a 0 10 0\n"), d4("");
  // With one PSSM held, the id bound drops to 9999999.
  EXPECT_DEATH(held.read(k4, d4, 0, 0, 0, false), "\"10000000\" is not a pssm id \\(0..9999999\\)");
  PssmSet set;
  EXPECT_DEATH(set.read("/nonexistent/k", "/nonexistent/d", 0, 0, 0, false),
               "PssmSet\\(11\\): cannot open pssm files /nonexistent/k /nonexistent/d");
  // A directory cannot be opened as a table, so it fails like a missing file.
  EXPECT_DEATH(set.read("/tmp", "/tmp", 0, 0, 0, false), "PssmSet\\(11\\): cannot open pssm files");
}

}  // namespace
