/*
 * Tests of ExpSeqDB, each built on a seqdb_test::Study whose option text and tables the test adds,
 * with the database's loaders run in the order the header sets out. Checks read the public members
 * directly. Progress lines and warnings are captured as text by stderr_of and matched exactly or
 * by substring. Fatal paths run as death tests, and their expected messages are regular
 * expressions, so literal parentheses appear escaped. Each loader's table format is worked through
 * on a few rows, including short, blank, CRLF, comment and out-of-range lines.
 */
#include "analysis/seqdb/expseqdb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/expbic/bicset.h"
#include "analysis/expbic/wgtscheme.h"
#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/propwgt.h"
#include "analysis/seqdb/seqdb_testing.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "nucbox/pssmset.h"

namespace {

using seqdb_test::stderr_of;
using seqdb_test::Study;
using seqdb_test::kValSpace;

// Counts matches that may overlap, because the search restarts one character past each hit: "aa"
// in "aaa" counts 2. An empty `what` matches at every position, text.size() + 1 times.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}


// One condition group and one gene group, joined where a value is high; the same scope serves
// the condition-gene graph, the property graph and its condition layers.
const char* const kGraphs =
    "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowConditionOrientation = 0\n"
    "AllowVarOrientation = 0\nExpCardinality = 2\nVarCardinality = 2\nVarOrientation = 0\n"
    "Factors = { f 1\n1\n}\nStateOfGroupPair = { i 3\n0 0 2\n}\nBuildEdgesFromFile = 0\n"
    "AllowCondOrientation = 0\nPropCardinality = 2\nVarMaxGroupId = 1\n"
    "[P]\nEdgePThresh = 0.5\n"
    "[W]\nBinningScope = B\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 0\n"
    "MinNegWeightRatio = 1\nUseSeriesFactor = 0\nUseExpWeight = 0\nMaxPatchPU = 0.9\n"
    "ModelP = { f 5\n0.6 0.6 0.6 0.6 0.6\n}\nMaxPU = { f 5\n0.5 0.5 0.5 0.5 0.5\n}\n"
    "[B]\nMaxGroupBins = 2\nMinGroupInterval = 0\n"
    "[DB]\nValSpaceScope = VS\nLocaValSpaceScope = VS\nPhenoValSpaceScope = VS\nGraphScope = G\n"
    "PU = 0.6\nWgtCalcScope = W\nPSSMLayerScope = P\nAnnotsLayerScope = P\nLocaGraphScope = G\n"
    "PhenoGraphScope = G\n";

// Expression of 5 genes in 3 conditions, two-table form: gene g is high in condition g % 3.
void put_expression(Study& s) { s.expression(3, "0 0 2\n1 1 2\n2 2 2\n3 0 2\n4 1 2\n"); }

// The location and phenotype tables in the two-table form, each one condition.
void put_loca_pheno(Study& s) {
  // The location key holds one experiment, id 0. The row "1 0 2" is variable 1, experiment 0,
  // value 2, so loca_dset reads 2 at (experiment 0, gene 1) and LocaDefaultVal 0.5 everywhere
  // else.
  s.table("locak", "locak.tab", "0 l0 l 0 1 -1\n");
  s.table("locar", "locar.tab", "1 0 2\n");
  // The phenotype key holds two experiments. Its only row sets gene 2 in experiment 1 to -2, and
  // every other cell takes PhenoDefaultVal -0.5.
  s.table("phenok", "phenok.tab", "0 p0 l 0 1 -1\n1 p1 l 0 1 -1\n");
  s.table("phenor", "phenor.tab", "2 1 -2\n");
  s.opt("[LocaProbValSpace]\nLocaDefaultVal = 0.5\n[PhenoProbValSpace]\nPhenoDefaultVal = -0.5\n");
}

// A study with the value space, the graph and weight options and the expression above.
Study graph_study() {
  // The base study for the graph tests: the value space, kGraphs and the five-gene expression.
  // Callers add promoters, classes, bicluster tables and layer switches on top.
  Study s;
  s.opt(kValSpace);
  s.opt(kGraphs);
  put_expression(s);
  return s;
}

// ---- construction

TEST(ExpSeqDBTest, ScopesComeFromTheDatabaseScopeOrDefault) {
  // A study with no scope options first, then the same study after kValSpace and kGraphs are
  // added. A database made afterwards sees the added keys.
  Study s;
  {
    ExpSeqDB db(s.o, "DB", true);
    for (const ValSpaceAutoProb* vs :
         {&db.expr_val_space, &db.loca_val_space, &db.pheno_val_space}) {
      EXPECT_EQ(vs->m_scope, "Default");
      EXPECT_EQ(vs->m_num_states, 0);  // read no keys
    }
    // With no GraphScope key, the property graph shell is built under "Default" and has no
    // variable groups.
    EXPECT_EQ(db.prop_graph.max_var_group, 0);
  }
  s.opt(kValSpace);
  s.opt(kGraphs);
  ExpSeqDB db(s.o, "DB", true);
  for (const ValSpaceAutoProb* vs : {&db.expr_val_space, &db.loca_val_space, &db.pheno_val_space}) {
    EXPECT_EQ(vs->m_scope, "VS");
    EXPECT_EQ(vs->m_num_states, 3);
  }
  EXPECT_EQ(db.prop_graph.max_var_group, 1);  // VarCardinality of G
  // Every data set works in its own value space.
  EXPECT_EQ(db.expr_dset.m_val_space, &db.expr_val_space);
  EXPECT_EQ(db.loca_dset.m_val_space, &db.loca_val_space);
  EXPECT_EQ(db.pheno_dset.m_val_space, &db.pheno_val_space);
  // No loader has run, so every pointer member is still null.
  EXPECT_EQ(db.array_classes, nullptr);
  EXPECT_EQ(db.exp_wgt_scheme, nullptr);
}

TEST(ExpSeqDBTest, SkippedUniverseOpensNothing) {
  options o;  // not even Tables::varob
  // The database lives only inside the lambda, so stderr_of captures everything the constructor
  // writes.
  std::string err = stderr_of([&] {
    ExpSeqDB db(o, "DB", true);
    EXPECT_EQ(db.univ.num_vars(), 0);
    EXPECT_EQ(db.gene_mask.size, 0);
  });
  // "univ inited" is printed only when the universe is loaded. "scpope is" is printed only when
  // the avoid-vars table is applied, and there is none here.
  EXPECT_EQ(err.find("univ inited"), std::string::npos);
  EXPECT_EQ(err.find("scpope is"), std::string::npos);
}

TEST(ExpSeqDBTest, UniverseAndAvoidVarsTable) {
  // The default study names a universe of five genes, and with no avoid-vars table every gene
  // stays in the mask.
  Study s;
  {
    std::string err = stderr_of([&] {
      ExpSeqDB db(s.o, "DB", false);
      EXPECT_EQ(db.univ.num_vars(), 5);
      EXPECT_EQ(db.gene_mask.size, 5);
      EXPECT_EQ(db.gene_mask.on_bits(), 5u);
    });
    EXPECT_NE(err.find("univ inited\n"), std::string::npos);
    EXPECT_EQ(err.find("scpope is"), std::string::npos);
  }
  // Gene 3 twice, ids outside the universe (99, and 5 just past it), and a last row cut short.
  s.table("avoid_vars", "avoid.tab", "1 3 G3\n1 3 G3\r\n1 99 GX\n1 5 G5\n\n2 1\n");
  // The database is made on the heap so that it outlives the lambda that captures its construction
  // output. It is deleted at the end of the test.
  ExpSeqDB* db = nullptr;
  std::string err = stderr_of([&] { db = new ExpSeqDB(s.o, "DB", false); });
  // Trace of the table: both "3" rows are reported, the CRLF one included, and 99 and 5 are
  // reported as outside the universe. The blank line is skipped, and "2 1" is the cut-short last
  // row, so it is ignored without a line. Only gene 3 is cleared, which leaves 4 of 5 bits on.
  EXPECT_EQ(count_of(err, "avoid 3 name G3\n"), 2);
  EXPECT_NE(err.find("gene id 99 lies outside the universe of 5 genes"), std::string::npos);
  EXPECT_NE(err.find("gene id 5 lies outside the universe of 5 genes"), std::string::npos);
  EXPECT_EQ(err.find("avoid 1 "), std::string::npos);
  EXPECT_NE(err.find("scpope is DB\n"), std::string::npos);
  EXPECT_FALSE(db->gene_mask.get_ind(3));
  EXPECT_EQ(db->gene_mask.on_bits(), 4u);

  // A second table undoes the first one's exclusions.
  stderr_of([&] { db->init_avoid_vars(s.put("avoid2.tab", "0 0 G0\n")); });
  // init_avoid_vars first sets every bit again, so gene 3 returns and only gene 0 is cleared.
  EXPECT_TRUE(db->gene_mask.get_ind(3));
  EXPECT_FALSE(db->gene_mask.get_ind(0));
  delete db;
}

TEST(ExpSeqDBDeathTest, UnreadableUniverseAndAvoidTablesAreFatal) {
  Study s;
  // These options name only a varob path that does not exist, so the constructor's universe load
  // is the first thing that fails.
  options missing = options_from_text("[Tables]\nvarob = " + s.dir + "/none.tab\n");
  EXPECT_DEATH(ExpSeqDB(missing, "DB", false), "cannot open varob table " + s.dir + "/none.tab");
  ExpSeqDB db(s.o, "DB", false);
  EXPECT_DEATH(db.init_avoid_vars(s.dir + "/none.tab"), "cannot open avoid vars table ");
  // A directory path counts as a table that cannot be opened.
  EXPECT_DEATH(db.init_avoid_vars(s.dir), "cannot open avoid vars table ");
  // The short row is fatal here because it is not the last line, unlike the cut-short final row
  // that is ignored above.
  EXPECT_DEATH(db.init_avoid_vars(s.put("a1", "1 2\n1 3 G3\n")),
               "line 1: a row needs three fields");
  EXPECT_DEATH(db.init_avoid_vars(s.put("a2", "1 x G3\n")), "line 1: \"x\" is not a gene id");
  // The first field is unused but must still parse as an integer: "1.5" is rejected.
  EXPECT_DEATH(db.init_avoid_vars(s.put("a3", "1 2 G2\n1.5 3 G3\n")),
               "line 2: \"1.5\" is not an integer");
}

// ---- expression

TEST(ExpSeqDBTest, ExpressionInItsThreeForms) {
  Study s;
  // Two-table form: ids 0 and 2 give three conditions; unset cells hold the default.
  s.table("expk", "expk.tab", "0 c0 l 0 1 -1\n2 c2 l 0 1 -1\n");
  // Value rows are variable, experiment, value. Gene 0 in experiment 0 reads 1.5 and gene 4 in
  // experiment 2 reads -2. Experiment 1 has no rows, so gene 1 there holds ExpressDefaultVal 0.25.
  s.table("expr", "expr.tab", "0 0 1.5\n4 2 -2\n");
  // Without array-set tables, all genes fall into one array class, as the check on num_classes
  // confirms.
  s.opt("[Tables]\nHaveArraySetTables = 0\n[ProbValSpace]\nExpressDefaultVal = 0.25\n"
        "UseAutomaticDiscretization = 0\n");
  {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    EXPECT_EQ(db.expr_dset.m_E, 3);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(1, 1), 0.25f);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(2, 4), -2.0f);
    ASSERT_NE(db.array_classes, nullptr);
    EXPECT_EQ(db.array_classes->num_classes(), 1);
    // A second load replaces the array classes; the release keeps them and the experiments.
    db.init_expression();
    std::string err = stderr_of([&] { db.release_expression(); });
    // release_expression writes exactly these two lines and empties the value matrix, while m_E
    // keeps the experiment count.
    EXPECT_EQ(err, "will release expset\ndone release expset\n");
    EXPECT_EQ(db.expr_dset.m_vals.rows, 0);
    EXPECT_EQ(db.expr_dset.m_E, 3);
    EXPECT_NE(db.array_classes, nullptr);
  }
  // Array-set tables: genes 0-1 on array 0, genes 2-4 on array 1, one class each.
  s.table("expk", "expk2.tab", "0 c0 l 0 1 0\n1 c1 l 0 1 1\n");
  s.table("expr", "expr2.tab", "0 0 1.5\n4 1 -2\n");
  // Two arrays are declared. The arrd rows map array 0 to genes 0-1 and array 1 to genes 2-4,
  // giving two classes and a different class for gene 0 than for gene 2.
  s.table("arrk", "arrk.tab", "0 arrA\n1 arrB\n");
  s.table("arrd", "arrd.tab", "0 0\n0 1\n1 2\n1 3\n1 4\n");
  s.opt("[Tables]\nHaveArraySetTables = 1\n");
  {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    EXPECT_EQ(db.array_classes->num_classes(), 2);
    EXPECT_NE(db.array_classes->get_var_ec(0), db.array_classes->get_var_ec(2));
  }
  // Text form: rows matched by alias and by synonym; the parameters pass as text.
  s.table("ExprTxtFile", "expr.txt", "ORF\tc1\tc2\nA1\t1\t2\nS2\t3\t4\n");
  s.opt("[Tables]\nExprFileType = txt\nExprTxtFileKeyCol = 00\nExprTxtFileDataCol = 1\n"
        "ForceOneArrayType = yes\n");
  {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    // The header row names two data columns, so there are two experiments. Row A1 lands on gene 1,
    // shown by the value 2 in column c2, and row S2 lands on gene 2.
    EXPECT_EQ(db.expr_dset.m_E, 2);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(1, 1), 2.0f);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(0, 2), 3.0f);
    EXPECT_NE(db.array_classes, nullptr);
  }
  // Key form: one "tab" line naming a directory with expk.txt and expr.txt.
  s.put("expk.txt", "0 k0 l 0 1 -1\n");
  s.put("expr.txt", "3 0 7\n");
  // A key line with id 7, format "tab", separator TAB and the single pair file=<study dir>. The
  // loader reads expk.txt and expr.txt from that directory.
  s.table("ExprTxtFile", "props.key", "7 tab\tfile\t" + s.dir + "\n");
  s.opt("[Tables]\nExprFileType = key\n");
  {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    EXPECT_EQ(db.expr_dset.m_E, 1);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(0, 3), 7.0f);
    ASSERT_EQ(db.expr_dset.m_exp_prop_id.size(), 1u);
    // The experiment carries the property id of the key line it came from, 7 here.
    EXPECT_EQ(db.expr_dset.m_exp_prop_id[0], 7);
    EXPECT_NE(db.array_classes, nullptr);
  }
  // Capitals select the two-table form.
  s.opt("[Tables]\nExprFileType = KEY\nexpr = " + s.dir + "/none.tab\n");
  ExpSeqDB db(s.o, "DB", false);
  // "KEY" does not equal "key", so the two-table form runs and fails on the missing Tables::expr
  // path.
  EXPECT_DEATH(db.init_expression(), "cannot open expd table " + s.dir + "/none.tab");
}

