// Value spaces: the three-state, K-state, range-binned and probabilistic kinds.
//
// The binned kinds turn a value into a bin index with one subtraction and one multiplication in
// double precision, then clamp the index into the table: below bin 0 counts as bin 0, past the
// last bin as the last bin, so every real value (and not-a-number, which lands in bin 0) has a
// state.
#include "model/valspace.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "stdalg/alg/scalar_func.h"

// ---- ValSpace3

ValSpace3::ValSpace3(options&, const std::string&) { max_state_id = 3; }

int ValSpace3::get_state_of_val(float v) const {
  if (v > 1.0f) return 1;
  if (v < -1.0f) return 2;
  return 0;
}

float ValSpace3::get_val_state_prob(int state, float v) const {
  return state == get_state_of_val(v) ? 1.0f : 0.0f;
}

// ---- ValSpaceK

ValSpaceK::ValSpaceK(options&, const std::string&, int k) : m_k(k) { max_state_id = k + 1; }

int ValSpaceK::get_state_of_val(float v) const {
  if (v > static_cast<float>(m_k)) return m_k;
  if (v >= 0.0f) return static_cast<int>(v);
  return 0;  // below 0, or not a number
}

float ValSpaceK::get_val_state_prob(int, float v) const {
  if (v > static_cast<float>(m_k)) return static_cast<float>(m_k);
  if (v < 0.0f) return 0.0f;
  return v;
}

// ---- ValSpaceDiscrete

namespace {
constexpr size_t kMaxBins = 100000000;
}

ValSpaceDiscrete::ValSpaceDiscrete(options& opts, const std::string& scope) {
  const std::vector<float>* ranges = opts.get_floats(scope, "Ranges", true);
  float w = opts.get_float(scope, "BinSize", true);
  // The table is built by stepping a bin start from the first border: it needs that border and a
  // step that moves the start forward.
  if (!ranges || ranges->empty()) FATAL("ValSpaceDiscrete " << scope << ": Ranges holds no border");
  if (!(w > 0.0f) || !std::isfinite(w))
    FATAL("ValSpaceDiscrete " << scope << ": BinSize must be greater than 0, got " << w);
  const std::vector<float>& r = *ranges;
  const int n = static_cast<int>(r.size());
  m_factor = 1.0f / w;
  max_state_id = n + 1;
  m_base = r[0];

  // Border i gives its state to every bin that starts below it and that no earlier border took.
  m_bin_state.assign(1, 0);
  float c = r[0] + w;
  for (int i = 1; i < n; ++i) {
    while (r[i] > c) {
      m_bin_state.push_back(i);
      // A step lost in the rounding of c, or a table beyond any sensible size, would never end.
      float next = c + w;
      if (!(next > c) || m_bin_state.size() > kMaxBins)
        FATAL("ValSpaceDiscrete " << scope << ": BinSize " << w << " too small for border "
                                  << r[i]);
      c = next;
    }
  }
  m_bin_state.push_back(n);
  std::cerr << "max range size " << m_bin_state.size() << " base " << m_base << " factor "
            << m_factor << " max_state_id " << max_state_id << std::endl;
}

int ValSpaceDiscrete::bin_of(float v) const {
  double t = (static_cast<double>(v) - m_base) * m_factor;
  const int last = static_cast<int>(m_bin_state.size()) - 1;
  if (!(t >= 0.0)) return 0;  // truncation toward zero sends (-1, 0) to 0 as well
  if (t >= last) return last;
  return static_cast<int>(t);
}

int ValSpaceDiscrete::get_state_of_val(float v) const { return m_bin_state[bin_of(v)]; }

float ValSpaceDiscrete::get_val_state_prob(int state, float v) const {
  return m_bin_state[bin_of(v)] == state ? 1.0f : 0.0f;
}

// ---- ValSpaceProb

ValSpaceProb::ValSpaceProb(options& opts, const std::string& scope, bool skip_options) {
  if (skip_options) return;
  const std::vector<std::string>* scopes = opts.get_strs(scope, "FuncScopes", true);
  std::cerr << "into func construction" << std::endl;
  std::vector<scalar_func*> funcs;
  const int nstates = scopes ? static_cast<int>(scopes->size()) : 0;
  for (int i = 0; i < nstates; ++i) {
    std::cerr << "state = " << i << std::endl;
    const std::string& fscope = (*scopes)[i];
    const std::vector<float>* pts = opts.get_floats(fscope, "Points", true);
    const size_t npts = pts ? pts->size() : 0;
    scalar_func* f = nullptr;
    if (npts == 4) {
      f = new sf_plinear<2>();
    } else if (npts == 6) {
      f = new sf_plinear<3>();
    } else if (npts == 8) {
      f = new sf_plinear<4>();
    } else {
      FATAL_AT("ValSpaceProb", 32, "No support for more then 4 point in discretization functions");
    }
    f->init_from_options(opts, fscope);
    funcs.push_back(f);
  }
  int logit = opts.get_int(scope, "Logit", true);
  float bin_size = opts.get_float(scope, "BinSize", true);
  float range_max = opts.get_float(scope, "RangeMax", true);
  float zero_state = opts.get_float(scope, "ZeroState", true);
  float range_base = opts.get_float(scope, "RangeBase", true);
  init(funcs, range_base, zero_state, range_max, bin_size, logit);
  for (scalar_func* f : funcs) delete f;
}

