// Species functional database: construction traces and redirected species, the property key
// table (parameter rules, traces, loading, experiment key files), the species key list, the
// annotation and array-set loader, and the fatal records.
#include "analysis/xspecies/speciesfuncdb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"
#include "model/dataset.h"

using xsp_testing::slurp;
using xsp_testing::stderr_of;

namespace {

// Runs f inside a fresh scratch working directory (the experiment key files land there).
template <class F>
std::string in_scratch_dir(const std::string& name, F&& f) {
  // Remembers the working directory, empties and recreates the scratch folder, runs f with that
  // folder as the working directory, then switches back and returns the folder's path so the test
  // can read the files f left there.
  const auto cwd = std::filesystem::current_path();
  const std::string dir = xsp_testing::scratch(name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  f();
  std::filesystem::current_path(cwd);
  return dir;
}

struct Db {
  // Each test gets a fresh three-species database; the constructor's trace is dropped.
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::three_species(3, 2, 2);
  std::unique_ptr<SpeciesFuncDB> db;
  Db() {
    stderr_of([&] { db = std::make_unique<SpeciesFuncDB>(*phylo); });
  }
};

}  // namespace

TEST(SpeciesFuncDBTest, ConstructionTakesEachUniverseTwice) {
  auto p = xsp_testing::three_species(3, 2, 2);
  std::unique_ptr<SpeciesFuncDB> db;
  // Species 0, 1 and 2 each have their universe fetched twice: once for the data set and once for
  // the array gene sets.
  EXPECT_EQ(stderr_of([&] { db = std::make_unique<SpeciesFuncDB>(*p); }),
            "get sp for 0\nget sp for 0\nget sp for 1\nget sp for 1\nget sp for 2\nget sp for 2\n");
  EXPECT_EQ(db->classes_.size(), 3u);
  EXPECT_EQ(db->dsets_.size(), 3u);
  EXPECT_EQ(db->array_sets_.size(), 3u);
  EXPECT_EQ(db->dsets_[1]->m_E, 0);
  EXPECT_EQ(db->annots_key_.descs.size(), 0u);

  auto shared = xsp_testing::make_phylogeny({{"x", 4, 2, {}}, {"y", 0, 2, {}, 0}}, {{2, -1, 1}});
  EXPECT_EQ(stderr_of([&] { db = std::make_unique<SpeciesFuncDB>(*shared); }),
            "get sp for 0\nget sp for 0\nget sp for 1\nwill return 0\nget sp for 1\n"
            "will return 0\n");
  // Sharing a universe still gives each species its own data set, while species y's array sets
  // refer to x's universe.
  EXPECT_NE(db->dsets_[0], db->dsets_[1]);
  EXPECT_EQ(db->dsets_[1]->num_vars(), 4);
  EXPECT_EQ(&db->array_sets_[1].universe, shared->m_univs[0]);
}

TEST(SpeciesFuncDBTest, PropertyKeyParametersFollowTheTabRules) {
  struct Case {
    const char* what;
    std::string params;  // after "7 1 w geo"
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"two pairs", "\tfile\tP\ttake_log\t1\n", "nm file is P\nnm take_log is 1\n"},
      {"a trailing name alone is dropped", "\tfile\tP\tlonely\n", "nm file is P\n"},
      {"a name, a TAB and the line end: empty value", "\tfile\tP\tempty\t\n",
       "nm file is P\nnm empty is \n"},
      {"the same name twice keeps the later value", "\tfile\tA\tfile\tB\n",
       "nm file is A\nnm file is B\n"},
      {"no parameters", "\t\n", ""},
      {"blanks belong to names and values", "  n a\tv b\n", "nm  n a is v b\n"},
      {"CRLF: the carriage return before the line end is dropped", "\tfile\tP\r\n",
       "nm file is P\n"},
      {"a pair the end of input interrupts is stored", "\tfile\tP", "nm file is P\n"},
  };
  for (const Case& c : cases) {
    Db d;
    // The character right after the reader type is the separator and is never part of a name: in "
    // n a\tv b" the first blank is the separator and the second opens the name " n a", which the
    // trace shows after "nm ".
    std::istringstream in("7 1 w geo" + c.params);
    std::string err;
    // The three species' key files land in the scratch folder, not in the test's directory.
    in_scratch_dir("pk", [&] { err = stderr_of([&] { d.db->read_prop_key(in, "pk.tab"); }); });
    // The parameter trace ends where the line "will read, file is " starts; only that part is
    // compared.
    const auto at = err.find("will read, file is ");
    ASSERT_NE(at, std::string::npos) << c.what;
    EXPECT_EQ(err.substr(0, at), c.trace) << c.what;
  }
}

