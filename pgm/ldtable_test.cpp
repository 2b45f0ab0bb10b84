// Table distributions: layout and cell index, set_func, the table stream, filling from logic nodes,
// consistency tables, and the dispatching index (moves, construction from a non-zero state,
// reinit, unsubscription, a random walk against a recount).
#include "pgm/ldtable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pgm/logicset.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;
using testing::FloatEq;
using testing::Pointwise;

// A network with the given cardinalities (external id = dense id) and a dispatching state.
struct TableNet {
  explicit TableNet(std::vector<int> cards) {
    CerrCapture quiet;
    net = std::make_unique<BNet<int>>();
    for (size_t i = 0; i < cards.size(); ++i) net->add_rand_var(static_cast<int>(i), cards[i]);
    state = std::make_unique<BNStateDispatch<int>>(*net);
    net->set_state_ref(*state);
  }
  std::unique_ptr<BNet<int>> net;
  std::unique_ptr<BNStateDispatch<int>> state;
};

TEST(LDTableTest, LayoutFactorsAndTheCellOfAnAssignment) {
  TableNet t({2, 3, 4});
  CerrCapture trace;
  t.net->insert_edge(1, 0, -1);
  t.net->insert_edge(2, 0, -1);
  LDTable table(*t.net, *t.state, 0);
  // 2 * 3 * 4 = 24 cells.
  EXPECT_EQ(trace.text(), "ini ld table at 0 size 24\n");
  EXPECT_EQ(table.m_inputs_id_factor[0], 2);
  EXPECT_EQ(table.m_inputs_id_factor[1], 6);
  EXPECT_EQ(table.m_num_inp, 2);
  ASSERT_EQ(table.m_val_table.size(), 24u);
  // Every cell starts at log(1 / 2).
  for (float v : table.m_val_table) EXPECT_NEAR(v, -0.6931472f, 1e-6f);
  // Cell 23 is own 1, parents 2 and 3: 1 + 2 * 2 + 3 * 6.
  table.m_val_table[23] = -7.0f;
  t.state->set_rv_state(0, 1);
  t.state->set_rv_state(1, 2);
  t.state->set_rv_state(2, 3);
  EXPECT_EQ(table.logp(), -7.0f);

  std::vector<float> prs{-0.25f, -1.5f};
  t.state->set_rv_state(1, 1);
  t.state->set_rv_state(2, 0);
  // Variable 1 at 1 and variable 2 at 0 give block start 1 * 2 = 2, so cells 2 and 3 are written.
  table.set_func(*t.state, prs);
  EXPECT_EQ(table.m_val_table[2], -0.25f);
  EXPECT_EQ(table.m_val_table[3], -1.5f);

  LDTable root(*t.net, *t.state, 1);  // no parents: the cell is the own value
  EXPECT_EQ(root.m_val_table.size(), 3u);
  root.m_val_table = {-1.0f, -2.0f, -3.0f};
  EXPECT_EQ(root.logp(), -2.0f);
  root.clear();
  EXPECT_TRUE(root.m_val_table.empty());
}

TEST(LDTableTest, NineParentsAreAcceptedTenAreFatal) {
  // Eleven two-valued variables: 9 parents give 2 to the 10th power = 1024 cells.
  TableNet t(std::vector<int>(11, 2));
  {
    CerrCapture quiet;
    for (int p = 1; p <= 9; ++p) t.net->insert_edge(p, 0, -1);
    LDTable table(*t.net, *t.state, 0);
    EXPECT_EQ(table.m_val_table.size(), 1024u);
    // The tenth parent is added after construction, so it is the next constructor that fails.
    t.net->insert_edge(10, 0, -1);
  }
  EXPECT_DEATH(LDTable(*t.net, *t.state, 0),
               "ldtable\\([0-9]+\\): Cannot init LDTable with more than 10 parents, exiting on "
               "attempt to add 10 parents to rvid 0");
}

TEST(LDTableDeathTest, BadFuncVectorsAndCellsOutsideTheTableAreFatal) {
  TableNet t({2, 3});
  LDTable* table;
  {
    CerrCapture quiet;
    t.net->insert_edge(1, 0, -1);
    table = new LDTable(*t.net, *t.state, 0);
  }
  std::vector<float> three{0, 0, 0};
  EXPECT_DEATH(table->set_func(*t.state, three),
               "Tried to set table func with prob vector of size 3 where rvid 0 card is 2");
  // Parent value 3 lies beyond cardinality 3: 0 + 3 * 2 = 6, one past the six cells.
  t.state->m_values = {0, 3};
  EXPECT_DEATH(table->logp(), "Cell 6 lies outside the table of 6 cells of rvid 0");
  t.state->m_values = {-1, 0};
  EXPECT_DEATH(table->logp(), "Cell -1 lies outside the table");
  delete table;
}