void ValSpaceProb::init(std::vector<scalar_func*>& funcs, float range_base, float zero_state,
                        float range_max, float bin_size, int logit) {
  // The probe lines below weigh state 2, and every value needs a bin: check the limits first.
  if (funcs.size() < 3)
    FATAL("ValSpaceProb needs at least 3 state functions, got " << funcs.size());
  if (!(bin_size > 0.0f) || !std::isfinite(bin_size))
    FATAL("ValSpaceProb bin size must be greater than 0, got " << bin_size);
  if (!(range_max >= range_base))
    FATAL("ValSpaceProb range max " << range_max << " below range base " << range_base);
  if (!(zero_state > -2147483648.0f && zero_state < 2147483648.0f))
    FATAL("ValSpaceProb zero state " << zero_state << " is not a state");
  // The bin count comes from the float quotient (so a bin size of 0.1 over [0, 1] gives 11 bins,
  // the last at 1.0); only when that overflows is the width taken in double, so that a range of
  // the whole float line still has a bin count.
  const float fspan = (range_max - range_base) / bin_size;
  const double span = std::isfinite(fspan)
                          ? static_cast<double>(fspan)
                          : (static_cast<double>(range_max) - range_base) / bin_size;
  if (!(span < 1e8)) FATAL("ValSpaceProb range of " << span << " bins is too large");
  const int nbins = static_cast<int>(span) + 1;
  const int nstates = static_cast<int>(funcs.size());

  m_num_states = nstates;
  max_state_id = nstates;
  m_inv_bin_size = 1.0f / bin_size;
  m_range_base = range_base;
  m_zero_state = static_cast<int>(zero_state);
  if (logit) std::cerr << "VSProb max range " << nbins << "\n";

  m_table.resize(nbins, nstates, 0.0f);
  m_table.fill(0.0f);
  m_bin_state.resize(nbins, 0);
  std::vector<float> best(nbins, 0.0f);
  for (int s = 0; s < nstates; ++s) {
    if (logit) std::cerr << "VSProb state " << s << "\n";
    float x = range_base;
    for (int b = 0; b < nbins; ++b) {
      float val = funcs[s]->eval(x);
      m_table[b][s] = val;
      if (logit) std::cerr << "VSProb cur_range " << b << " val " << x << " = " << val << "\n";
      // Strictly greater: ties keep the earlier state, and a bin with no positive weight keeps
      // whatever state it had.
      if (val > best[b]) {
        m_bin_state[b] = s;
        best[b] = val;
      }
      x += bin_size;
    }
  }
  if (logit) {
    std::cerr << "VSProb finally :\n";
    print_csv_matrix(m_table, std::cerr, ' ');
    for (int b = 0; b < nbins; ++b) std::cerr << b << " " << m_bin_state[b] << "\n";
  }

  // Fixed probe of the finished tables, always written.
  struct Probe {
    const char* text;
    bool prob;
    float v;
  };
  static const Probe probes[] = {
      {"State of val -1.5 ", false, -1.5f},     {"State of val 1.5 ", false, 1.5f},
      {"State of val -1.3 ", false, -1.3f},     {"State of val 1.3 ", false, 1.3f},
      {"Pr State of val -1.3 ", true, -1.3f},   {"Pr State of val 1.3 ", true, 1.3f},
      {"Pr State of val -0.9 ", true, -0.9f},   {"Pr State of val 0.9 ", true, 0.9f},
      {"Pr State of val -0.81 ", true, -0.81f}, {"Pr State of val 0.81 ", true, 0.81f},
      {"Pr State of val -0.75 ", true, -0.75f}, {"Pr State of val 0.75 ", true, 0.75f},
      {"State of val -0.9 ", false, -0.9f},     {"State of val 0.9 ", false, 0.9f},
      {"State of val -1.2 ", false, -1.2f},     {"State of val 1.2 ", false, 1.2f},
      {"State of val -0.8 ", false, -0.8f},     {"State of val 0.8 ", false, 0.8f},
      {"State of val -0.79 ", false, -0.79f},   {"State of val 0.79 ", false, 0.79f},
      {"State of val -0.81 ", false, -0.81f},   {"State of val 0.81 ", false, 0.81f},
      {"State of val -0.7 ", false, -0.7f},     {"State of val 0.7 ", false, 0.7f},
  };
  for (const Probe& p : probes) {
    if (p.prob)
      std::cerr << p.text << get_val_state_prob(2, p.v) << "\n";
    else
      std::cerr << p.text << get_state_of_val(p.v) << "\n";
  }
  std::cerr.flush();
}

int ValSpaceProb::clamp_bin(double index) const {
  const int last = static_cast<int>(m_bin_state.size()) - 1;
  if (last < 0) FATAL("ValSpaceProb used before its tables were built");
  if (!(index >= 0.0)) return 0;
  if (index >= last) return last;
  return static_cast<int>(index);
}

// t = (v - base) / width. Below zero the index truncates toward bin 0; from zero on it rounds
// outward to the next bin edge.
int ValSpaceProb::get_state_of_val(float v) const {
  double t = (static_cast<double>(v) - m_range_base) * m_inv_bin_size;
  return m_bin_state[clamp_bin(v < 0.0f ? std::trunc(t) : std::ceil(t))];
}

// Same bin as get_state_of_val except where t is whole and v >= 0: then one bin further.
float ValSpaceProb::get_val_state_prob(int state, float v) const {
  double t = (static_cast<double>(v) - m_range_base) * m_inv_bin_size;
  return m_table.get_elem(clamp_bin(v < 0.0f ? std::trunc(t) : std::trunc(t + 1.0)), state);
}