TEST(ExpSeqDBTest, PropertyKeyLinesParse) {
  struct Case {
    const char* text;
    const char* err;
  };
  const Case cases[] = {
      {"7 geo\tfile\ta.txt\tkey_col\t0\n",
       "nm file is a.txt\nnm key_col is 0\nwill read, file is a.txt\n"},
      {"1 geo\tfile\ta\t\n", "nm file is a\nwill read, file is a\n"},  // TAB before the newline
      {"1 geo\tfile\ta\tfile\tb\n", "nm file is a\nnm file is b\nwill read, file is b\n"},
      {"1 geo\tfile\ta\tdangling\n", "nm file is a\nwill read, file is a\n"},
      {"1 geo\tfile\tmy file.txt\n", "nm file is my file.txt\nwill read, file is my file.txt\n"},
      {"1 geo\tfile\ta.txt\r\n", "nm file is a.txt\nwill read, file is a.txt\n"},  // CRLF
      {"1 geo\tfile\ta.txt", "nm file is a.txt\nwill read, file is a.txt\n"},  // no final newline
      {"1 geo \n", "will read, file is \n"},
      {"1 geo \tfile\tx\n", "nm  is file\nwill read, file is \n"},  // blank, then TAB
      {"1 geo\tfile\ta\n\n\n2 geo\tfile\tb\r\n\r\n3 geo\tfile\tc\n",
       "nm file is a\nwill read, file is a\nnm file is b\nwill read, file is b\n"
       "nm file is c\nwill read, file is c\n"},
  };
  Study s;
  ExpSeqDB db(s.o, "DB", true);
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // The source name passes to the reader for messages only. The "geo" format prints its pairs
    // but loads no data set here.
    EXPECT_EQ(stderr_of([&] { db.read_prop_key(in, "p.key"); }), c.err) << c.text;
  }
}

