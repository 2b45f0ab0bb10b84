// Tests of the assignment scores: the five scores made by name on shared data sets, in iterator
// and table form, against values computed independently (mutual information, chi-square and
// binomial tails from SciPy; BDe from its closed form in lgamma), the degenerate cases, the
// spreading of errors in "PConsist" when no cell can take them, and the fatal cases.
#include <cmath>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "base/options_testing.h"
#include "stdalg/alg/assignscore.h"
#include "stdalg/alg/numfunc.h"

namespace {

// An assignment over samples laid out from a count table: row r holds counts[r][k] samples of
// base value k whose further variables (two values each) take combos[r].
struct Data {
  Data(const std::vector<std::vector<int> >& combos, const std::vector<std::vector<int> >& counts)
      : counts(counts) {
    const int nfurther = (int)combos[0].size();
    for (const auto& row : counts)
      for (int c : row) E += c;
    testing::internal::CaptureStderr();
    space = std::make_unique<MultiDimIdSpace>(2, 3);
    testing::internal::GetCapturedStderr();
    vecs.resize(nfurther + 1);
    vecs[0].assign(3, ds_bitvec(E));
    for (int v = 1; v <= nfurther; ++v) vecs[v].assign(2, ds_bitvec(E));
    int s = 0;
    for (size_t r = 0; r < counts.size(); ++r)
      for (int k = 0; k < 3; ++k)
        for (int i = 0; i < counts[r][k]; ++i, ++s) {
          vecs[0][k].set_ind(s);
          for (int v = 1; v <= nfurther; ++v) vecs[v][combos[r][v - 1]].set_ind(s);
        }
    assign = std::make_unique<DsetAssign>(space.get(), 3, 3, E, false);
    for (int v = 0; v <= nfurther; ++v) {
      std::vector<const ds_bitvec*> p;
      for (auto& b : vecs[v]) p.push_back(&b);
      if (v == 0)
        assign->insert_base_var(v, p);
      else
        assign->insert_var(v, p);
    }
  }
  float eval(DsetAssignEvalBase& score) {
    DsetAssignIter it;
    it.restart(assign.get());
    return score.eval(it);
  }
  // Log marginal likelihood under a uniform Dirichlet prior: alpha per parent combination
  // (ess / q), alpha / r per cell.
  double bde_closed_form(double ess, int q, int r) const {
    const double alpha = ess / q, beta = alpha / r;
    double sum = 0;
    for (const auto& row : counts) {
      double n = 0;
      for (int c : row) {
        sum += std::lgamma(beta + c) - std::lgamma(beta);
        n += c;
      }
      sum += std::lgamma(alpha) - std::lgamma(alpha + n);
    }
    return sum;
  }

