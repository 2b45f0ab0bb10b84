// Family and sub-family profilers: iterations of initialiser and EM, the annealed mixture search,
// classification and the class report.
#include "protein/profiler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <list>

#include "base/error.h"
#include "base/options.h"
#include "protein/multialign.h"
#include "stdalg/alg/random.h"

namespace {

// Divides Random::bits() by 4294967295.0, so any result from 0 up to that divisor lands in [0, 1],
// the range the copy and cooling factors are compared in.
float draw_uniform() { return static_cast<float>(Random::bits() / 4294967295.0); }

// The EM is built on the given model, which local_opt then trains in place; EMEpsilon is read only
// when with_eps is set, otherwise 1e-8 is used.
HMMEMBase make_em(HMM& hmm, options& opts, const std::string& scope, bool with_eps) {
  const int logit = opts.get_int(scope, "EMLogit", true);
  const float eps = with_eps ? opts.get_float(scope, "EMEpsilon", true) : 1e-8f;
  return HMMEMBase(hmm, eps, logit != 0);
}

// Read in the initialiser list, ahead of the members sized by K, so 0 or a negative count stops
// the run before any of them is built.
int read_classes(options& opts, const std::string& scope) {
  const int k = opts.get_int(scope, "TargetNumOfClasses", true);
  if (k < 1) FATAL("TargetNumOfClasses must be at least 1, not " << k);
  return k;
}

}  // namespace

// ---- family profiler ----

FamHMMProfiler::FamHMMProfiler(const ProteinSequenceSet& family, ProfileHMMInitBase* init, options& opts,
                               const std::string& scope)
    : m_family(&family),
      m_profile(24, 0),
      m_best_profile(24, 0),
      m_init(init),
      m_em(make_em(m_profile, opts, scope, false)),
      m_logit(opts.get_int(scope, "Logit", true) != 0) {
  // The initialiser keeps the pointer from get_target_profile, so it is handed over only here,
  // once m_profile exists.
  m_init->attach_profiler(this);
}

// best starts at -FLT_MAX and only a strictly greater log-likelihood replaces it, so an EM result
// of minus infinity is never kept; with no iteration the best model stays the constructed one of
// length 0.
void FamHMMProfiler::profile() {
  float best = -FLT_MAX;
  for (int i = 0; m_init->carry_on(); ++i) {
    if (m_logit) std::cerr << "FamP call reinit" << std::endl;
    m_init->reinit();
    if (m_logit) {
      std::cerr << "FamP after init hmm :" << std::endl;
      m_profile.print(std::cerr);
      std::cerr << "FamP call EM" << std::endl;
    }
    // m_em was built on m_profile, so this trains the freshly initialised working model in place
    // and returns its log-likelihood over the family.
    const float ll = m_em.local_opt(*m_family);
    if (ll > best) {
      best = ll;
      m_best_worst_seq_lp = m_em.m_worst_seq_lp;
      if (m_logit)
        std::cerr << "New best at iter " << i << " ll = " << ll << " new worst seq p = " << m_best_worst_seq_lp
                  << std::endl;
      // A copy is needed because the next reinit overwrites m_profile.
      m_best_profile = m_profile;
    }
    if (m_logit) std::cerr << "Done with iter" << i << std::endl;
  }
}

// ---- sub-family profiler ----

SubFamHMMProfiler::SubFamHMMProfiler(const ProteinSequenceSet& family, ProfileHMMInitBase* init, options& opts,
                                     const std::string& scope)
    : m_num_classes(read_classes(opts, scope)),
      m_family(&family),
      m_mix(24, 0, 0),
      m_best_mix(24, 0, 0),
      m_target(24, 0),
      m_init(init),
      m_em(make_em(m_mix, opts, scope, true)),
      m_viterbi(m_mix),
      m_seq_class(family.size(), 0),
      m_class_count(m_num_classes, 0),
      m_random_copy_factor(opts.get_float(scope, "RandomCopyFactor", true)),
      m_cooling_factor(opts.get_float(scope, "CoolingFactor", true)),
      m_logit(opts.get_int(scope, "Logit", true) != 0) {
  m_init->attach_profiler(this);
}

// The range and use checks make c = -1 or the id of a left-out copy a no-op.
void SubFamHMMProfiler::drop_copy(int c) {
  if (c >= 0 && c < static_cast<int>(m_mix.m_copy_used.size()) && m_mix.m_copy_used[c]) m_mix.del_prof_hmm(c);
}