TEST(ExpSeqDBTest, CrlfPropertyKeyTableLoadsItsDirectory) {
  Study s;
  s.put("expk.txt", "0 k0 l 0 1 -1\r\n");
  s.put("expr.txt", "3 0 7\r\n");
  ExpSeqDB db(s.o, "DB", false);
  // The "\r" at the line end is dropped, so the directory path opens and its own CRLF tables load
  // one experiment holding 7 for gene 3.
  stderr_of([&] { db.read_prop_key(s.put("props.key", "7 tab\tfile\t" + s.dir + "\r\n")); });
  EXPECT_EQ(db.expr_dset.m_E, 1);
  EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(0, 3), 7.0f);
}

TEST(ExpSeqDBDeathTest, BadPropertyKeyTablesAreFatal) {
  Study s;
  const std::string nodir = s.dir + "/nodir";
  // Blank lines are skipped but "#" lines are not, so a comment line is a bad property id. An id
  // that overflows an int, a format word in capitals, a "tab" directory without expk.txt, an empty
  // stream and a stream of only blank lines are each fatal, and every message names p.key and its
  // line.
  const std::pair<std::string, std::string> cases[] = {
      {"4 tab\n", "no params at property key table line 4 \\(p.key line 1\\)"},
      {"4 tab\r\n", "no params at property key table line 4 \\(p.key line 1\\)"},
      {"1 geo\tfile\ta\n# note\n2 geo\tfile\tb\n", "p.key line 2: \"#\" is not a property id"},
      {"id format params\n", "p.key line 1: \"id\" is not a property id"},
      {"7x geo\tfile\ta\n", "p.key line 1: \"7x\" is not a property id"},
      {"99999999999 geo\tfile\ta\n", "p.key line 1: \"99999999999\" is not a property id"},
      {"1 tabb\tfile\t" + s.dir + "\n", "p.key line 1: \"tabb\" is not a format word"},
      {"1 TXT\tfile\ta\n", "p.key line 1: \"TXT\" is not a format word"},
      {"1 tab\tfile\t" + nodir + "\n",
       "cannot open expk " + nodir + "/expk.txt \\(p.key line 1\\)"},
      {"", "p.key: holds no property key record"},
      {"\r\n \n", "p.key: holds no property key record"},
  };
  ExpSeqDB db(s.o, "DB", true);
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    EXPECT_DEATH(db.read_prop_key(in, "p.key"), message) << text;
  }
  // The file form fails before any parsing when the path is missing or names a directory.
  EXPECT_DEATH(db.read_prop_key(s.dir + "/none.key"), "cannot open gekey file " + s.dir);
  EXPECT_DEATH(db.read_prop_key(s.dir), "cannot open gekey file " + s.dir);
}

