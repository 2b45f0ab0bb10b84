// Older gene variables: the factory's name table, attribute setting, cloning, the older universe's
// two tables and its fatal records.
#include "model/zolvar.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// The older classes only store system and rule pointers; any distinct addresses will do.
int system_a, system_b, rule_1, rule_2;
zol_system* const kSysA = reinterpret_cast<zol_system*>(&system_a);
zol_system* const kSysB = reinterpret_cast<zol_system*>(&system_b);
zol_expnode* const kRule1 = reinterpret_cast<zol_expnode*>(&rule_1);
zol_expnode* const kRule2 = reinterpret_cast<zol_expnode*>(&rule_2);

enum Kind { kMrna, kGene, kTf };

// The reference dynamic_cast throws std::bad_cast when the variable is not of the named kind, so a
// wrong kind fails the test instead of reading a field the object lacks; kTf is the default
// branch.
int gene_id_of(zol_basevar* v, Kind k) {
  switch (k) {
    case kMrna:
      return dynamic_cast<zol_mrna&>(*v).m_gene_id;
    case kGene:
      return dynamic_cast<zol_gene&>(*v).m_gene_id;
    default:
      return dynamic_cast<zol_tf&>(*v).m_gene_id;
  }
}

// Every name builds one of three kinds: the metabolite, protein and "mRNA" names all build
// zol_mrna, so their type is 1 and name(1) spells "mrna", whichever name made them.
TEST(ZolFactoryTest, TableNamesAndTheirKinds) {
  struct Row {
    const char* name;
    Kind kind;
    int type, kind_const, card;
    const char* type_name;
  };
  const Row rows[] = {
      {"mrna", kMrna, 1, 0, 2, "mrna"},
      {"gene", kGene, 5, 3, 3, "gene"},
      {"tf", kTf, 6, 3, 3, "tf"},
      {"InternalMetabolite", kMrna, 1, 0, 2, "mrna"},
      {"ExtrenalMetabolite", kMrna, 1, 0, 2, "mrna"},
      {"activeProtein", kMrna, 1, 0, 2, "mrna"},
      {"mRNA", kMrna, 1, 0, 2, "mrna"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Id 4 and kSysA show that the constructor stores both; a fresh variable has gene id -1, an
    // empty name and no rules.
    std::unique_ptr<zol_basevar> v(zol_basevar_gen().make(r.name, kSysA, 4));
    EXPECT_EQ(gene_id_of(v.get(), r.kind), -1);
    EXPECT_EQ(v->m_type, r.type);
    EXPECT_EQ(v->m_kind, r.kind_const);
    EXPECT_EQ(v->get_state_card(), r.card);
    EXPECT_EQ(v->m_id, 4);
    EXPECT_EQ(v->m_system, kSysA);
    EXPECT_TRUE(v->m_name.empty());
    EXPECT_TRUE(v->m_tf_rules.empty());
    EXPECT_STREQ(zol_basevar_gen().name(v->m_type), r.type_name);
  }
  const char* const spelt[] = {"mrna",
                               "mrna",
                               "mrna",
                               "mrna",
                               "mrna",
                               "gene",
                               "tf",
                               "InternalMetabolite",
                               "ExtrenalMetabolite",
                               "activeProtein",
                               "mRNA"};
  // The table has eleven rows. Asked for "mrna" with true, product gives row 0, and rows 1 to 4
  // are obsolete.
  ASSERT_EQ(zol_basevar_gen().size(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_STREQ(zol_basevar_gen().name(i), spelt[i]) << i;
  EXPECT_EQ(zol_basevar_gen().product("mrna", true), 0);
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(zol_basevar_gen().obsolete(i));
}

// The table spells "ExtrenalMetabolite", so the correct spelling is an unknown name and make ends
// the process.
TEST(ZolFactoryDeathTest, CorrectSpellingIsNotInTheTable) {
  EXPECT_DEATH(zol_basevar_gen().make("ExternalMetabolite", kSysA, 1),
               "Didn't Find entry for ExternalMetabolite");
}

// Another attribute leaves the gene id alone and prints nothing. The value is read by its leading
// digits: "abc" gives 0, and "  17xyz" skips the blanks and gives 17.
TEST(ZolVarTest, GeneIdAttribute) {
  std::unique_ptr<zol_basevar> v(zol_basevar_gen().make("gene", kSysA, 0));
  std::string attr = "gene_id", value = "42", x, y;
  testing::internal::CaptureStderr();
  v->set_attr(attr, value, x, y);
  EXPECT_EQ(gene_id_of(v.get(), kGene), 42);
  std::string colour = "colour", red = "red";
  v->set_attr(colour, red, x, y);
  EXPECT_EQ(gene_id_of(v.get(), kGene), 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  value = "abc";
  v->set_attr(attr, value, x, y);
  EXPECT_EQ(gene_id_of(v.get(), kGene), 0);
  value = "  17xyz";
  v->set_attr(attr, value, x, y);
  EXPECT_EQ(gene_id_of(v.get(), kGene), 17);
}

// The clone is a plain zol_var<zol_tf_state>, not a zol_tf. It keeps the id, name, type and shared
// rule pointers, but set_attr falls back to the base, which only prints its complaint on standard
// error.
TEST(ZolVarTest, CloneIsAPlainVariableOfTheNewSystem) {
  std::unique_ptr<zol_basevar> tf(zol_basevar_gen().make("tf", kSysA, 5));
  tf->m_name = "ace2";
  tf->m_tf_rules = {kRule1, kRule2};
  std::unique_ptr<zol_basevar> c(tf->clone(kSysB));
  EXPECT_EQ(dynamic_cast<zol_tf*>(c.get()), nullptr);
  EXPECT_NE(dynamic_cast<zol_var<zol_tf_state>*>(c.get()), nullptr);
  EXPECT_EQ(c->get_state_card(), 3);
  EXPECT_EQ(c->m_id, 5);
  EXPECT_EQ(c->m_name, "ace2");
  EXPECT_EQ(c->m_type, 6);
  EXPECT_EQ(c->m_system, kSysB);
  EXPECT_EQ(c->m_tf_rules, tf->m_tf_rules);
  EXPECT_EQ(c->get_state_prob(0, 1), 0.0f);
  std::string attr = "gene_id", value = "42", x, y;
  testing::internal::CaptureStderr();
  c->set_attr(attr, value, x, y);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "no recognized attributes for this variable\n");
}

TEST(ZolVarDeathTest, StateDistributionIsNeverToBeReached) {
  std::unique_ptr<zol_basevar> v(zol_basevar_gen().make("mrna", kSysA, 0));
  EXPECT_DEATH(v->get_state_dst(0), "should never get here");
}

// Only ids count: a and b differ in kind and system, yet they compare equal.
TEST(ZolVarTest, CompareIsById) {
  std::unique_ptr<zol_basevar> a(zol_basevar_gen().make("mrna", kSysA, 3));
  std::unique_ptr<zol_basevar> b(zol_basevar_gen().make("tf", kSysB, 3));
  std::unique_ptr<zol_basevar> c(zol_basevar_gen().make("tf", kSysB, 4));
  zol_basevar* pa = a.get();
  zol_basevar* pb = b.get();
  zol_basevar* pc = c.get();
  EXPECT_TRUE(compare(pa, pb));
  EXPECT_FALSE(compare(pa, pc));
}

// The default source names make fatal messages read "object table line N" and "attribute table
// line N".
void read_zol(zol_varuniv& u, const std::string& objects, const std::string& attributes) {
  std::istringstream o(objects), a(attributes);
  u.read_tabs(o, a);
}

// Ids 0 and 9 make all_vars ten long, with slots 1 to 8 null. The "\r\n" ending, the empty line
// and the words after the alias are all accepted. Id 9 was read as "mRNA" yet reports "mrna",
// since both names make type 1. The colour attribute changes nothing.
TEST(ZolUnivTest, ObjectAndAttributeTables) {
  zol_varuniv u;
  testing::internal::CaptureStderr();
  read_zol(u, "0 g0 gene 1.5 2 a0 rest of line\r\n\n9 g7 mRNA 0 0 a9\n",
           "g7 gene_id 42 x y\r\ng7 colour red x y\n");
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(u.all_vars.size(), 10u);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(u.all_vars[i], nullptr);
  EXPECT_EQ(gene_id_of(u.all_vars[9], kMrna), 42);
  EXPECT_EQ(u.m_name_to_id.at("g7"), 9);
  EXPECT_EQ(u.m_alias_to_id.at("a0"), 0);
  EXPECT_STREQ(u.get_var_type_name(0), "gene");
  EXPECT_STREQ(u.get_var_type_name(9), "mrna");
  EXPECT_NE(
      err.find("add var 0 g0 gene\nadd var 9 g7 mRNA\nmax id is 9\nfinish reading all objects\n"),
      std::string::npos);
  EXPECT_NE(err.find("attribute  g7 gene_id\nid for var name is 9\nptr at all_vars is "),
            std::string::npos);
}

// Each message names its table and line. Ids outside 0..20000000 fail, INT_MAX among them. A
// header line fails on its first field, "Gene" fails because names match case exactly, and an
// attribute record needs exactly five fields.
TEST(ZolUnivDeathTest, BadRecordsAreFatalAndNamed) {
  const char* one = "0 g0 gene 0 0 a0\n";
  struct Case {
    const char *objects, *attributes, *message;
  } cases[] = {
      {one, "g0 gene_id 1 x y\ng9 gene_id 2 x y\n", "attribute table line 2: unknown variable g9"},
      {one, "g0 gene_id 1\ng0 gene_id 2 x y\n",
       "attribute table line 1: an attribute record .* found 3 fields"},
      {"-2 g0 gene 0 0 a0\n", "",
       "object table line 1: \"-2\" is not an object id \\(0..20000000\\)"},
      {"2147483647 g0 gene 0 0 a0\n", "", "\"2147483647\" is not an object id"},
      {"0 g0 gene 0 0 a0\n1 g1 tf 0\n", "",
       "object table line 2: an object record .* found 4 fields"},
      {"0 g0 gene zero 0 a0\n", "", "object table line 1: \"zero\" is not a number"},
      {"0 g0 gene 0 1x a0\n", "", "object table line 1: \"1x\" is not a number"},
      {"id name type a b alias\n", "", "object table line 1: \"id\" is not an object id"},
      {"0 g0 Gene 0 0 a0\n", "", "Didn't Find entry for Gene \\(object table line 1\\)"},
  };
  // Each case reads into its own fresh universe, and EXPECT_DEATH runs the read in a child
  // process, so one case's records never reach another.
  for (const Case& c : cases) {
    zol_varuniv u;
    EXPECT_DEATH(read_zol(u, c.objects, c.attributes), c.message) << c.objects << c.attributes;
  }
}

}  // namespace