void SubFamHMMProfiler::put_target(int c) {
  // A profile of length 0 is not added, so m_num_copies stays below K and class c has no states
  // until a later put_target succeeds.
  if (m_target.m_length < 1) {
    std::cerr << "SubFamP: the initialiser found no match column (a profile of length 0): that copy is left out "
              << "(the mixture holds " << m_mix.m_num_copies << " of " << m_num_classes << ")" << std::endl;
    return;
  }
  // Id c first when it is free, so that the copy replaced keeps its class.
  std::list<int>& free = m_mix.m_free_copies;
  // When c is not in the free list, because it is in use or was never freed, add_prof_hmm takes
  // the id at the front instead.
  const auto it = std::find(free.begin(), free.end(), c);
  if (it != free.end()) free.splice(free.begin(), free, it);
  m_mix.add_prof_hmm(m_target);
}

void SubFamHMMProfiler::profile() {
  float best = -FLT_MAX;
  // One profile per class; each put_target stores m_target before the next reinit overwrites it.
  for (int c = 0; c < m_num_classes; ++c) {
    m_init->reinit();
    put_target(c);
  }
  if (m_logit) {
    std::cerr << "max state id is " << m_mix.num_states() << std::endl;
    calc_classif();
  }
  // Only logged; after a random rebuild it still shows the previous replaced copy.
  int replaced = 0;
  for (int i = 0; m_init->carry_on(); ++i) {
    if (m_logit) std::cerr << "SubFamP call reinit" << std::endl;
    // This target serves the single replacement; in the random branch every copy draws its own and
    // this one goes unused.
    m_init->reinit();
    const float r = draw_uniform();
    // r lies in [0, 1], so a factor 0 never rebuilds every copy and a factor 0.3 does so only when
    // r falls below 0.3.
    if (m_random_copy_factor > r) {
      for (int c = 0; c < m_num_classes; ++c) {
        drop_copy(c);
        m_init->reinit();
        put_target(c);
      }
    } else {
      replaced = find_worst_class();
      drop_copy(replaced);
      put_target(replaced);
    }
    if (m_logit) {
      std::cerr << "SubFamP perturbing copy " << replaced << std::endl;
      std::cerr << "SubFamP after init hmm :" << std::endl;
      m_mix.print(std::cerr);
      std::cerr << "SubFamP call EM" << std::endl;
    }
    // EM always starts from equal start weights, whatever the previous run left.
    force_start_prior();
    const float ll = m_em.local_opt(*m_family);
    if (m_logit) calc_classif();
    // Strict comparison against -FLT_MAX: a mixture whose log-likelihood is minus infinity, as one
    // with no copy gives, is never kept and m_have_best stays false.
    if (ll > best) {
      best = ll;
      if (m_logit) std::cerr << "New best at iter " << i << " ll = " << ll << std::endl;
      m_best_mix = m_mix;
      m_have_best = true;
    } else {
      // Annealing: a worse mixture survives with probability exp(-i x cooling).
      const float r2 = draw_uniform();
      // At i = 0, t is 1 and r2 never exceeds it, so a worse mixture always survives; with cooling
      // 1 at i = 2, t is about 0.135 and the best mixture comes back whenever r2 is above it.
      // Cooling 0 keeps t at 1.
      const float t = expf(static_cast<float>(-i) * m_cooling_factor);
      if (r2 > t) m_mix = m_best_mix;
    }
    if (m_logit) std::cerr << "Done with iter" << i << std::endl;
  }
}

// Sums the start transitions' probabilities by the copy of their target; a class without a copy
// stays at 0. Strict less-than keeps the lowest id on ties: weights 0.5 and 0.5 give 0, 0.5 and
// 0.3 give 1.
int SubFamHMMProfiler::find_worst_class() {
  std::vector<float> weight(m_num_classes, 0.0f);
  for (const HMMAdjacency& a : m_mix.m_adj[0]) {
    const int c = m_mix.m_state_copy[a.m_to];
    if (c >= 0 && c < m_num_classes) weight[c] += a.m_p;
  }
  int worst = -1;
  float lowest = FLT_MAX;
  for (int c = 0; c < m_num_classes; ++c)
    if (weight[c] < lowest) {
      lowest = weight[c];
      worst = c;
    }
  return worst;
}