TEST(ExpSeqDBTest, FullInitFromMatrix) {
  options o = options_from_text("[ProbValSpace]\nUseAutomaticDiscretization = 0\n");
  // Two genes by three conditions with CRLF line ends. "NA" marks the value of gene 1 in condition
  // 1 as missing.
  const char* const matrix = "2 3\r\ng0 1 2 3\r\ng1 4 NA 6\r\n";
  {
    ExpSeqDB db(o, "DB", true);
    std::istringstream in(matrix);
    stderr_of(
        [&] { db.full_init_from_matrix(in, false, false, true, "m.txt"); });  // log alone: no-op
    ASSERT_EQ(db.univ.num_vars(), 2);
    // Universe names come from the row index ("Gene0", "Gene1"), not from the row labels g0 and
    // g1.
    EXPECT_EQ(db.univ.get_name(1), "Gene1");
    EXPECT_EQ(db.expr_dset.m_E, 3);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(db.expr_dset.get_var_s_state(2, 1), 6.0f);
    EXPECT_EQ(db.expr_dset.get_var_s_state(1, 1), kMissingVal);  // "NA" is missing, not 0.0
    // The mask is left empty because the universe was not loaded by the constructor.
    EXPECT_EQ(db.gene_mask.size, 0);
    EXPECT_NE(db.array_classes, nullptr);
  }
  ExpSeqDB db(o, "DB", true);
  std::istringstream in("2 3\ng0 1 2 3\ng1 4 5 6\n");
  stderr_of([&] { db.full_init_from_matrix(in, false, true, false); });
  // (x - 2) / sqrt(2/3), reference from NumPy.
  const float want[] = {-1.2247449f, 0.0f, 1.2247449f};
  for (int e = 0; e < 3; ++e) EXPECT_NEAR(db.expr_dset.get_var_s_state(e, 0), want[e], 1e-6);
}

TEST(ExpSeqDBDeathTest, BadMatricesAreFatal) {
  options o = options_from_text("[ProbValSpace]\nUseAutomaticDiscretization = 0\n");
  // Each run makes a fresh database, so every case starts without a universe.
  auto run = [&o](const std::string& text) {
    ExpSeqDB db(o, "DB", true);
    std::istringstream in(text);
    db.full_init_from_matrix(in, false, false, false, "m.txt");
  };
  // A header without two leading counts exits with code 1. The reported line is 0 for an empty
  // stream and 1 otherwise.
  for (const char* header : {"genes 3\n", "", "3\n", "3x 1\n"})
    EXPECT_EXIT(run(header), testing::ExitedWithCode(1),
                "TARPEL: Cant parse matrix header line \\(m.txt line [01]\\)")
        << header;
  const std::pair<const char*, const char*> cases[] = {
      {"3 2\ng0 1 2\n", "m.txt: the expression matrix ends after 1 of its 3 rows"},
      {"1 2\ng0 1 2\ng1 3 4\n",
       "m.txt line 3: the expression matrix has more data lines than its 1"},
      {"1 2\ng0 1 2 3\n",
       "Bad number of filed in line 0 of expression matrix, should be 2 but count "
       "is 3 \\(m.txt line 2\\)"},
      {"1 2\ng0 1 12abc\n", "m.txt line 2: column 2: \"12abc\" is not a number"},
      {"-1 2\n", "m.txt line 1: \"-1\" is not a gene count \\(0..5000000\\)"},
      {"2147483647 2\n", "m.txt line 1: \"2147483647\" is not a gene count"},
      {"2 -1\n", "m.txt line 1: \"-1\" is not a condition count"},
      {"2 2147483647\n", "m.txt line 1: \"2147483647\" is not a condition count"},
      {"30000 9999\n", "m.txt line 1: a matrix of 30000 rows by 9999 experiments is outside"},
      {"2 3 4\n", "m.txt line 1: the matrix header holds more than the gene and condition counts"},
  };
  for (const auto& [text, message] : cases) EXPECT_DEATH(run(text), message) << text;
}

TEST(ExpSeqDBDeathTest, BadValueTablesNameTheirFile) {
  Study s;
  put_loca_pheno(s);
  // A row cut short no longer takes the next row's fields.
  const std::string locar = s.table("locar", "locar_cut.tab", "1 0\n2 0 5\n");
  ExpSeqDB db(s.o, "DB", false);
  EXPECT_DEATH(db.init_location(), locar + " line 1: a value record is variable id, experiment id "
                                           "and value; found 2 fields");
  // As in the property key table, a "#" line is not skipped and fails as an experiment id.
  const std::string phenok = s.table("phenok", "phenok_note.tab", "0 p0 l 0 1 -1\n# note\n");
  EXPECT_DEATH(db.init_phenotype(), phenok + " line 2: \"#\" is not an experiment id");
  put_expression(s);
  const std::string expr = s.table("expr", "expr_bad.tab", "0 0 2\n1 9 2\n");
  EXPECT_DEATH(db.init_expression(),
               "StateDataSetReal\\(101\\): Bad exp num 9 \\(" + expr + " line 2\\)");
}