TEST(SpeciesFuncDBTest, PropertyKeyRecordsLoadTheirSpeciesAndWriteKeyFiles) {
  Db d;
  const std::string table = xsp_testing::scratch("b_expr.txt");
  std::ofstream(table) << "Gene\tE1\tE2\nb_g0\t1.5\t2\nb_g1\t3\t4\n";
  // The first record loads species 1 from a two-experiment table; the second spans three lines (id
  // 4, species 1, then "w nothing") and its lone TAB leaves no parameters, so the file it traces
  // is empty.
  std::istringstream in("3 1 any txt\tfile\t" + table + "\ttake_log\t0\n"
                        "4\t1\nw nothing\t\n");
  std::string err;
  const std::string dir = in_scratch_dir("pkload", [&] {
    err = stderr_of([&] { d.db->read_prop_key(in, "pk.tab"); });
  });
  EXPECT_EQ(err.find("nm file is " + table + "\nnm take_log is 0\nwill read, file is " + table +
                     "\n"),
            0u)
      << err;
  EXPECT_NE(err.find("will read, file is \n"), std::string::npos);
  // Species 1 ends with the table's 2 experiments, and gene 1 reads 4 in the second; species 0 and
  // 2 stay without data, yet every species' key file is written, empty for a.
  EXPECT_EQ(d.db->dsets_[1]->m_E, 2);
  EXPECT_EQ(d.db->dsets_[1]->get_var_s_state(1, 1), 4.0f);
  EXPECT_EQ(d.db->dsets_[0]->m_E, 0);
  EXPECT_EQ(slurp(dir + "/b_expk.txt"), "0\tE1\n1\tE2\n");
  EXPECT_EQ(slurp(dir + "/a_expk.txt"), "");
  EXPECT_TRUE(std::filesystem::exists(dir + "/c_expk.txt"));
}

TEST(SpeciesFuncDBTest, UnwritableKeyFileIsReportedAndOthersWritten) {
  // The species name "nodir/x" puts its key file in a folder that does not exist: the failure is
  // traced and skipped, and y's file is still written.
  auto p = xsp_testing::make_phylogeny({{"nodir/x", 2, 2, {}}, {"y", 2, 2, {}}}, {{2, -1, 1}});
  std::unique_ptr<SpeciesFuncDB> db;
  stderr_of([&] { db = std::make_unique<SpeciesFuncDB>(*p); });
  std::istringstream in("7 1 w nothing\tfile\tP\n");
  std::string err;
  const std::string dir = in_scratch_dir("pkfail", [&] { err = stderr_of([&] { db->read_prop_key(in, "pk.tab"); }); });
  EXPECT_EQ(err,
            "nm file is P\nwill read, file is P\n"
            "cannot create experiment key file nodir/x_expk.txt\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/y_expk.txt"));
}

TEST(SpeciesFuncDBTest, SpeciesKeyListLoadsEachFileIntoItsSpecies) {
  Db d;
  const std::string table = xsp_testing::scratch("c_expr.txt");
  std::ofstream(table) << "Gene\tC1\nc_g1\t9\n";
  const std::string key = xsp_testing::scratch("c_propkey.txt");
  std::ofstream(key) << "5 txt\tfile\t" + table + "\n";
  // Two records, the second over two lines, both load the same key file into species 2, so its one
  // column C1 is added twice, as experiments 0 and 1.
  std::istringstream in("2 " + key + " 2\n" + key);
  std::string dir = in_scratch_dir("spk", [&] { stderr_of([&] { d.db->read_sp_keys(in, "sp.tab"); }); });
  EXPECT_EQ(d.db->dsets_[2]->m_E, 2);
  EXPECT_EQ(slurp(dir + "/c_expk.txt"), "0\tC1\n1\tC1\n");
}