TEST(LDTableTest, TableStreamWritesAndReadsCellsInOrder) {
  TableNet t({2, 2});
  CerrCapture trace;
  t.net->insert_edge(1, 0, -1);
  LDTable table(*t.net, *t.state, 0);
  // write does not check the layout, so this two-cell table writes two cells.
  table.m_val_table = {-0.5f, -1.0f};
  std::ostringstream out;
  table.write(out);
  EXPECT_EQ(out.str(), " -0.5 -1");

  table.m_val_table = {-0.5f, -1.0f, -2.25f, -3.0f};
  std::ostringstream out4;
  table.write(out4);
  LDTable copy(*t.net, *t.state, 0);
  std::istringstream in4(out4.str());
  // Reading back what write produced gives the same cells.
  copy.read(in4, "table.txt");
  EXPECT_EQ(copy.m_val_table, table.m_val_table);

  // Any white space separates the cells, CRLF line ends included.
  std::istringstream lines("-0.1\r\n-0.2 0\r\n\r\n-4e-2\r\n");
  copy.read(lines, "table.txt");
  EXPECT_THAT(copy.m_val_table, ElementsAre(-0.1f, -0.2f, 0.0f, -0.04f));
}

TEST(LDTableDeathTest, BadTableStreamsAreFatal) {
  const std::pair<std::string, std::string> cases[] = {
      {"-0.1\n-0.2 word -0.4",
       "parse error reading logic table, i = 2 max_i 4 \\(t.tab line 2: \"word\" is not a log "
       "probability \\(must be <= 0\\)\\)"},
      {"-0.1 -0.2\n-0.3", "parse error reading logic table, i = 3 max_i 4 \\(t.tab line 2: the table "
                          "ends before its last cell\\)"},
      {"", "parse error reading logic table, i = 0 max_i 4 \\(t.tab: the table ends"},
      {"-1 -1 -1 -1 -1\n", "t.tab line 1: the table holds more than its 4 cells"},
      {"-1 -1 -1 -1\nend\n", "t.tab line 2: the table holds more than its 4 cells"},
      {"-1 -1 -1 0.5\n", "i = 3 max_i 4 \\(t.tab line 1: \"0.5\" is not a log probability"},
      {"-1 -1 -1 2147483647\n", "i = 3 max_i 4 \\(t.tab line 1: \"2147483647\" is not"},
      {"-1 -1 nan -1\n", "i = 2 max_i 4 \\(t.tab line 1: \"nan\" is not"},
      {"-1 -1 -inf -1\n", "i = 2 max_i 4 \\(t.tab line 1: \"-inf\" is not"},
      {"-1 -1 -1e999 -1\n", "i = 2 max_i 4 \\(t.tab line 1: \"-1e999\" is not"},
      {"-1 -1 -1 -1abc\n", "i = 3 max_i 4 \\(t.tab line 1: \"-1abc\" is not"},
  };
  TableNet t({2, 2});
  LDTable* table;
  {
    CerrCapture quiet;
    t.net->insert_edge(1, 0, -1);
    table = new LDTable(*t.net, *t.state, 0);
  }
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    EXPECT_DEATH(table->read(in, "t.tab"), message) << text;
  }
  delete table;
}

TEST(LDTableDeathTest, WritingToAFailedStreamIsFatal) {
  TableNet t({2});
  LDTable* table;
  {
    CerrCapture quiet;
    table = new LDTable(*t.net, *t.state, 0);
  }
  std::ostringstream out;
  // With badbit set every insertion fails, so the check after the loop fires.
  out.setstate(std::ios::badbit);
  EXPECT_DEATH(table->write(out), "Writing the table of rvid 0 failed");
  delete table;
}

TEST(LDTableTest, LogOfComplements) {
  // 0.0005 takes the -l1 branch exactly; 0.001 already takes the log branch.
  EXPECT_EQ(log_one_minus(0.0005f), -0.0005f);
  EXPECT_FLOAT_EQ(log_one_minus(0.001f), logf(0.999f));
  EXPECT_NEAR(log_one_minus(0.1f), -0.1053605f, 1e-6f);
  EXPECT_NEAR(log_one_minus_exp(-0.5f), -0.9327521f, 1e-6f);
}

