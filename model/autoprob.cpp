// Automatic probabilistic discretisation.
//
// The histogram covers [-Offset, +Offset] in MaxDiscBins bins (two spare counters catch values on
// the upper edge). When some value lies outside, the histogram is rebuilt over the symmetric range
// [-offset, +offset] with offset = max(-min, max) and bin width (max - min) / MaxDiscBins, with as
// many counters as that range needs, so that no measured value is dropped. With cum(i) the
// fraction of the measured values in counters 0..i, a lower cut point is the start of the first
// bin where cum exceeds its tail fraction f, an upper one the start of the bin before the first
// where cum exceeds 1 - f.
#include "model/autoprob.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "base/error.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "stdalg/alg/scalar_func.h"

namespace {
// The base tabulates one bin per bin width; a finer request would only exhaust memory.
constexpr int kMaxDiscBins = 10000000;
}  // namespace

ValSpaceAutoProb::ValSpaceAutoProb(options& opts, const std::string& scope, bool skip_options)
    : ValSpaceProb(opts, scope, skip_options), m_opt(opts), m_scope(scope) {}

void ValSpaceAutoProb::reinit_auto(StateDataSetReal& data) {
  const bool verbose = m_opt.get_int(m_scope, "Logit", true) != 0;
  const float sure = m_opt.get_float(m_scope, "SureFactor", true);
  const float soso = m_opt.get_float(m_scope, "SoSoFactor", true);
  float offset = m_opt.get_float(m_scope, "Offset", true);
  const int max_bins = m_opt.get_int(m_scope, "MaxDiscBins", true);
  if (!(offset > 0.0f) || !std::isfinite(offset))
    FATAL("ValSpaceAutoProb " << m_scope << ": Offset must be greater than 0, got " << offset);
  if (max_bins < 1 || max_bins > kMaxDiscBins)
    FATAL("ValSpaceAutoProb " << m_scope << ": MaxDiscBins must lie in 1.." << kMaxDiscBins
                              << ", got " << max_bins);

  const int nv = data.num_vars();
  const int ne = data.m_E;
  float w = (offset + offset) / max_bins;
  std::vector<int> hist(max_bins + 2, 0);
  float min_v = -offset, max_v = offset;
  long n = 0;  // measured cells
  // Index of the bin holding x, or -1 outside the histogram.
  auto bin_of = [&](float x) {
    const float t = (x + offset) / w;
    if (!(t >= 0.0f) || t >= static_cast<float>(hist.size())) return -1;
    return static_cast<int>(t);
  };

  for (int e = 0; e < ne; ++e) {
    for (int v = 0; v < nv; ++v) {
      const float x = data.get_var_s_state(e, v);
      if (!is_present_val(x)) continue;
      ++n;
      if (x < min_v) {
        min_v = x;
      } else if (x > max_v) {
        max_v = x;
      } else if (x <= offset && x >= -offset) {
        const int i = bin_of(x);
        if (i >= 0) ++hist[i];
      }
    }
  }
  if (verbose) {
    std::cerr << "AutoDisc offset = " << static_cast<double>(offset) << std::endl;
    std::cerr << "AutoDisc min_v = " << static_cast<double>(min_v) << std::endl;
    std::cerr << "AutoDisc max_v = " << static_cast<double>(max_v) << std::endl;
  }

  if (min_v < -offset || max_v > offset) {
    offset = std::max(-min_v, max_v);
    float width = (max_v - min_v) / max_bins;
    // Values near the float limits: only the span itself overflows float.
    if (!std::isfinite(width))
      width = static_cast<float>((static_cast<double>(max_v) - min_v) / max_bins);
    if (!std::isfinite(width) || !(width > 0.0f))
      FATAL("ValSpaceAutoProb " << m_scope << ": values from " << min_v << " to " << max_v
                                << " span no usable range");
    w = width;
    if (verbose) {
      std::cerr << "AutoDisc recount" << std::endl;
      std::cerr << "AutoDisc binsize " << static_cast<double>(w) << std::endl;
      std::cerr << "AutoDisc offset " << static_cast<double>(offset) << std::endl;
    }
    // Counters over the whole range [-offset, +offset] that the base tabulates, two spare.
    const double span = (2.0 * offset) / w;
    const size_t counters = std::max<size_t>(max_bins + 2, static_cast<size_t>(span) + 2);
    hist.assign(counters, 0);
    for (int e = 0; e < ne; ++e) {
      for (int v = 0; v < nv; ++v) {
        const float x = data.get_var_s_state(e, v);
        if (!is_present_val(x)) continue;
        const int i = bin_of(x);
        if (i >= 0) ++hist[i];
      }
    }
  }
  std::cerr << "sure factor " << static_cast<double>(sure) << " soso factor "
            << static_cast<double>(soso) << std::endl;

  float minus_sure = -1.0f, minus_soso = -1.0f, plus_soso = -1.0f, plus_sure = -1.0f;
  bool got_ms = false, got_mo = false, got_po = false, got_ps = false;
  {
    // Without a measured cell every fraction is undefined: no cut point is found.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double cum = 0;
    for (int i = 0; i < static_cast<int>(hist.size()); ++i) {
      cum += n > 0 ? static_cast<double>(hist[i]) / static_cast<double>(n) : nan;
      if (verbose) std::cerr << "at i " << i << " sum = " << cum << std::endl;
      const float here = w * static_cast<float>(i) - offset;
      const float before = w * static_cast<float>(i - 1) - offset;
      if (!got_ms && cum > static_cast<double>(sure)) {
        minus_sure = here;
        got_ms = true;
      }
      if (!got_ps && cum > 1.0 - static_cast<double>(sure)) {
        plus_sure = before;
        got_ps = true;
      }
      if (!got_mo && cum > static_cast<double>(soso)) {
        minus_soso = here;
        got_mo = true;
      }
      if (!got_po && cum > 1.0 - static_cast<double>(soso)) {
        plus_soso = before;
        got_po = true;
      }
    }
  }
  if (verbose) {
    std::cerr << "AutoDisc minus_sure = " << static_cast<double>(minus_sure) << std::endl;
    std::cerr << "AutoDisc minus_soso = " << static_cast<double>(minus_soso) << std::endl;
    std::cerr << "AutoDisc plus_soso = " << static_cast<double>(plus_soso) << std::endl;
    std::cerr << "AutoDisc plus_sure = " << static_cast<double>(plus_sure) << std::endl;
  }

  // Low falls from 1 to 0 between the sure and so-so lower points, middle peaks at 0 between the
  // so-so points, high rises from 0 to 1 between the upper so-so and sure points.
  auto low = std::make_unique<sf_plinear<2>>();
  low->init({minus_sure, minus_soso}, {1.0f, 0.0f});
  auto mid = std::make_unique<sf_plinear<3>>();
  mid->init({minus_soso, 0.0f, plus_soso}, {0.0f, 1.0f, 0.0f});
  auto high = std::make_unique<sf_plinear<2>>();
  high->init({plus_soso, plus_sure}, {0.0f, 1.0f});
  std::vector<scalar_func*> funcs = {low.get(), mid.get(), high.get()};
  init(funcs, -offset, 1.0f, offset, w, verbose ? 1 : 0);
}