TEST(ExpSeqDBTest, LocationAndPhenotypeFillOnlyTheirOwnSet) {
  Study s;
  put_loca_pheno(s);
  ExpSeqDB db(s.o, "DB", false);
  db.init_location();
  EXPECT_EQ(db.loca_dset.m_E, 1);
  EXPECT_FLOAT_EQ(db.loca_dset.get_var_s_state(0, 1), 2.0f);
  // Location condition 0 holds 2 for gene 1 and LocaDefaultVal 0.5 for gene 0.
  EXPECT_FLOAT_EQ(db.loca_dset.get_var_s_state(0, 0), 0.5f);
  EXPECT_EQ(db.pheno_dset.m_E, 0);
  db.init_phenotype();
  EXPECT_EQ(db.pheno_dset.m_E, 2);
  EXPECT_FLOAT_EQ(db.pheno_dset.get_var_s_state(1, 2), -2.0f);
  EXPECT_FLOAT_EQ(db.pheno_dset.get_var_s_state(0, 2), -0.5f);
  EXPECT_EQ(db.loca_dset.m_E, 1);
  EXPECT_EQ(db.expr_dset.m_E, 0);
  // The database keeps a reference to the options, so a key changed after construction is read
  // when the loader runs next.
  s.opt("[Tables]\nphenor = " + s.dir + "/none.tab\n");
  EXPECT_DEATH(db.init_phenotype(), "cannot open expd table " + s.dir + "/none.tab");
}

// ---- promoters, PSSMs, gene classes

TEST(ExpSeqDBTest, PromotersPssmsAndGeneClasses) {
  Study s;
  // PromoterLength 8 keeps the last 8 bases of A0's 10. A1's 3 bases are padded in front with 5
  // zero characters. "nobody" matches no gene in the universe.
  s.table("Promoters", "prom.fa", ">A0\nACGTACGTAA\n>A1\nACG\n>S2\nTTTT\n>nobody\nAC\n");
  s.opt("[Tables]\nPromoterLength = 8\nUseOrf2ForFasta = 0\n");
  ExpSeqDB db(s.o, "DB", false);
  std::string err = stderr_of([&] { db.init_sequence(true); });
  ASSERT_EQ(db.promoters.id_space_size(), 5);
  EXPECT_EQ(db.promoters.get_promoter(0).get_sequence(), "GTACGTAA");
  EXPECT_EQ(db.promoters.get_promoter(1).get_sequence(), std::string(5, '\0') + "ACG");
  EXPECT_EQ(db.promoters.get_promoter(1).effective_length(), 3);
  EXPECT_TRUE(db.promoters.get_promoter(2).is_empty());  // S2 is a synonym, not an alias
  EXPECT_EQ(db.dense_promoters.id_space_size(), 5);
  const size_t done = err.find("done read dense genome\n");
  ASSERT_NE(done, std::string::npos);
  // init_sequence(true) reads the table twice, dense and plain, so the warning for gene 2 appears
  // twice, the first time before "done read dense genome".
  EXPECT_EQ(count_of(err, "no promoter seq for 2 G2"), 2);  // once per table
  EXPECT_LT(err.find("no promoter seq for 2 G2"), done);

  // Synonyms for the plain table only; no dense read.
  s.opt("[Tables]\nUseOrf2ForFasta = 1\n");
  ExpSeqDB syn(s.o, "DB", false);
  err = stderr_of([&] { syn.init_sequence(false); });
  EXPECT_FALSE(syn.promoters.get_promoter(2).is_empty());
  EXPECT_EQ(syn.dense_promoters.id_space_size(), 0);

  // The key's range 0..100 comes back as 500..600 under pssm_max_range 500. The two data rows at
  // positions 0 and 1 give length 2.
  s.table("pssm_key", "pssm.key", "0 M1 0 100 0\n");
  s.table("pssm_data", "pssm.dat", "0 0 1 0 0 0\n0 1 0 0 0 0\n");
  s.opt("[Tables]\npssm_max_range = 500\n");
  stderr_of([&] { db.init_pssms(); });
  ASSERT_EQ(db.pssms->size(), 1);
  EXPECT_EQ(db.pssms->get_pssm(0).m_from, 500);
  EXPECT_EQ(db.pssms->get_pssm(0).m_to, 600);
  EXPECT_EQ(db.pssms->get_pssm(0).length(), 2);

  // Class key rows are TAB-separated. The membership rows put genes 1 and 3 in class 0 and gene 4
  // in class 1, each set sized to the five-gene universe.
  s.table("goclskey", "cls.key", "0\tK0\tfirst class\t1\n1\tK1\tsecond\t1\n");
  s.table("clsassoc", "cls.dat", "0 1\n0 3\n1 4\n");
  stderr_of([&] { db.init_gene_classes(); });
  ASSERT_EQ(db.gene_classes->m_members.size(), 2u);
  EXPECT_TRUE(db.gene_classes->m_members[0].get_ind(3));
  EXPECT_EQ(db.gene_classes->m_members[0].size, 5);
  EXPECT_EQ(db.gene_classes->m_members[1].on_bits(), 1u);
}

// ---- graph views and bicluster sets