// A logic set over the network holding one sum node (cap 2) of the variables with the given ids.
struct SumLogic {
  // The cap goes into the node line as given.
  SumLogic(BNet<int>& net, std::vector<int> vids, int cap = 3) {
    CerrCapture quiet;
    set = std::make_unique<LocalLogicSet>(net);
    std::istringstream nodes("0 sum 0 " + std::to_string(cap) + " s\n");
    std::string lines;
    for (size_t k = 0; k < vids.size(); ++k)
      lines += "0\tinput" + std::to_string(k) + "\t1\t" + std::to_string(vids[k]) + "\t\n";
    std::istringstream attrs(lines);
    set->read(nodes, "logic_nodes.tab", attrs, "logic_attrs.tab");
  }
  LocalLogicHNode& root() { return *set->m_nodes[0]; }
  std::unique_ptr<LocalLogicSet> set;
};

TEST(LDTableTest, CacheFromHnodeMarksTheNodeValueConsistent) {
  TableNet t({3, 2, 2});
  SumLogic logic(*t.net, {1, 2});
  CerrCapture quiet;
  t.net->insert_edge(1, 0, -1);
  t.net->insert_edge(2, 0, -1);
  LDTable table(*t.net, *t.state, 0);
  BNState<int> aux(*t.net);
  table.cache_from_hnode(logic.root(), 0.1f, aux);
  // 0.1 is shared by the two other values of the three: 0.05 each.
  const float c = logf(0.9f), i = logf(0.05f);  // -0.1053605, -2.9957323
  // Blocks of three cells: variable 1 has factor 3 and variable 2 has factor 6.
  EXPECT_THAT(table.m_val_table, Pointwise(FloatEq(), std::vector<float>{
                                                          c, i, i,  // parents 0 0: sum 0
                                                          i, c, i,  // 1 0: sum 1
                                                          i, c, i,  // 0 1
                                                          i, i, c,  // 1 1: sum 2
                                                      }));
  // The walk leaves aux at its last assignment, both parents at 1; the own variable is untouched.
  EXPECT_THAT(aux.m_values, ElementsAre(0, 1, 1));
  table.cache_from_hnode(logic.root(), 0.0005f, aux);
  // Below 0.001 the consistent cell is exactly -prior.
  EXPECT_EQ(table.m_val_table[0], -0.0005f);
}

TEST(LDTableTest, ConsistencyTables) {
  TableNet t({2, 2, 3});
  CerrCapture quiet;
  LDTable one(*t.net, *t.state, 0);
  t.net->insert_edge(0, 1, -1);
  LDTable flag(*t.net, *t.state, 1);
  one.m_val_table = {-0.5f, -2.0f};
  // The flag has one parent, the variable of one, so the new table has 2 * 2 cells.
  flag.init_to_consistency_table(one);
  EXPECT_THAT(flag.m_val_table,
              Pointwise(FloatEq(), {-0.9327521f, -0.5f, log_one_minus_exp(-2.0f), -2.0f}));
  EXPECT_EQ(flag.m_num_inp, 1);
  EXPECT_EQ(flag.m_inputs_id_factor[0], 2);
}

TEST(LDTableDeathTest, ConsistencyNeedsTheOutputAsFirstParent) {
  TableNet t({2, 3, 2});
  SumLogic logic(*t.net, {2});
  LDTable *flag, *lone;
  {
    CerrCapture quiet;
    // Variable 2 becomes the first parent, so out_rvid 1 is not first and the call is fatal.
    t.net->insert_edge(2, 0, -1);
    t.net->insert_edge(1, 0, -1);
    flag = new LDTable(*t.net, *t.state, 0);
    // A table with no parents fails the same check.
    lone = new LDTable(*t.net, *t.state, 2);
  }
  BNState<int> aux(*t.net);
  EXPECT_DEATH(flag->cache_consist_from_hnode(logic.root(), 1, 0.1f, aux),
               "ldtable\\([0-9]+\\): First paretn max equal out rvid when init consist from "
               "hnode, m_rvid was 0");
  EXPECT_DEATH(lone->cache_consist_from_hnode(logic.root(), 1, 0.1f, aux),
               "First paretn max equal out rvid when init consist from hnode, m_rvid was 2");
  delete flag;
  delete lone;
}