TEST(SpeciesFuncDBDeathTest, BadPropertyRecordsAreFatalNamingFileAndLine) {
  Db d;
  const std::string empty = xsp_testing::scratch("pk_empty.txt");
  std::ofstream(empty) << "";
  // A table of species a's genes named for species b.
  const std::string other = xsp_testing::scratch("pk_other.txt");
  std::ofstream(other) << "Gene\tE1\na_g0\t1\n";
  // The first two cases fail inside the data set's reader, whose message carries the table line in
  // brackets. A reader type that ends its line leaves nothing after it, so the record has no
  // parameters; that message gives the property id 7, then the table place. Species must lie in
  // 0..2, ids must be plain integers, a table of blank lines holds no record, and a carriage
  // return not right before a line end is fatal.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7 1 w txt\tfile\t" + empty + "\n", "pk_empty.txt: the file is empty \\(pk.tab line 1\\)"},
      {"7 1 w geo\tfile\tP\n8 1 w txt\tfile\t" + other + "\n",
       "pk_other.txt: none of its 1 data rows names a gene of the universe \\(pk.tab line 2\\)"},
      {"7 1 w txt\nfile\tP\n",
       "SpeciesFuncDB\\(31\\): no params at property key table line 7 \\(pk.tab line 1\\)"},
      {"7 1 w txt\r\nfile\tP\n", "no params at property key table line 7 \\(pk.tab line 1\\)"},
      {"7 3 w txt\tfile\tP\n", "pk.tab line 1: \"3\" is not a species \\(0..2\\)"},
      {"7 -1 w txt\tfile\tP\n", "pk.tab line 1: \"-1\" is not a species \\(0..2\\)"},
      {"7 2147483647 w txt\tfile\tP\n", "\"2147483647\" is not a species \\(0..2\\)"},
      {"7 1\nw", "pk.tab line 2: record cut short before a reader type"},
      {"id sp x type\tfile\tP\n", "pk.tab line 1: \"id\" is not a property id"},
      {"7 1 w geo\tfile\tP\nbad record\n", "pk.tab line 2: \"bad\" is not a property id"},
      {"7 1 w geo\tfile\tP\n\n12abc 1 w geo\tfile\tP\n",
       "pk.tab line 3: \"12abc\" is not a property id"},
      {"7 nan w geo\tfile\tP\n", "pk.tab line 1: \"nan\" is not a species"},
      {"\r\n \n", "pk.tab: holds no property key record"},
      {"7 1 w geo\tfile\tP\rQ\n", "pk.tab line 1: a lone carriage return inside the line"},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    EXPECT_DEATH(d.db->read_prop_key(in, "pk.tab"), message) << text;
  }
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"5 b.txt", "sp.tab line 1: \"5\" is not a species \\(0..2\\)"},
           {"0", "sp.tab line 1: record cut short before a property key file name"},
           {"\r\nfile x.txt", "sp.tab line 2: \"file\" is not a species"},
           {"1.5 a.txt", "sp.tab line 1: \"1.5\" is not a species"}}) {
    std::istringstream list(text);
    EXPECT_DEATH(d.db->read_sp_keys(list, "sp.tab"), message) << text;
  }
}

