// Model variable factory: every name's kind, codes and state count; exact name matching.
#include "model/modelvar.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One expected outcome per factory name: the type code, kind constant and state count of the made
// variable, and the name its type code maps back to.
struct Row {
  const char* name;
  int type, kind, card;
  const char* type_name;
};

TEST(ModelVarGenTest, EveryNameMakesItsKind) {
  const Row rows[] = {
      {"protein", 0, 2, 3, "protein"},
      {"mrna", 1, 0, 2, "mrna"},
      {"complex", 2, 2, 3, "complex"},
      {"event", 3, 0, 2, "event"},
      {"stimu", 4, 0, 2, "stimu"},
      {"gene", 5, 3, 3, "gene"},
      {"tf", 6, 3, 3, "tf"},
      {"InternalMetabolite", 1, 0, 2, "mrna"},
      {"ExternalMetabolite", 1, 0, 2, "mrna"},
      {"activeProtein", 1, 0, 2, "mrna"},
      {"notActiveProtein", 1, 0, 2, "mrna"},
      {"mRNA", 1, 0, 2, "mrna"},
  };
  int id = 0;
  for (const Row& r : rows) {
    // id is both the new variable's id and the table row the name should hold; e.g. id 7 makes
    // InternalMetabolite, whose type code 1 maps back to mrna.
    std::unique_ptr<ModelVarBase> v(model_var_gen().make(r.name, id));
    SCOPED_TRACE(r.name);
    EXPECT_EQ(v->m_type, r.type);
    EXPECT_EQ(v->m_kind, r.kind);
    EXPECT_EQ(v->get_state_card(), r.card);
    EXPECT_EQ(v->m_id, id);
    EXPECT_TRUE(v->m_name.empty());
    EXPECT_STREQ(model_var_gen().name(v->m_type), r.type_name);
    EXPECT_STREQ(model_var_gen().name(id), r.name);  // the table holds the rows in this order
    ++id;
  }
  EXPECT_EQ(model_var_gen().size(), 12);
}

TEST(ModelVarGenDeathTest, NamesMatchExactly) {
  // Lookup is case-sensitive: "Gene" matches no entry, so make ends the process.
  EXPECT_DEATH(model_var_gen().make("Gene", 0), "Didn't Find entry for Gene");
}

}  // namespace