TEST(ExpSeqDBTest, GraphViewsAndBiclusterSetsOnOneDatabase) {
  Study s = graph_study();
  s.table("Promoters", "prom.fa", ">A0\nACGTACGTAA\n>A1\nTTTTTTTTTT\n");
  s.opt("[Tables]\nPromoterLength = 10\nUseOrf2ForFasta = 0\npssm_max_range = 0\n");
  s.table("pssm_key", "pssm.key", "0 M1 0 10 0\n");
  s.table("pssm_data", "pssm.dat", "0 0 10 0 0 0\n0 1 0 10 0 0\n");
  s.table("goclskey", "cls.key", "0\tK0\tfirst\t1\n");
  s.table("clsassoc", "cls.dat", "0 1\n0 3\n");
  // Only a switch of exactly 1 uses a slot, so location (2) and phenotype (-1) stay off.
  s.opt("[DB]\nUseExprLayer = 1\nUsePssmLayer = 1\nUseAnnotLayer = 1\nUseLocaLayer = 2\n"
        "UsePhenoLayer = -1\n");
  // Bicluster 0 holds gene 0 and condition 0 (the graph's node of condition 0, group 0).
  s.table("bick", "bic.key", "0 1.5\n1 0.5\n");
  s.table("bicd", "bic.dat", "0 1 0 0 0\n0 0 0 0 0\n1 1 3 0 0\n");
  // The motif row names bicluster 1 with pattern ACGT and range 4..9.
  s.table("bicm", "bic.bicm", "1 ACGT 4 9\n");
  s.table("layer_key", "layers.key", "0 ppi\n");
  s.table("br_rels", "rels.tab", "0 0 1 1\n0 1 2 1\n0 2 3 1\n");
  s.opt("[DB]\nBinRelWgtCalcScope = R\n[R]\nBinningScope = RB\nMinimumPU = 0.01\nLogit = 0\n"
        "LimitNegPosRatio = 0\nMinNegWeightRatio = 1\nMaxPatchPU = { f 1\n0.9\n}\n"
        "ModelP = { f 1\n0.6\n}\n[RB]\nNumOfBinsPerLayer = 2\nMinInterval = 1\n");

  std::string err = stderr_of([&] {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    db.init_sequence(false);
    db.init_pssms();
    db.init_gene_classes();

    db.init_graph();
    ASSERT_NE(db.exp_wgt_scheme, nullptr);
    // The maximum condition node equals the three conditions of put_expression.
    EXPECT_EQ(db.exp_graph.max_exp_node, 3);
    EXPECT_EQ(db.exp_graph.next_edge_id, 5);  // one high value per gene

    db.init_bicset();
    ASSERT_NE(db.bic_set, nullptr);
    ASSERT_EQ(db.bic_set->bics.size(), 2u);
    EXPECT_FLOAT_EQ(db.bic_set->scores[0], 1.5f);
    EXPECT_EQ(db.bic_set->active.on_bits(), 2u);
    ASSERT_EQ(db.bic_set->patterns.size(), 2u);
    EXPECT_EQ(db.bic_set->patterns[0], "none");  // the motif table names bicluster 1 only
    // Bicluster 1's range comes straight from the motif row.
    EXPECT_EQ(db.bic_set->range_starts[1], 4);
    EXPECT_EQ(db.bic_set->range_ends[1], 9);

    db.init_lgraph(0);
    ASSERT_EQ(db.prop_graph.layers.size(), 3u);  // slots 3 and 4 are off (2, -1)
    for (PropVarLayerBase* l : db.prop_graph.layers) EXPECT_NE(l, nullptr);
    ASSERT_NE(db.prop_wgt_scheme, nullptr);
    // 3 conditions, 1 PSSM, 1 class; then one gene node per gene.
    EXPECT_EQ(db.prop_graph.num_prop_nodes, 5);
    EXPECT_EQ(db.prop_graph.num_var_nodes, 5);

    db.init_pbicset();
    ASSERT_NE(db.pbic_set, nullptr);
    EXPECT_EQ(db.pbic_set->bics.size(), 2u);
    // Unlike bic_set, the property bicluster set reads no motif table, so its pattern list is
    // empty.
    EXPECT_TRUE(db.pbic_set->patterns.empty());

    db.init_br_graph(0);
    ASSERT_NE(db.br_graph, nullptr);
    // layer_key lists one layer, so the relation graph has one.
    EXPECT_EQ(db.br_graph->get_layers_num(), 1);
    EXPECT_NE(db.br_wgt_scheme, nullptr);
  });
  // The progress line names the database scope "DB".
  EXPECT_NE(err.find("DB max exp node of graph is 3\n"), std::string::npos);
}

TEST(ExpSeqDBDeathTest, TablesThatCannotBeOpenedAreFatal) {
  // Every loader on one study whose tables all open; each case points one key elsewhere.
  Study s = graph_study();
  s.table("Promoters", "prom.fa", ">A0\nACGTACGTAA\n");
  s.opt("[Tables]\nPromoterLength = 10\nUseOrf2ForFasta = 0\n");
  s.table("goclskey", "cls.key", "0\tK0\tfirst\t1\n");
  s.table("clsassoc", "cls.dat", "0 1\n");
  s.table("bick", "bic.key", "0 1.5\n");
  s.table("bicd", "bic.dat", "0 1 0 0 0\n0 0 0 0 0\n");
  s.table("bicm", "bic.bicm", "0 ACGT 1 2\n");
  s.opt("[DB]\nUseExprLayer = 1\nUsePssmLayer = 0\nUseAnnotLayer = 0\nUseLocaLayer = 0\n"
        "UsePhenoLayer = 0\n");
  // Runs every loader in the header's order. With bicset false, init_bicset is skipped, so the
  // bick and bicd failures come from init_pbicset.
  auto run = [](options& o, bool bicset) {
    ExpSeqDB db(o, "DB", false);
    db.init_expression();
    db.init_sequence(false);
    db.init_gene_classes();
    db.init_graph();
    if (bicset) db.init_bicset();
    db.init_lgraph(0);
    db.init_pbicset();
  };
  stderr_of([&] { run(s.o, true); });  // the study as it stands loads
  const std::string none = s.dir + "/none";
  struct Case {
    std::string opts;  // Tables keys put over the study
    bool bicset;       // init_bicset before the property graph
    const char *what, *key;
    std::string path;  // the path the message names
  } cases[] = {
      {"avoid_vars = " + none, true, "avoid vars table", "avoid_vars", none},
      {"avoid_vars = " + s.dir, true, "avoid vars table", "avoid_vars", s.dir},
      {"ExprFileType = txt\nExprTxtFile = " + none +
           "\nExprTxtFileKeyCol = 0\nExprTxtFileDataCol = 1\nForceOneArrayType = 1",
       true, "expression text table", "ExprTxtFile", none},
      {"Promoters = " + none, true, "promoter file", "Promoters", none},
      {"goclskey = " + none, true, "class key table", "goclskey", none},
      {"clsassoc = " + s.dir, true, "class membership table", "clsassoc", s.dir},
      {"bick = " + none, true, "bicluster key table", "bick", none},
      {"bicd = " + none, true, "bicluster data table", "bicd", none},
      {"bick = " + none, false, "bicluster key table", "bick", none},  // init_pbicset
      {"bicd = " + none, false, "bicluster data table", "bicd", none},
      // With neither table, the data table is the one named: its path is taken first.
      {"bick = " + none + "\nbicd = " + none, true, "bicluster data table", "bicd", none},
      {"bick = " + none + "\nbicd = " + none, false, "bicluster data table", "bicd", none},
  };
  // Each case overrides its keys on a copy of the options, so the working study is the same for
  // every case.
  for (Case& c : cases) {
    options o = s.o;
    read_options_text(o, "[Tables]\n" + c.opts + "\n");
    // Every expected message has the same shape: "cannot open", the table kind, the path, then the
    // Tables key in parentheses.
    EXPECT_DEATH(run(o, c.bicset), std::string("cannot open ") + c.what + " " + c.path +
                                       " \\(Tables::" + c.key + "\\)")
        << c.opts;
  }
  // An expression text table that opens but yields nothing names its key too.
  options o = s.o;
  read_options_text(o, "[Tables]\nExprFileType = txt\nExprTxtFile = " + s.put("expr0.txt", "") +
                           "\nExprTxtFileKeyCol = 0\nExprTxtFileDataCol = 1\n"
                           "ForceOneArrayType = 1\n");
  // The file opens but holds nothing, and this too is fatal and names its Tables key.
  EXPECT_DEATH(run(o, true), "expr0.txt: the file is empty \\(Tables::ExprTxtFile\\)");
}

