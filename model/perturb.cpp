// Perturbations: initial states, their printed form and the random knock-out generator.
#include "model/perturb.h"

#include <climits>
#include <cstdint>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/netmodel.h"
#include "model/netstate.h"
#include "stdalg/alg/random.h"

void ModelPerturb::gen_init_state(NetworkState& st) const {
  for (float& v : st.values) v = 0.0f;
  for (const auto& [var, state] : var_states) {
    if (var < 0 || var >= (int)st.values.size())
      FATAL("Perturbed variable " << var << " is outside the state of " << st.values.size()
                                  << " variables");
    st.values[var] = (float)state;
  }
}

void ModelPerturb::print(std::ostream& os) const {
  for (const auto& [var, state] : var_states) os << "(" << var << "," << state << ")";
}

PerturbSetGenBase::PerturbSetGenBase(NetworkModel& model, options&, const std::string&)
    : model(model) {}

namespace {

const std::vector<float>& ko_factors_of(options& opts, const std::string& scope) {
  const std::vector<float>* f = opts.get_floats(scope, "KoFactors", true);
  if (f->empty()) FATAL("KoFactors of " << scope << " needs at least one entry");
  for (std::size_t k = 0; k < f->size(); ++k)
    if (!((*f)[k] >= 0.0f)) FATAL("Ko factor at level " << k << " is negative: " << (*f)[k]);
  return *f;
}

// base^digits in 64 bits, saturated at INT64_MAX.
int64_t power_sat(int64_t base, int digits) {
  int64_t r = 1;
  for (int i = 0; i < digits; ++i) {
    if (base != 0 && r > INT64_MAX / base) return INT64_MAX;
    r *= base;
  }
  return r;
}

// Number of codes of `digits` digits in base b whose digits are all different.
int64_t distinct_codes(int64_t b, int digits) {
  int64_t r = 1;
  for (int i = 0; i < digits; ++i) {
    const int64_t f = b - i;
    if (f <= 0) return 0;
    if (r > INT64_MAX / f) return INT64_MAX;
    r *= f;
  }
  return r;
}

}  // namespace

PerturbSetGenRnd::PerturbSetGenRnd(NetworkModel& model, options& opts, const std::string& scope)
    : PerturbSetGenBase(model, opts, scope),
      ko_factors(ko_factors_of(opts, scope)),
      all_comb_from_one_ko(opts.get_int(scope, "AllCombFromOneKO", true) != 0) {}

void PerturbSetGenRnd::generate(std::vector<ModelPerturb>& out) {
  const int n = model.num_vars();
  ModelPerturb ko;
  ko.ko_state = 1;
  ko.aux_state = 2;

  // Single knock-outs: distinct variables from an urn of all n.
  const int64_t c1 = (int64_t)((long double)n * ko_factors[0]);
  if (c1 > n)
    FATAL("Ko factor at level 0 too high, num comb = " << n << " num to gen " << c1);
  std::vector<int> singles;
  UniformUrn urn(n);
  for (int64_t i = 0; i < c1; ++i) {
    const int v = urn.sample();
    singles.push_back(v);
    ModelPerturb p = ko;
    p.var_states[v] = 1;
    out.push_back(p);
  }

  // Level k: codes of k + 1 digits in base b, least significant digit first; each digit names a
  // variable (or a single knock-out), and codes that repeat a variable are drawn again.
  const int64_t b = all_comb_from_one_ko ? c1 : n;
  for (int k = 1; k < (int)ko_factors.size(); ++k) {
    const int64_t want = (int64_t)((long double)n * ko_factors[k]);
    const int64_t total = power_sat(b, k + 1);
    if (total <= want)
      FATAL("Ko factor at level " << k << " too high, num comb = " << total << " num to gen "
                                  << want);
    if (total > INT_MAX)
      FATAL("Ko factor at level " << k << ": " << total
                                  << " combinations are too many to draw from (at most "
                                  << INT_MAX << ")");
    // Rejected codes use up the urn too: only codes without a repeated variable can be kept.
    const int64_t usable = distinct_codes(b, k + 1);
    if (usable < want)
      FATAL("Ko factor at level " << k << " too high, num comb without repeats = " << usable
                                  << " num to gen " << want);
    UniformUrn codes((int)total);
    int64_t made = 0;
    while (made < want) {
      int code = codes.sample();
      if (code < 0) FATAL("Ko combinations of level " << k << " ran out after " << made);
      std::cerr << "got " << code << " from urn" << "\n";
      ModelPerturb p = ko;
      bool repeated = false;
      for (int t = 0; t <= k; ++t) {
        const int digit = (int)(code % b);
        code = (int)(code / b);
        std::cerr << "id at " << t << " " << digit << "\n";
        const int var = all_comb_from_one_ko ? singles[digit] : digit;
        if (!p.var_states.emplace(var, 1).second) repeated = true;
      }
      if (repeated) continue;
      out.push_back(p);
      ++made;
    }
  }
}