TEST(SpeciesFuncDBTest, AnnotationLoaderReadsKeyTableClassesAndArrays) {
  Db d;
  const std::string cls = xsp_testing::scratch("cls_a");
  const std::string arr = xsp_testing::scratch("arr_a");
  std::filesystem::create_directories(cls);
  std::filesystem::create_directories(arr);
  std::ofstream(cls + "/goclskey.txt") << "0\tGO:1\tribosome\t5\n1\tGO:2\tstress\t3\n";
  std::ofstream(cls + "/clsassoc.txt") << "0 2\n1 0\n1 1\n";
  std::ofstream(arr + "/arrk.txt") << "0 chipA rest\n";
  std::ofstream(arr + "/arrd.txt") << "0 1\n";
  const std::string none = xsp_testing::scratch("none_a");
  std::filesystem::create_directories(none);
  for (const char* f : {"/goclskey.txt", "/clsassoc.txt", "/arrk.txt", "/arrd.txt"})
    std::ofstream(none + f).flush();
  std::istringstream annots("0\tGO:1\tx\tribosome\t1\n1\tGO:2\tx\tstress\t1\n");
  // Species 0 from the files; species 2 from empty files. Records may span lines.
  std::istringstream species("0 " + cls + " " + arr + "/ 2\r\n" + none + " " + none + "\n");
  const std::string err =
      stderr_of([&] { d.db->read_annots(annots, "annots.txt", species, "species.txt"); });
  EXPECT_EQ(d.db->annots_key_.keys, (std::vector<std::string>{"GO:1", "GO:2"}));
  EXPECT_EQ(d.db->classes_[0].m_key_to_id.at("GO:2"), 1);
  // Class 1, from the membership rows "1 0" and "1 1", holds genes 0 and 1.
  EXPECT_TRUE(d.db->classes_[0].m_members[1].get_ind(1));
  EXPECT_EQ(d.db->classes_[0].m_members[1].on_bits(), 2u);
  EXPECT_EQ(d.db->array_sets_[0].num_arrays(), 1);
  EXPECT_TRUE(d.db->array_sets_[0].array_genes[0][1]);
  // Empty files give species 2 no classes, but its gene-to-class table still has one entry per
  // gene (2).
  EXPECT_EQ(d.db->classes_[2].m_members.size(), 0u);
  EXPECT_EQ(d.db->classes_[2].m_gene_classes.size(), 2u);
  const std::string second =
      "init goassoc for spid 2\nget sp for 2\nmax class id 0\nout of here\nwill read arr " + none +
      "\nwill read array set \ndone read array set\n";
  // Both records are loaded in order, each with one universe look-up before its classes are read.
  EXPECT_NE(err.find("init goassoc for spid 0\nget sp for 0\nmax class id 2\nout of here\n"
                     "will read arr " + arr + "/\nwill read array set \ndone read array set\n" +
                     second),
            std::string::npos)
      << err;
}

TEST(SpeciesFuncDBDeathTest, BadSpeciesDirectoryRecordsAndMissingFilesAreFatal) {
  Db d;
  // Folders holding the first one, two or three of the four files, and one holding all four.
  const std::string base = xsp_testing::scratch("dirs_a");
  const char* files[] = {"/goclskey.txt", "/clsassoc.txt", "/arrk.txt", "/arrd.txt"};
  // Folder n holds the first n of the four files, so folder 1 lacks the membership file, 2 the
  // array key file and 3 the array data file, while folder 4 is complete.
  for (int n = 1; n <= 4; ++n) {
    const std::string dir = base + std::to_string(n);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < n; ++f) std::ofstream(dir + files[f]).flush();
  }
  const std::string d1 = base + "1", d2 = base + "2", d3 = base + "3", ok = base + "4";
  const std::string gone = base + "_misspelt";
  // A folder named goclskey.txt stands where the class key file should be, so opening it fails.
  std::filesystem::create_directories(base + "_isdir/goclskey.txt");
  // A good first record before the failing one shows that the message names the failing record's
  // line.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3 a b", "species.txt line 1: \"3\" is not a species \\(0..2\\)"},
      {"-1 a b", "species.txt line 1: \"-1\" is not a species \\(0..2\\)"},
      {"0 " + ok + " " + ok + "\n1 c", "species.txt line 2: record cut short before an array directory"},
      {"species cls arr\n", "species.txt line 1: \"species\" is not a species"},
      {"0 " + ok + " " + ok + "\n\n2x " + ok + " " + ok, "species.txt line 3: \"2x\" is not a species"},
      {"0 " + gone + " " + ok,
       "species.txt line 1: cannot open the class key file \"" + gone + "/goclskey.txt\""},
      {"0 " + base + "_isdir " + ok, "cannot open the class key file"},
      {"0 " + d1 + " " + ok, "species.txt line 1: cannot open the class membership file"},
      {"1 " + d2 + " " + d2, "species.txt line 1: cannot open the array key file"},
      {"0 " + ok + " " + ok + "\r\n2 " + ok + " " + d3,
       "species.txt line 2: cannot open the array data file \"" + d3 + "/arrd.txt\""},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream annots(""), species(text);
    EXPECT_DEATH(d.db->read_annots(annots, "annots.txt", species, "species.txt"), message) << text;
  }
  // With an empty species table, a key record cut short fails while the annotation key table is
  // read, the first step of read_annots.
  std::istringstream annots("0\tGO:1\tx\tribosome\n"), species("");
  EXPECT_DEATH(d.db->read_annots(annots, "annots.txt", species, "species.txt"),
               "annots.txt line 1: the record of annotation id 0 is cut short by the end of input");
}