TEST(ExpSeqDBTest, BicsetWithoutItsMotifTableLoadsWithoutPatterns) {
  // A study without motifs has no motif table (or its path names a folder): the set loads its
  // biclusters, the path is reported, and no bicluster has a pattern ("none", ranges -1).
  Study s = graph_study();
  s.table("bick", "bic.key", "0 1.5\n1 0.5\n");
  s.table("bicd", "bic.dat", "0 1 0 0 0\n0 0 0 0 0\n1 1 3 0 0\n");
  // The motif path is tried both as a missing file and as a directory, and both count as no motif
  // table.
  for (const std::string& motifs : {s.dir + "/none.bicm", s.dir}) {
    options o = s.o;
    read_options_text(o, "[Tables]\nbicm = " + motifs + "\n");
    ExpSeqDB db(o, "DB", false);
    std::string err = stderr_of([&] {
      db.init_expression();
      db.init_graph();
      db.init_bicset();
    });
    EXPECT_NE(err.find("Cannot open bicm file " + motifs + "\n"), std::string::npos) << err;
    ASSERT_NE(db.bic_set, nullptr);
    ASSERT_EQ(db.bic_set->bics.size(), 2u);
    EXPECT_FLOAT_EQ(db.bic_set->scores[0], 1.5f);
    EXPECT_EQ(db.bic_set->active.on_bits(), 2u);
    EXPECT_EQ(db.bic_set->bics[0].exp_nodes.on_bits(), 1u);
    EXPECT_EQ(db.bic_set->bics[1].var_nodes.on_bits(), 1u);
    // With no motif table the pattern and range vectors stay empty, whereas an opened table fills
    // a "none" entry for each bicluster it does not name.
    EXPECT_TRUE(db.bic_set->patterns.empty());
    EXPECT_TRUE(db.bic_set->range_starts.empty());
    EXPECT_TRUE(db.bic_set->range_ends.empty());
  }
}

TEST(ExpSeqDBTest, LoadersRunAgainKeepWhatBuiltViewsReferTo) {
  Study s = graph_study();
  s.table("Promoters", "prom.fa", ">A0\nACGTACGTAA\n");
  s.opt("[Tables]\nPromoterLength = 10\nUseOrf2ForFasta = 0\npssm_max_range = 0\n");
  s.table("pssm_key", "pssm.key", "0 M1 0 10 0\n");
  s.table("pssm_data", "pssm.dat", "0 0 10 0 0 0\n");
  s.table("goclskey", "cls.key", "0\tK0\tfirst\t1\n");
  s.table("clsassoc", "cls.dat", "0 1\n");
  s.opt("[DB]\nUseExprLayer = 1\nUsePssmLayer = 1\nUseAnnotLayer = 1\nUseLocaLayer = 0\n"
        "UsePhenoLayer = 0\n");
  stderr_of([&] {
    ExpSeqDB db(s.o, "DB", false);
    db.init_expression();
    db.init_sequence(false);
    db.init_pssms();
    db.init_gene_classes();
    db.init_graph();
    db.init_lgraph(0);
    // The old pointer is kept only for comparison. The new array classes must differ from it.
    const ArrayVarEC* arrays = db.array_classes;
    db.init_expression();
    db.init_pssms();
    db.init_gene_classes();
    EXPECT_NE(db.array_classes, arrays);
    // The schemes and layers still reach the objects they were built on.
    static_cast<WgtSchemeGroupIndeg*>(db.exp_wgt_scheme)->reinit(db.opts, "W", 0.6f);
    static_cast<PropWgtSchemeGroupIndeg*>(db.prop_wgt_scheme)->reinit(db.opts, "W");
    // Slot 1 is the PSSM layer and slot 2 the class layer. Each still counts the single PSSM and
    // the single class it was built from.
    EXPECT_EQ(db.prop_graph.layers[1]->get_property_count(), 1);
    EXPECT_EQ(db.prop_graph.layers[2]->get_property_count(), 1);
  });
}

