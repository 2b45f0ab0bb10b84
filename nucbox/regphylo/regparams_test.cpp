// Parameter tables, context substitution models and binding-site tables.
#include "nucbox/regphylo/regparams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

namespace {

int count_lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

float prob_sum(const std::vector<float>& t, std::initializer_list<int> ndx) {
  float s = 0;
  for (int i : ndx) s += expf(t[i]);
  return s;
}

// With arguments (4, 3, 2) the motif table holds 2*3*4*4 cells and the background table 2*4^4, so
// the last argument is the node count and the middle one the motif length.
TEST(RegPhyloParams, CellIndexesFollowTheTableLayout) {
  RegPhyloParams p(4, 3, 2);
  EXPECT_EQ(p.motif_sub.size(), 2u * 3 * 4 * 4);
  EXPECT_EQ(p.back_sub.size(), 2u * 256);
  // Indices are row-major with the node outermost: (1, 2, 3, 0, 1) gives ((6*4+3)*4+0)*4+1 = 433.
  EXPECT_EQ(p.back_ndx(1, 2, 3, 0, 1), (((1 * 4 + 2) * 4 + 3) * 4 + 0) * 4 + 1);
  // Motif cells nest node, motif column, then two bases: (1, 2, 3, 0) gives ((5*4+3)*4+0) = 92.
  EXPECT_EQ(p.motif_ndx(1, 2, 3, 0), ((1 * 3 + 2) * 4 + 3) * 4 + 0);
  // The context-free table drops the two previous-position letters: (1, 2, 3) gives 6*4+3 = 27.
  EXPECT_EQ(p.noctx_ndx(1, 2, 3), (1 * 4 + 2) * 4 + 3);
  // An out-of-range node is not fatal: the index function prints its arguments to standard error
  // and returns -1, which is captured here.
  testing::internal::CaptureStderr();
  // Node 2 is the first invalid id of a 2-node object; each table has its own message prefix.
  EXPECT_EQ(p.back_ndx(2, 0, 0, 0, 0), -1);
  EXPECT_EQ(p.motif_ndx(2, 0, 1, 3), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "invalid sub id 2 0 0 0 0\ninvalid bssub id 2 0 1 3\n");
}

TEST(RegPhyloParams, NormalizeGivesDistributionsAndUniformEmptyGroups) {
  RegPhyloParams p(4, 2, 2);
  // Counts in one background row, one motif row and the regulation cells of node 1.
  p.back_sub[p.back_ndx(1, 2, 0, 3, 1)] = logf(1);
  // Both cells share every index but the third, so they fall in one group and normalise to 1/4 and
  // 3/4.
  p.back_sub[p.back_ndx(1, 2, 3, 3, 1)] = logf(3);
  // The only count of its motif row, so it becomes probability 1.
  p.motif_sub[p.motif_ndx(0, 1, 0, 2)] = logf(5);
  // reg_roam, reg_conserv and reg_loss form one group: 2 out of 2 + 0 + 6 gives 0.25; reg_kloss
  // shares its group only with the empty reg_emerg and becomes 1.
  p.reg_roam[1] = logf(2);
  p.reg_loss[1] = logf(6);
  p.reg_kloss[1] = logf(4);
  // A root count, which normalize leaves as it is.
  p.root_reg = logf(7);
  p.normalize();
  EXPECT_NEAR(expf(p.back_sub[p.back_ndx(1, 2, 0, 3, 1)]), 0.25f, 1e-6);
  EXPECT_NEAR(expf(p.back_sub[p.back_ndx(1, 2, 3, 3, 1)]), 0.75f, 1e-6);
  EXPECT_NEAR(expf(p.motif_sub[p.motif_ndx(0, 1, 0, 2)]), 1.0f, 1e-6);
  EXPECT_NEAR(expf(p.reg_roam[1]), 0.25f, 1e-6);
  EXPECT_NEAR(expf(p.reg_kloss[1]), 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(p.root_reg, logf(7));  // root values are not normalised
  // root_noreg was never set, so it keeps the fresh value -FLT_MAX.
  EXPECT_EQ(p.root_noreg, -FLT_MAX);
  // Every group sums to 1; the empty ones are uniform.
  for (int k = 0; k < 2; ++k) {
    // Background groups run over the third index with node, first, fourth and fifth index fixed.
    for (int p1 = 0; p1 < 4; ++p1)
      for (int pp = 0; pp < 4; ++pp)
        for (int cp = 0; cp < 4; ++cp)
          EXPECT_NEAR(prob_sum(p.back_sub, {p.back_ndx(k, p1, 0, pp, cp), p.back_ndx(k, p1, 1, pp, cp),
                                            p.back_ndx(k, p1, 2, pp, cp), p.back_ndx(k, p1, 3, pp, cp)}),
                      1.0f, 1e-5);
    // Motif groups run over the last index with node, column and parent base fixed.
    for (int m = 0; m < 2; ++m)
      for (int p1 = 0; p1 < 4; ++p1)
        EXPECT_NEAR(prob_sum(p.motif_sub, {p.motif_ndx(k, m, p1, 0), p.motif_ndx(k, m, p1, 1),
                                           p.motif_ndx(k, m, p1, 2), p.motif_ndx(k, m, p1, 3)}),
                    1.0f, 1e-5);
    EXPECT_NEAR(expf(p.reg_roam[k]) + expf(p.reg_conserv[k]) + expf(p.reg_loss[k]), 1.0f, 1e-5);
    EXPECT_NEAR(expf(p.reg_emerg[k]) + expf(p.reg_kloss[k]), 1.0f, 1e-5);
  }
  // Groups with no count at all become uniform: 1/4 over four bases, 1/3 over the three-way
  // regulation group, 1/2 over the two-way one.
  EXPECT_FLOAT_EQ(p.back_sub_noctx[p.noctx_ndx(0, 1, 2)], logf(0.25f));
  EXPECT_FLOAT_EQ(p.reg_conserv[0], logf(1.0f / 3));
  EXPECT_FLOAT_EQ(p.reg_emerg[0], logf(0.5f));
}

TEST(RegPhyloParams, ReportLinesAndResetRestoresAFreshObject) {
  RegPhyloParams p(4, 1, 1);
  std::ostringstream fresh;
  p.report(fresh);
  // The line count of a fresh report is fixed by the table sizes of one node and a one-column
  // motif.
  EXPECT_EQ(count_lines(fresh.str()), 1 + 64 + 1 + 4 + 1 + 1);
  // Fresh log counts are -FLT_MAX, printed with six significant digits as -3.40282e+38 after the
  // tab-separated index columns.
  EXPECT_NE(fresh.str().find("Back Model:\n0\t0\t0\t0\t-3.40282e+38\t-3.40282e+38"),
            std::string::npos);
  EXPECT_NE(fresh.str().find("Reg Model:\n0\t-3.40282e+38\t-3.40282e+38\t-3.40282e+38\t**\t"),
            std::string::npos);
  // Both a changed cell and a normalisation must be undone by reset for the two reports to match.
  p.back_sub[5] = 0;
  p.normalize();
  p.reset();
  std::ostringstream again;
  p.report(again);
  EXPECT_EQ(again.str(), fresh.str());
}

// Each record is a node id, four base letters (separate or run together) and a probability; *
// marks a wildcard letter.
const char kContext[] =
    "0 * * T T 0.5\n"
    "2 * * T T 0.9\n"
    "2 AGCT 0.25\n"
    "2 * * - A 0.3\n"  // gap code: outside a four-base model
    "3 A A A A 0.1\n"
    "2 a n * G 0.4\n";

// Reading for node 2 keeps three records: the gap record is skipped with a message and the records
// of nodes 0 and 3 are passed over.
TEST(ContextSub1Model, ReadsOnlyTheRecordsOfItsNode) {
  ContextSub1Model m;
  std::istringstream in(kContext);
  testing::internal::CaptureStderr();
  m.read(in, "x.ctx", 2);
  const std::string err = testing::internal::GetCapturedStderr();
  // Letters are listed from the fourth argument to the first, so "* * T T" fills (T, T, wildcard,
  // wildcard), a wildcard being -1; probabilities are stored as logs.
  EXPECT_FLOAT_EQ(m.get_logp(3, 3, -1, -1), logf(0.9f));
  // With the letter order reversed, AGCT maps to (3, 2, 1, 0): here A is 0, G is 1, C is 2 and T
  // is 3.
  EXPECT_FLOAT_EQ(m.get_logp(3, 2, 1, 0), logf(0.25f));  // letters d c b a
  EXPECT_FLOAT_EQ(m.get_logp(1, -1, -1, -1), logf(0.4f));  // lower case and N are wildcards
  // This cell is named only by node 3's record and keeps the fresh value log 0.25.
  EXPECT_FLOAT_EQ(m.get_logp(0, 0, 0, 0), logf(0.25f));    // node 3's record untouched
  EXPECT_NE(err.find("has a code outside the model, skipped"), std::string::npos);
  std::ostringstream want;
  // Each kept record is echoed with its log probability, followed by a count of the records read
  // for the node.
  want << "p of * * T T " << logf(0.9f) << "\ngot 3 lines of context model for node 2\n";
  EXPECT_NE(err.find(want.str()), std::string::npos);
}

TEST(ContextSub1Model, WriteThenReadRestoresEveryCell) {
  ContextSub1Model m;
  // Values cycle over 700 distinct probabilities from 0.0001 to about 0.909, so a cell restored to
  // the wrong place would show.
  for (size_t i = 0; i < m.logp_tab.size(); ++i) m.logp_tab[i] = logf(0.0001f + 0.0013f * (i % 700));
  std::ostringstream out, root;
  m.write(out, 4);
  m.write_root(root, 4);
  // write covers 4 own bases times 4 parent bases times 17 previous-letter pairs (both set, or
  // both wildcards) = 272; write_root covers 4 own bases times 5 previous letters with both parent
  // slots wildcards = 20.
  EXPECT_EQ(count_lines(out.str()), 272);
  EXPECT_EQ(count_lines(root.str()), 20);
  // Root records are tab-separated, start with the node id and put wildcards in the two parent
  // slots.
  EXPECT_EQ(root.str().substr(0, 9), "4\t*\tA\t*\tA");
  ContextSub1Model back(4), back_root(4);
  std::istringstream in(out.str()), in_root(root.str());
  testing::internal::CaptureStderr();
  back.read(in, "inner.ctx", 4);
  back_root.read(in_root, "root.ctx", 4);
  testing::internal::GetCapturedStderr();
  // Every argument runs from -1 (wildcard) to 3, except the own base, which is never a wildcard in
  // these checks.
  for (int d = -1; d < 4; ++d)
    for (int c = -1; c < 4; ++c)
      for (int b = -1; b < 4; ++b)
        for (int a = 0; a < 4; ++a) {
          // Exactly the cells write emits: a set parent base and either both or neither of the
          // previous-position letters.
          const bool inner = b >= 0 && ((c >= 0 && d >= 0) || (c == -1 && d == -1));
          // Exactly the cells write_root emits: both parent slots wildcards.
          const bool at_root = b == -1 && d == -1;
          if (inner) {
            EXPECT_NEAR(back.get_logp(a, b, c, d), m.get_logp(a, b, c, d), 1e-5);
          }
          if (at_root) {
            EXPECT_NEAR(back_root.get_logp(a, b, c, d), m.get_logp(a, b, c, d), 1e-5);
          }
        }
}

TEST(ContextSub1Model, SetFromParameters) {
  RegPhyloParams p(4, 1, 3);
  // Distinct values per cell let each lookup be matched to exactly one table entry.
  for (size_t i = 0; i < p.back_sub.size(); ++i) p.back_sub[i] = -0.001f * i;
  for (size_t i = 0; i < p.back_sub_noctx.size(); ++i) p.back_sub_noctx[i] = -0.01f * i;
  ContextSub1Model inner, root;
  inner.init_from_params(p, 1);
  root.init_root_from_params(p, 2);
  // get_logp(own, parent, previous, previous's parent) reads back_ndx(node, parent, own,
  // previous's parent, previous): here back_ndx(1, 1, 3, 0, 2).
  EXPECT_EQ(inner.get_logp(3, 1, 2, 0), p.back_sub[p.back_ndx(1, 1, 3, 0, 2)]);
  // With both previous letters wildcards the cell takes the context-free table, noctx_ndx(node,
  // parent, own).
  EXPECT_EQ(inner.get_logp(2, 3, -1, -1), p.back_sub_noctx[p.noctx_ndx(1, 3, 2)]);
  // The root model fills its parent slots from table entries with parent base 0.
  EXPECT_EQ(root.get_logp(1, -1, 3, -1), p.back_sub[p.back_ndx(2, 0, 1, 0, 3)]);
  EXPECT_EQ(root.get_logp(3, -1, -1, -1), p.back_sub_noctx[p.noctx_ndx(2, 0, 3)]);
  // Node 3 is outside parameters of 3 nodes, so the process dies with this message.
  EXPECT_DEATH(inner.init_from_params(p, 3), "Context model node 3 outside the parameters' 3 nodes");
}

// Covers empty input, CRLF lines, truncated records, probabilities outside 0..1 or with trailing
// characters, node ids that are not whole non-negative numbers, and letter tokens longer than the
// record allows; '#' lines are not treated as comments.
TEST(ContextSub1ModelDeath, BadRecordsAreFatal) {
  struct Case { const char* text; const char* msg; };
  const Case cases[] = {
      {"", "x.ctx: no context model record of node 2"},
      {"0 * * T T 0.5\r\n", "x.ctx: no context model record of node 2"},
      {"2 * * T T 0.5\n2 * * T", "x.ctx line 2: record cut short before a base letter"},
      {"2 **TT", "x.ctx line 1: record cut short before a probability"},
      {"2 * * T T -0.5\n", "x.ctx line 1: \"-0.5\" is not a probability \\(must lie in 0..1\\)"},
      {"2 * * T T 1.7\n", "x.ctx line 1: \"1.7\" is not a probability"},
      {"2 * * T T nan\n", "x.ctx line 1: \"nan\" is not a probability"},
      {"2 * * T T 0.5x\n", "x.ctx line 1: \"0.5x\" is not a probability"},
      {"2 * * T T 0.5\n12abc * * T T 0.5\n", "x.ctx line 2: \"12abc\" is not a node id"},
      {"-1 * * T T 0.5\n", "x.ctx line 1: \"-1\" is not a node id"},
      {"2 * * T T 0.5\n# header\n", "x.ctx line 2: \"#\" is not a node id"},
      {"2 * * TT0.5\n", "x.ctx line 1: \"TT0.5\" runs past the record's 4 base letters"},
  };
  for (const Case& c : cases) {
    ContextSub1Model m;
    std::istringstream in(c.text);
    // EXPECT_DEATH matches the message as a regular expression, so parentheses are escaped;
    // streaming the text names the failing case.
    EXPECT_DEATH(m.read(in, "x.ctx", 2), c.msg) << c.text;
  }
}

// Records are motif id, site position, three letters and a probability; records of motif 1 are
// ignored and num_pos becomes the largest position of motif 2 plus one, 11 + 1 = 12.
TEST(TfbsSub1Model, ReadGrowsToTheLargestPosition) {
  TfbsSub1Model m;
  std::istringstream in("1 0 A A A 0.5\r\n2 11 A G C 0.25\r\n2 3 *** 0.5\n1 20 A A A 0.1\n");
  testing::internal::CaptureStderr();
  m.read(in, "x.site", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "done reading mot size 12\n");
  EXPECT_EQ(m.num_pos, 12);
  // As with context models, letters map to arguments in reverse: "A G C" fills (2, 1, 0).
  EXPECT_FLOAT_EQ(m.get_logp(11, 2, 1, 0), logf(0.25f));
  // A run of three stars is read as three wildcards.
  EXPECT_FLOAT_EQ(m.get_logp(3, -1, -1, -1), logf(0.5f));
  EXPECT_EQ(m.get_logp(5, 0, 0, 0), 0.0f);  // unnamed cells read log 1
}

// Positions must be whole numbers in 0..999999; values past that range, including ones beyond the
// int range, and trailing characters are rejected.
TEST(TfbsSub1ModelDeath, BadRecordsAreFatal) {
  struct Case { const char* text; const char* msg; };
  const Case cases[] = {
      {"", "x.site: no binding-site record of motif 2"},
      {"1 0 A A A 0.5\n", "x.site: no binding-site record of motif 2"},
      {"2 -1 A A A 0.5\n", "x.site line 1: \"-1\" is not a site position \\(0..999999\\)"},
      {"2 99999999 A A A 0.5\n", "x.site line 1: \"99999999\" is not a site position"},
      {"2 1000000 A A A 0.5\n", "x.site line 1: \"1000000\" is not a site position"},
      {"2 2147483647 A A A 0.5\n", "\"2147483647\" is not a site position"},
      {"2 1x A A A 0.5\n", "x.site line 1: \"1x\" is not a site position"},
      {"2 1 A A\n", "x.site line 1: record cut short before a base letter"},
      {"2 1 A A A\n", "x.site line 1: record cut short before a probability"},
      {"2 1 A A A 1.5\n", "x.site line 1: \"1.5\" is not a probability"},
      {"2 1 A A A 0.5\nmotif pos a b c p\n", "x.site line 2: \"motif\" is not a motif id"},
  };
  for (const Case& c : cases) {
    TfbsSub1Model m;
    std::istringstream in(c.text);
    EXPECT_DEATH(m.read(in, "x.site", 2), c.msg) << c.text;
  }
}

// Over an alphabet of one letter (dim 2) the cells of position 0 are indices 0 .. 7.
TEST(TfbsSub1ModelDeath, SetLogpRefusesIndicesJustOutsideTheTable) {
  // Each of the three letter slots takes a wildcard or the single letter, 2 values, so a position
  // spans 2*2*2 = 8 cells.
  TfbsSub1Model m(1);
  m.logp_tab.assign(8, 0.0f);
  m.set_logp(0, -1, -1, -1, 0.5f);  // index 0
  m.set_logp(0, 0, 0, 0, 0.25f);    // index 7
  EXPECT_EQ(m.logp_tab.front(), 0.5f);
  EXPECT_EQ(m.logp_tab.back(), 0.25f);
  // A letter of -2 gives index -1 and position 1 gives index 8; both lie outside the 8 cells and
  // are fatal.
  EXPECT_DEATH(m.set_logp(0, -2, -1, -1, 1.0f), "index -1 too large 8");
  EXPECT_DEATH(m.set_logp(1, -1, -1, -1, 1.0f), "index 8 too large 8");
}

}  // namespace