void SubFamHMMProfiler::force_start_prior() {
  auto& out = m_mix.m_adj[0];
  // n counts the start transitions of all copies, e.g. 6 for two copies with three each, giving
  // 1/6 each; with none the loop never runs.
  const float p = 1.0f / static_cast<float>(out.size());
  for (HMMAdjacency& a : out) {
    a.set_adj_prob(p);
    // The matching entry in the target's in list gets the same value, so both lists agree before
    // EM.
    for (HMMAdjacency& in : m_mix.m_back_adj[a.m_to])
      if (in.m_from == 0) in.set_adj_prob(p);
  }
}

void SubFamHMMProfiler::calc_classif() { classify(m_mix, m_viterbi); }

void SubFamHMMProfiler::classify(KProfileHMM& mix, ViterbiDecode& viterbi) {
  std::fill(m_class_count.begin(), m_class_count.end(), 0);
  if (m_logit) std::cerr << "will calc classes" << std::endl;
  for (int i = 0; i < static_cast<int>(m_family->size()); ++i) {
    HMMPath path;
    path.m_hmm = &mix;
    // A fresh path bound to the given mixture lets one routine serve both the working and the best
    // mixture.
    viterbi.decode((*m_family)[i], path);
    // The state after the start; a path that enters no copy gives class -1.
    const int s = path.m_path.size() > 1 ? *std::next(path.m_path.begin()) : -1;
    const int cls = s >= 0 ? mix.m_state_copy[s] : -1;
    if (m_logit) {
      std::cerr << "seq " << i << " first state " << s << std::endl;
      std::cerr << "class of " << i << " = " << cls << std::endl;
    }
    // A sequence outside every copy still gets -1 in m_seq_class but adds to no count.
    if (cls >= 0 && cls < m_num_classes) ++m_class_count[cls];
    m_seq_class[i] = cls;
  }
  if (m_logit)
    for (int c = 0; c < m_num_classes; ++c)
      std::cerr << "SubFam Class " << c << " count " << m_class_count[c] << std::endl;
}

void SubFamHMMProfiler::dump_m_align(std::ostream& out) {
  if (!m_have_best) {
    FATAL("No best mixture of " << m_num_classes
                                << " profiles to report: run profile first (a run keeps none when every mixture it "
                                   "tried gives a sequence probability 0, as one without any copy does)");
  }
  // Members and profiles both come from the best mixture.
  ViterbiDecode best_viterbi(m_best_mix);
  // Overwrites m_seq_class and m_class_count left by the working mixture.
  classify(m_best_mix, best_viterbi);
  const int n = static_cast<int>(m_family->size());
  for (int i = 0; i < n; ++i)
    out << "Seq " << m_family->get_sequence_name(i) << " class " << m_seq_class[i] << "\n";
  for (int c = 0; c < m_num_classes; ++c) {
    out << "Class " << c << ":" << "\n";
    out << "---------------------------------------" << "\n";
    // Stays of length 0 for a class without a copy; such a class has no member, since a class is
    // the copy of a state on the path.
    ProfileHMM prof(m_mix.m_num_symb, 0);
    // A copy left out (no match column) has no profile and no member.
    const bool has_copy = c < static_cast<int>(m_best_mix.m_copy_used.size()) && m_best_mix.m_copy_used[c];
    if (has_copy) m_best_mix.get_prof_hmm(c, prof);
    std::vector<bool> members(n, false);
    int count = 0;
    for (int i = 0; i < n; ++i)
      if (m_seq_class[i] == c) {
        members[i] = true;
        ++count;
      }
    std::cerr << "Class " << c << " size = " << count << std::endl;
    // A class without a copy or without members ends here, before any alignment.
    if (count == 0) {
      out << "EMPTY CLASS" << "\n";
      continue;
    }
    ProfileHMMMultiAlign aligner(prof);
    SeqMultiAlign align(*m_family);
    aligner.align(*m_family, members, align);
    // Alignments go to standard output, not to out, so out holds only the class lines and headers.
    align.print(std::cout);
  }
  // A report that could not be written (disk full) must not pass as written.
  out.flush();
  // Flushing both before the check makes a failed write show in the stream state.
  std::cout.flush();
  if (!out || !std::cout) FATAL("Cannot write the sub-family report: the output stream failed");
}