TEST(LDTableDispatchTest, IndexFollowsEveryChange) {
  TableNet t({2, 3});
  CerrCapture trace;
  t.net->insert_edge(1, 0, -1);
  LDTableDispatch table(*t.net, *t.state, 0);
  // The base constructor lays the table out, then the dispatch reinit lays it out again.
  EXPECT_EQ(trace.text(), "ini ld table at 0 size 6\ncall reinit for rvid 0\nini ld table at 0 size 6\n");
  EXPECT_EQ(table.m_cur_ndx, 0);
  t.state->set_rv_state(1, 2);
  // Parent 1 at 2 with factor 2 moves the index from 0 to 4.
  EXPECT_EQ(table.m_cur_ndx, 4);
  t.state->set_rv_state(0, 1);
  EXPECT_EQ(table.m_cur_ndx, 5);
  t.state->set_rv_state(0, 1);
  // Setting the same value again leaves the index where it is.
  EXPECT_EQ(table.m_cur_ndx, 5);
  t.state->set_rv_state(0, 0);
  EXPECT_EQ(table.m_cur_ndx, 4);
  table.m_val_table[4] = -3.0f;
  EXPECT_EQ(table.logp(), -3.0f);
  // A second reinit keeps one subscription per input.
  table.reinit();
  t.state->set_rv_state(1, 1);
  // After reinit the index is recomputed as 4; a single subscription moves it by -2 to 2, whereas
  // a doubled one would reach 0.
  EXPECT_EQ(table.m_cur_ndx, 2);
  table.clear();
  EXPECT_TRUE(table.m_val_table.empty());
  EXPECT_EQ(table.m_cur_ndx, 0);
}

TEST(LDTableDispatchTest, IndexStartsAtTheStateAndSubscriptionsEndWithTheSet) {
  TableNet t({2, 3});
  CerrCapture quiet;
  t.net->insert_edge(1, 0, -1);
  // The state is non-zero before construction, so the index must start at 1 + 2 * 2 = 5.
  t.state->set_rv_state(0, 1);
  t.state->set_rv_state(1, 2);
  {
    LocalDistSet<int> set;
    auto* table = new LDTableDispatch(*t.net, *t.state, 0);
    set.add_ld(table);
    EXPECT_EQ(table->m_cur_ndx, 5);
    // The parent subscribes under key 1 and the own variable under key 0, each in slot 0.
    EXPECT_THAT(table->m_subs_ids, ElementsAre(std::pair(1, 0), std::pair(0, 0)));
  }
  // Once the set is gone every response slot is off, so the table's subscriptions have been
  // removed.
  for (const auto& slots : t.state->get_dispatch().responses)
    for (const auto& slot : slots) EXPECT_FALSE(slot.second);
  // A change with no subscriber left must not call into the destroyed table.
  t.state->set_rv_state(1, 0);  // nobody left to call
}

TEST(LDTableDispatchDeathTest, IndexOutsideTheTableIsFatal) {
  TableNet t({2, 3});
  LDTableDispatch* table;
  {
    CerrCapture quiet;
    t.net->insert_edge(1, 0, -1);
    table = new LDTableDispatch(*t.net, *t.state, 0);
  }
  // Parent value 3 moves the index to 6, which is outside the six cells.
  t.state->set_rv_state(1, 3);
  EXPECT_DEATH(table->logp(), "Cell 6 lies outside the table of 6 cells of rvid 0");
  t.state->set_rv_state(1, 0);
  // The own value moving from 0 to -1 takes the index to -1.
  t.state->set_rv_state(0, -1);
  EXPECT_DEATH(table->logp(), "Cell -1 lies outside");
  delete table;
}

TEST(LDTableDispatchTest, RandomWalkFromANonZeroStateMatchesARecount) {
  TableNet t({2, 3, 4, 2});
  CerrCapture quiet;
  t.net->insert_edge(1, 0, -1);
  t.net->insert_edge(2, 0, -1);
  t.net->insert_edge(3, 0, -1);
  // Variable 3 gets parents 0 and 2, so the two tables share inputs and each also depends on the
  // other.
  t.net->insert_edge(0, 3, -1);  // a cycle does not matter to the tables
  t.net->insert_edge(2, 3, -1);
  // The state is set directly before the tables exist, so each constructor starts its index from
  // these values.
  t.state->m_values = {1, 2, 3, 1};
  LocalDistSet<int> set;
  std::vector<LDTableDispatch*> tables;
  for (int v : {0, 3}) {
    tables.push_back(new LDTableDispatch(*t.net, *t.state, v));
    set.add_ld(tables.back());
    // Cell c holds -c, so equal log probabilities mean equal indices.
    for (size_t c = 0; c < tables.back()->m_val_table.size(); ++c)
      tables.back()->m_val_table[c] = -static_cast<float>(c);
  }
  std::mt19937 rng(7);
  for (int step = 0; step < 500; ++step) {
    const int v = static_cast<int>(rng() % 4);
    t.state->set_rv_state(v, static_cast<int>(rng() % t.net->get_rvar_card(v)));
    // The incremental index must agree with a fresh count from the state after every random
    // change.
    for (LDTableDispatch* table : tables) ASSERT_EQ(table->logp(), table->LDTable::logp()) << step;
  }
}

}  // namespace