TEST(ExpSeqDBTest, OnlyASwitchOfExactlyOneMakesALayer) {
  struct Case {
    int sw[5];
    std::vector<bool> slots;  // the layer list: true where a layer stands
  };
  // The layer list runs up to the last used slot, with null in unused slots before it. With no
  // switch equal to 1 the list is empty, yet a weight scheme is still made.
  const Case cases[] = {
      {{1, 0, 0, 0, 0}, {true}},
      {{0, 0, 1, 0, 0}, {false, false, true}},
      {{0, 0, 0, 0, 1}, {false, false, false, false, true}},
      {{2, -1, 0, 2, -1}, {}},
  };
  const char* const keys[] = {"UseExprLayer", "UsePssmLayer", "UseAnnotLayer", "UseLocaLayer",
                              "UsePhenoLayer"};
  for (const Case& c : cases) {
    Study s = graph_study();
    put_loca_pheno(s);
    s.table("goclskey", "cls.key", "0\tK0\tfirst\t1\n");
    s.table("clsassoc", "cls.dat", "0 1\n");
    for (int k = 0; k < 5; ++k)
      s.opt("[DB]\n" + std::string(keys[k]) + " = " + std::to_string(c.sw[k]) + "\n");
    stderr_of([&] {
      ExpSeqDB db(s.o, "DB", false);
      db.init_expression();
      // init_phenotype runs because one case uses slot 4. No case uses slot 3, so init_location is
      // not needed.
      db.init_phenotype();
      db.init_gene_classes();
      db.init_lgraph(0);
      ASSERT_EQ(db.prop_graph.layers.size(), c.slots.size());
      for (size_t k = 0; k < c.slots.size(); ++k)
        EXPECT_EQ(db.prop_graph.layers[k] != nullptr, c.slots[k]) << k;
      EXPECT_NE(db.prop_wgt_scheme, nullptr);
    });
  }
}

// A study with expression, graph and weight options and every layer switched off.
Study layered_study() {
  // Every slot off, so each test switches on only the slot it checks.
  Study s = graph_study();
  s.opt("[DB]\nUseExprLayer = 0\nUsePssmLayer = 0\nUseAnnotLayer = 0\nUseLocaLayer = 0\n"
        "UsePhenoLayer = 0\n");
  return s;
}

TEST(ExpSeqDBDeathTest, GraphAndBiclusterLoadersNeedTheirInputs) {
  Study s = layered_study();
  {
    options bare = s.o;
    bare.values.erase("DB::GraphScope");  // the check comes before any key
    ExpSeqDB db(bare, "DB", false);
    // The missing-expression check spells "init_Graph" with a capital G, unlike the "twice"
    // message, and the regexes match that spelling.
    EXPECT_DEATH(db.init_graph(), "Cannot call init_Graph before init_expression");
    EXPECT_DEATH(db.init_lgraph(0), "Cannot call init_lgraph before init_expression");
    EXPECT_DEATH(db.init_bicset(), "Cannot call init_bicset before init_graph");
    EXPECT_DEATH(db.init_pbicset(), "Cannot call init_pbicset before init_lgraph");
  }
  ExpSeqDB db(s.o, "DB", false);
  stderr_of([&] {
    db.init_expression();
    db.init_graph();
  });
  // A second init_graph on a built graph is fatal rather than a rebuild.
  EXPECT_DEATH(db.init_graph(), "Cannot call init_graph twice");
  // Released values: no graph until they are loaded again.
  stderr_of([&] { db.release_expression(); });
  EXPECT_DEATH(db.init_graph(), "Cannot call init_Graph before init_expression");
  // A relation table path that names a directory is no table.
  options dirs = s.o;
  // Both relation table keys name the study directory, which the loader cannot open as a table.
  read_options_text(dirs, "[Tables]\nlayer_key = " + s.dir + "\nbr_rels = " + s.dir + "\n");
  ExpSeqDB with_dirs(dirs, "DB", false);
  EXPECT_DEATH(with_dirs.init_br_graph(0),
               "cannot open bin relation layer key table " + s.dir);

  // Empty options with skip_universe leave the universe empty, and init_br_graph checks for this
  // first.
  options o;
  ExpSeqDB empty(o, "DB", true);
  EXPECT_DEATH(empty.init_br_graph(0),
               "Cannot call init_br_graph before the gene universe is loaded");
}

TEST(ExpSeqDBDeathTest, UsedLayerSlotsNeedTheirInputs) {
  Study s = layered_study();
  s.put("pssm.key", "0 M1 0 10 0\n");
  s.put("pssm.dat", "0 0 1 0 0 0\n");
  s.opt("[Tables]\npssm_max_range = 0\npssm_key = " + s.dir + "/pssm.key\npssm_data = " + s.dir +
        "/pssm.dat\n");
  struct Case {
    const char* key;
    bool pssms;     // init_pssms before init_lgraph
    bool released;  // expression released before init_lgraph
    const char* msg;
  };
  // Each case uses one slot without its input. The PSSM slot checks for PSSMs before promoters, so
  // with init_pssms run it names init_sequence instead. The expression slot fails after
  // release_expression just as it would before init_expression.
  const Case cases[] = {
      {"UseExprLayer", false, true, "with UseExprLayer before init_expression"},
      {"UsePssmLayer", false, false, "with UsePssmLayer before init_pssms"},
      {"UsePssmLayer", true, false, "with UsePssmLayer before init_sequence"},
      {"UseAnnotLayer", false, false, "with UseAnnotLayer before init_gene_classes"},
      {"UseLocaLayer", false, false, "with UseLocaLayer before init_location"},
      {"UsePhenoLayer", false, false, "with UsePhenoLayer before init_phenotype"},
  };
  for (const Case& c : cases) {
    // Turns on one slot over the all-off study, so the failure comes from that slot alone.
    options one = s.o;
    read_options_text(one, "[DB]\n" + std::string(c.key) + " = 1\n");
    ExpSeqDB d(one, "DB", false);
    stderr_of([&] {
      d.init_expression();
      if (c.pssms) d.init_pssms();
      if (c.released) d.release_expression();
    });
    EXPECT_DEATH(d.init_lgraph(0), std::string("Cannot call init_lgraph ") + c.msg) << c.msg;
  }
}

}  // namespace