  int E = 0;
  std::vector<std::vector<int> > counts;
  std::unique_ptr<MultiDimIdSpace> space;
  std::vector<std::vector<ds_bitvec> > vecs;
  std::unique_ptr<DsetAssign> assign;
};

options make_options(const std::string& text) {
  testing::internal::CaptureStderr();
  options o = options_from_text(text);
  testing::internal::GetCapturedStderr();
  return o;
}

const char* kOptions =
    "[Big]\nLogit = 0\nEquivSampleSize = 18\nMaxCard = 3\nMaxKToCalc = 5\n"
    "[Doc]\nLogit = 0\nEquivSampleSize = 9\nMaxCard = 3\nMaxKToCalc = 5\n"
    "[Two]\nLogit = 0\nEquivSampleSize = 4\nMaxCard = 2\n"
    "[Loud]\nLogit = 1\n";

std::unique_ptr<DsetAssignEvalBase> make(const char* name, options& o, const std::string& scope) {
  return std::unique_ptr<DsetAssignEvalBase>(dset_assign_eval_gen().make(name, o, scope));
}

// Twenty samples over two binary further variables:
//   (x, y) = (0,0): 5 1 0   (0,1): 0 4 1   (1,0): 1 1 2   (1,1): 0 0 5
// PConsist: 4 errors charged to cells 0, 1, 3, 2 in turn (quotients 5,4,3,4 -> ...), k = 2 each.
Data big() {
  return Data({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {{5, 1, 0}, {0, 4, 1}, {1, 1, 2}, {0, 0, 5}});
}
// Two perfectly separated combinations: (3, 0, 0) and (0, 3, 0).
Data doc() { return Data({{0}, {1}}, {{3, 0, 0}, {0, 3, 0}}); }

TEST(AssignScores, FiveScoresOnSharedDataSets) {
  options o = make_options(kOptions);
  Data b = big(), d = doc();
  const double ln2 = std::numbers::ln2;
  struct Case {
    const char* name;
    Data* data;
    const char* scope;
    double expect;  // independent value
    bool table;     // the table form must agree
  } cases[] = {
      // SciPy: entropy(rows) + entropy(cols) - entropy(joint)
      {"MInfo", &b, "Big", 0.620686853, true},
      // SciPy: chi2.cdf(2 * 20 * MI, 6)
      {"PMInfo", &b, "Big", 0.999632499, true},
      {"Consist", &b, "Big", 16, true},
      // SciPy: -sum binom.logsf(t - k, t, 0.3) over the four cells, k = 2
      {"PConsist", &b, "Big", 13.9580832, false},
      {"BDe", &b, "Big", b.bde_closed_form(18, 9, 3), true},
      {"MInfo", &d, "Doc", ln2, true},
      {"PMInfo", &d, "Doc", 1 - std::pow(2.0, -6), true},
      {"Consist", &d, "Doc", 6, true},
      {"PConsist", &d, "Doc", 6 * ln2, false},
      {"BDe", &d, "Doc", 2 * std::log(0.1), true},
  };
  for (const Case& c : cases) {
    auto score = make(c.name, o, c.scope);
    const double tol = 2e-5 * std::max(1.0, std::fabs(c.expect));
    EXPECT_NEAR(c.data->eval(*score), c.expect, tol) << c.name << " on " << c.scope;
    if (c.table) {
      EXPECT_NEAR(score->eval(c.data->counts, 2 - (c.data == &d)), c.expect, tol)
          << c.name << " table form on " << c.scope;
    }
  }
  EXPECT_NEAR(b.bde_closed_form(18, 9, 3), -17.7503471, 1e-6);  // SciPy gammaln, same formula
}

TEST(AssignScores, SingleCombinationCarriesNoInformation) {
  options o = make_options(kOptions);
  Data one({{0}}, {{2, 3, 1}});
  EXPECT_NEAR(one.eval(*make("MInfo", o, "Doc")), 0.0, 1e-6);
  EXPECT_EQ(one.eval(*make("PMInfo", o, "Doc")), 0.0f);
  auto pm = make("PMInfo", o, "Doc");
  EXPECT_EQ(pm->eval({{0, 4, 0}, {0, 0, 0}}, 0), 1.0f);  // one live row, one base value
  EXPECT_EQ(pm->eval({{1, 4, 0}, {0, 0, 0}}, 0), 0.0f);  // one live row, mixed values
  EXPECT_EQ(make("MInfo", o, "Doc")->eval({{0, 0, 0}}, 0), 0.0f);  // no samples at all
}

// "MInfo" and "PMInfo" add every entropy term to one running single-precision score in a fixed
// order: base entropy, then per visited cell -p ln p of the cell and +p ln p of each base value.
// On these counts summing a cell's terms apart first changes the last bits.
TEST(AssignScores, MInfoAccumulatesTermsInOrder) {
  options o = make_options(kOptions);
  // Rows in visiting order: combination (x, y) ids grow with x fastest.
  Data d({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{2, 1, 5}, {4, 0, 0}, {4, 4, 5}, {2, 3, 3}});
  const float E = (float)d.E;
  auto plogp = [](float p) { return p * std::log(p); };
  float ref = 0.0f;
  for (int k = 0; k < 3; ++k) {
    int s = 0;
    for (const auto& row : d.counts) s += row[k];
    if (s != 0) ref -= plogp((float)s / E);
  }
  for (const auto& row : d.counts) {
    ref -= plogp((float)(row[0] + row[1] + row[2]) / E);
    for (int c : row)
      if (c != 0) ref += plogp((float)c / E);
  }
  EXPECT_EQ(d.eval(*make("MInfo", o, "Big")), ref);
  EXPECT_EQ(d.eval(*make("PMInfo", o, "Big")), chip(2.0f * E * ref, 6.0f));
}

TEST(AssignScores, PConsistStopsWhenNoCellTakesTheRemainingErrors) {
  options o = make_options(kOptions);
  // Cells (1,1,1) and (1,1,0): 3 errors; the first cell takes one (quotient 2), then no cell
  // has a quotient above 1 and two errors stay uncharged. p0 = 2/5.
  Data d({{0}, {1}}, {{1, 1, 1}, {1, 1, 0}});
  auto pc = make("PConsist", o, "Doc");
  // SciPy: -(binom.logsf(1, 3, 0.4) + binom.logsf(1, 2, 0.4))
  EXPECT_NEAR(d.eval(*pc), 2.8767055671, 1e-5);
  auto* p = dynamic_cast<DsetAssignEvalPConsist*>(pc.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->cell_k, (std::vector<int>{2, 1}));
  EXPECT_EQ(p->max_k_to_calc, 5);
}

TEST(AssignScores, TraceLinesWhenLogit) {
  options o = make_options(kOptions);
  Data d = doc();
  auto c = make("Consist", o, "Loud");
  testing::internal::CaptureStderr();
  EXPECT_EQ(d.eval(*c), 6.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "start iter \nVars = 0 1 -1 \n3 0 0\n0 3 0\n");
}

TEST(AssignScoresDeathTest, FatalCases) {
  options o = make_options(kOptions);
  Data d = doc();
  auto two = make("BDe", o, "Two");
  EXPECT_DEATH(d.eval(*two), "Sorry, this code is optimized for cardinality == 3, can't run it "
                             "with card == 2");
  // q = 2^1, alpha = 2, beta = 1: each row lnG(2) - lnG(2 + 3) + lnG(1 + 3) = ln(1/4)
  EXPECT_NEAR(two->eval({{3, 0}, {0, 3}}, 1), 2 * std::log(0.25), 1e-5);
  EXPECT_DEATH(make("PConsist", o, "Doc")->eval(d.counts, 1), "Overload of assign eval pconsist NYI");
  EXPECT_DEATH(make("bde", o, "Doc"), "Didn't Find entry for bde");
  EXPECT_DEATH(make("MInfo", o, "Nowhere"), "Logit");
  EXPECT_DEATH(make("Consist", o, "Doc")->eval({{1, 2}, {3}}, 0), "row 1 has 1 entries, 2 needed");

  // A sample outside every base value: the visited counts no longer add up to E.
  Data gap = doc();
  gap.vecs[0][1].clr_ind(4);
  std::vector<const ds_bitvec*> p{&gap.vecs[0][0], &gap.vecs[0][1], &gap.vecs[0][2]};
  gap.assign->insert_base_var(0, p);
  EXPECT_DEATH(gap.eval(*make("MInfo", o, "Doc")), "Total sum = 5 while E is 6");
  EXPECT_DEATH(gap.eval(*make("PMInfo", o, "Doc")), "Total sum = 5 while E is 6");
}

TEST(AssignScores, FactoryNamesAndKinds) {
  options o = make_options(kOptions);
  const auto& f = dset_assign_eval_gen();
  const char* names[] = {"MInfo", "Consist", "PConsist", "BDe", "PMInfo"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.product(names[i], true), i);
  EXPECT_NE(dynamic_cast<DsetAssignEvalBDe*>(make("BDe", o, "Doc").get()), nullptr);
  EXPECT_NE(dynamic_cast<DsetAssignEvalPMInfo*>(make("PMInfo", o, "Doc").get()), nullptr);
}

// BDe settings: EquivSampleSize 1 and MaxCard 1 are the smallest taken, 0 of either is refused.
TEST(AssignScoresDeathTest, BDeSettingsAtTheirLowerBounds) {
  options o = make_options(
      "[Low]\nLogit = 0\nEquivSampleSize = 1\nMaxCard = 1\n"
      "[NoSize]\nLogit = 0\nEquivSampleSize = 0\nMaxCard = 1\n"
      "[NoCard]\nLogit = 0\nEquivSampleSize = 1\nMaxCard = 0\n");
  EXPECT_NE(make("BDe", o, "Low"), nullptr);
  EXPECT_DEATH(make("BDe", o, "NoSize"), "BDe needs EquivSampleSize > 0 and MaxCard >= 1, got 0 and 1");
  EXPECT_DEATH(make("BDe", o, "NoCard"), "BDe needs EquivSampleSize > 0 and MaxCard >= 1, got 1 and 0");
}

}  // namespace
