// Seed words to PSSMs: the hypergeometric threshold search, the refinement of a seed, the reports
// and masks of accepted PSSMs, the seed loop and the entry points for a given PSSM.
#include "analysis/bicscore/motifseed.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>
#include <limits>

#include "base/error.h"
#include "base/options.h"

namespace {

// Score of a gene without a qualifying window; every qualifying window scores above it.
constexpr float kNoWindow = -3.4028236e36f;

// Opens a report with truncation, so an existing file of that name is emptied. A file that cannot
// be opened stops the program through FATAL rather than leaving a stream in a failed state.
std::ofstream open_report(const std::string& name) {
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out) FATAL("cannot open output file " << name);
  return out;
}

// A report line that could not be written (disk full, ...) is fatal, never a short report.
void check_written(const std::ostream& out, const std::string& what) {
  if (!out) FATAL("cannot write output file " << what);
}

// Swaps only the upper-case letters A, C, G and T. N, lower case and the NUL filler come back
// unchanged, so reverse-strand flank lines keep them as they are.
char complement(char c) {
  switch (c) {
    case 'A': return 'T';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'T': return 'A';
    default: return c;
  }
}

}  // namespace

// The option is required. The array is returned as read, and fewer than four values is fatal.
std::vector<float> read_prior_multip(options& opts, const std::string& scope) {
  const std::vector<float>* v = opts.get_floats(scope, "PriorMultip", true);
  if (v->size() < 4)
    FATAL("PriorMultip needs four values (A C G T), " << scope << " has " << v->size());
  return *v;
}

// ---- construction ----

BicMotifSeedToPssms::BicMotifSeedToPssms(const DnaSeqGenomePromoters<DnaSequence>& promoters,
                                         const ds_bitvec& relevant_genes, int range_from,
                                         int range_to, int both_strands, options& opts,
                                         const std::string& scope)
    : m_promoters(promoters),
      m_relevant_genes(relevant_genes),
      m_prior_multip(read_prior_multip(opts, scope)),
      m_max_pos_entropy(opts.get_float(scope, "MaxPosEntropy", true)),
      m_range_from(range_from),
      m_range_to(range_to),
      m_both_strands(both_strands),
      m_thresh_score(opts.get_float(scope, "ThreshScore", true)),
      m_match_threshold(std::numeric_limits<float>::infinity()),
      m_max_vars(opts.get_int(scope, "MaxVars", true)),
      m_max_pat_length(opts.get_int(scope, "MaxPatLength", true)),
      m_max_pad(opts.get_int(scope, "MaxPad", true)),
      m_min_motif_bic_frac(opts.get_float(scope, "MinMotifBicFrac", true)),
      m_fp_thresh_score(opts.get_float(scope, "FpThreshScore", true)),
      m_binom(200, 200),
      m_focus(0),
      m_logit(opts.get_int(scope, "Logit", true) != 0),
      m_pssm_count(0),
      m_out_motfps(open_report(opts.get_str(scope, "out_motfps", true))),
      m_out_pssmk(open_report(opts.get_str(scope, "out_pssmk", true))),
      m_out_pssmd(open_report(opts.get_str(scope, "out_pssmd", true))),
      m_gen_pos_rpt(opts.get_int(scope, "GenPosRpt", true)),
      m_pos_rpt(open_report(opts.get_str(scope, "pos_rpt", true))),
      m_gen_flank(opts.get_int(scope, "GenFlank", true)),
      m_flank_report_bp(opts.get_int(scope, "FlankReportBP", true)),
      m_flank_rpt_dir(opts.get_str(scope, "FlankRptDir", true)) {
  // The hit list is still empty here, so the cut points at its end. get_best_threshold and
  // report_pssm then read a defined iterator even before any search.
  m_thresh_hit = m_ml_hits.end();
  // One mask row per promoter id, each m_range_to entries long (none when range_to is negative).
  // Entry j stands for text position j + m_range_from.
  m_masks.assign(static_cast<size_t>(m_promoters.id_space_size()),
                 std::vector<int>(static_cast<size_t>(std::max(m_range_to, 0)), 0));
  m_pssm.resize(100);
  m_new_pssm.resize(100);
  m_prev_pssm.resize(100);
}

const std::string& BicMotifSeedToPssms::text_of(int gene) const {
  return m_promoters.get_promoter(gene).get_sequence();
}

// The hypergeometric n counts only focus genes that are also relevant. For example, focus {0, 1,
// 5} with relevant {0, 1} gives 2.
void BicMotifSeedToPssms::set_focus(const ds_bitvec& focus_genes) {
  m_focus.copy(focus_genes);
  m_focus_count = 0;
  for (ds_bitvec_iter it(focus_genes); int(it) >= 0; ++it)
    if (m_relevant_genes.get_ind(int(it))) ++m_focus_count;
}

void BicMotifSeedToPssms::clear_masks() {
  for (std::vector<int>& m : m_masks) std::fill(m.begin(), m.end(), 0);
}

// ---- best windows and the threshold cut ----

int BicMotifSeedToPssms::max_like_match(int gene, float& best_score, int& strand) const {
  // Scans the starts from max(range_from, 0) up to min(range_to, L - w + 1). For example, L 3, w 1
  // and range_to 10 give starts 0 to 2. A window is skipped when the mask entry under either end
  // of its core is set. The reverse strand replaces a forward score only when it is strictly
  // greater, so ties go to the forward strand. strand is written only when a window wins, so with
  // no window it keeps the caller's value.
  const std::string& text = text_of(gene);
  const int len = static_cast<int>(text.size());
  const int w = m_pssm.length();
  const std::vector<int>& mask = m_masks[gene];
  auto masked = [&](int j) { return j >= 0 && j < m_range_to && mask[j] != 0; };
  // Every start whose window lies inside the text, L - w included.
  const int end = std::min(m_range_to, len - w + 1);
  int best = -1;
  best_score = kNoWindow;
  for (int p = std::max(m_range_from, 0); p < end; ++p) {
    // k is the start's mask index. The core bounds are column offsets from that start.
    const int k = p - m_range_from;
    if (masked(k + m_core_first) || masked(k + m_core_last)) continue;
    std::string::const_iterator it = text.begin() + p;
    float ll;
    m_pssm.calc_like(it, ll);
    if (ll > best_score) {
      best_score = ll;
      best = p;
      strand = 1;
    }
    if (m_both_strands != 0) {
      m_pssm.calc_like_rc(it, ll);
      if (ll > best_score) {
        best_score = ll;
        best = p;
        strand = -1;
      }
    }
  }
  return best;
}

// Scores every relevant gene by its best window and sorts the hits by falling score. list::sort is
// stable, so equal scores keep gene order. Without fp_cut, the cut with the smallest log
// hypergeometric probability wins and sets m_score. With fp_cut, m_score is left alone and the
// threshold is set instead.
void BicMotifSeedToPssms::find_best_threshold(bool fp_cut) {
  m_ml_hits.clear();
  for (int g = 0; g < m_promoters.id_space_size(); ++g) {
    if (!m_relevant_genes.get_ind(g)) continue;
    float s;
    int d = 1;
    const int pos = max_like_match(g, s, d);
    m_ml_hits.push_back(MlHit{g, pos, s, d});
  }
  m_ml_hits.sort([](const MlHit& a, const MlHit& b) { return a.score > b.score; });

  // Without a passing cut no window counts as a match.
  if (fp_cut) m_match_threshold = std::numeric_limits<float>::infinity();
  // The cut starts before the first hit: nothing lies above it until a cut qualifies.
  m_thresh_hit = m_ml_hits.begin();
  float best_lp = 0.0f;
  int best_K = 0;
  int best_k = 0;
  const int N = static_cast<int>(m_relevant_genes.on_bits());
  const int n = m_focus_count;
  // Truncated: MinMotifBicFrac 0.2 with n 6 gives 1.2, so 1, and a cut then needs at least 2 focus
  // hits above it.
  const int min_k = static_cast<int>(m_min_motif_bic_frac * n);
  if (m_logit) std::cerr << "focus genes " << n << " relev " << N << "\n";

  // A cut lies between two hits of different score: K hits and k focus hits above it.
  int K = 0;
  int k = 0;
  float prev_score = 0.0f;
  for (auto h = m_ml_hits.begin(); h != m_ml_hits.end(); ++h) {
    // Cuts are tried only while at most MaxVars hits lie above them.
    if (K > m_max_vars) break;
    // K and k count the hits before h, so the cut falls just above h. For example, with N 20 and n
    // 6, letter hits of A, A, A, A (three of them focus) put the first C at K 4, k 3.
    if (h != m_ml_hits.begin() && h->score != prev_score && k > min_k) {
      const float lp = m_binom.log_hg(N, n, K, k);
      if (!fp_cut) {
        // best_lp starts at 0, so only a negative log probability can be taken. When no cut
        // qualifies, the cut stays at the first hit and the score is 0.
        if (lp < best_lp) {
          best_lp = lp;
          m_thresh_hit = h;
          best_K = K;
          best_k = k;
        }
      } else if (lp < -m_fp_thresh_score) {
        // The walk runs downward, so the last passing cut, the one with the most hits, wins. The
        // threshold is the lowest score above that cut.
        m_thresh_hit = h;
        m_match_threshold = prev_score;
      }
    }
    ++K;
    if (m_focus.get_ind(h->gene)) {
      if (m_logit) {
        std::cerr << "id " << h->gene << " in, c " << k << " all " << K << " l " << h->score
                  << " first char " << (h->pos >= 0 ? text_of(h->gene)[h->pos] : '-') << "\n";
      }
      ++k;
    }
    prev_score = h->score;
  }
  if (!fp_cut) {
    // Converts the natural log to -log10 p. For example, lp -4.0549 gives a score of 1.761.
    m_score = static_cast<float>(-best_lp / std::log(10.0));
    std::cerr << "best pv " << best_lp << " at count " << best_K << " in " << best_k << "\n";
  }
}

// ---- refinement of one seed ----

void BicMotifSeedToPssms::init(const std::string& seed) {
  if (m_logit) std::cerr << "init to " << seed << "\n";
  m_pssm.m_from = m_range_from;
  m_pssm.m_to = m_range_to;
  m_pssm.m_dir = m_both_strands != 0;
  if (m_logit) std::cerr << "pat length " << seed.size() << "\n";
  m_pssm.resize(static_cast<int>(seed.size()));
  if (m_logit) std::cerr << "reset prior\n";
  m_pssm.reset_prior(m_prior_multip);
  if (m_logit) std::cerr << "count\n";
  m_pssm.count(seed.begin(), 1.0f, 1);
  m_pssm.normalize();
}

// Re-estimates m_pssm from the windows above the last cut in focus genes, each counted once on its
// own strand. Hits without a window (pos -1) are skipped.
void BicMotifSeedToPssms::assess_pssm() {
  m_new_pssm.resize(m_pssm.length());
  m_new_pssm.reset_prior(m_prior_multip);
  // The matches of the last threshold search in the focus genes, one count each.
  for (auto h = m_ml_hits.begin(); h != m_thresh_hit; ++h) {
    if (h->pos < 0 || !m_focus.get_ind(h->gene)) continue;
    m_new_pssm.count(text_of(h->gene).begin() + h->pos, 1.0f, h->strand);
  }
  m_new_pssm.normalize();
  if (m_logit) std::cerr << "BicMEM, After norm, nex pssm is " << m_new_pssm << "\n";

  // Columns above the entropy cut become uniform; the others make up the core.
  DnaProbVec uniform;
  for (float& p : uniform.m_prob) p = 0.25f;
  uniform.normalize();
  // When every column is flat, m_core_first stays -1 and m_core_last keeps its earlier value.
  m_core_first = -1;
  for (int i = 0; i < m_new_pssm.length(); ++i) {
    const float e = m_new_pssm.m_cols[i].get_entropy();
    if (m_logit) std::cerr << "pos " << i << " entr " << e << "\n";
    if (e > m_max_pos_entropy) {
      m_new_pssm.m_cols[i] = uniform;
    } else {
      if (m_core_first == -1) m_core_first = i;
      m_core_last = i;
    }
  }
  // m_new_pssm carries no range or strand flag of its own, so they are copied over before it
  // replaces m_pssm.
  m_new_pssm.m_from = m_pssm.m_from;
  m_new_pssm.m_to = m_pssm.m_to;
  m_new_pssm.m_dir = m_pssm.m_dir;
  m_pssm = m_new_pssm;
  if (m_logit) std::cerr << "BicMEM, After Assess new pssm is " << m_pssm << "\n";
}

// Refines m_pssm while its score rises strictly. With init_first the seed gives the first PSSM,
// which stands unless it scores below ThreshScore (then it is returned as is); otherwise the loop
// starts from the current PSSM and score. A pass that does not beat the last accepted score, or
// that falls below ThreshScore, brings back the accepted PSSM with its score, core bounds, hit
// list and cut.
void BicMotifSeedToPssms::attempt_add(std::string& seed, bool init_first) {
  // The snapshot stores the cut as a distance because m_thresh_hit points into m_ml_hits, not into
  // the copy. After the swap on revert, the iterator is rebuilt from that distance.
  bool have_prev = false;
  float prev_score = 0.0f;
  int prev_core_first = 0;
  int prev_core_last = 0;
  std::list<MlHit> prev_hits;
  long prev_cut = 0;
  auto keep = [&] {
    m_prev_pssm = m_pssm;
    prev_score = m_score;
    prev_core_first = m_core_first;
    prev_core_last = m_core_last;
    prev_hits = m_ml_hits;
    prev_cut = std::distance(m_ml_hits.begin(), m_thresh_hit);
    have_prev = true;
  };
  auto improving = [&] {
    std::cerr << "improving, score " << m_score;
    if (m_logit) std::cerr << " pssm " << std::endl << m_pssm << std::endl;
    else std::cerr << "\n";
  };

  // Without init_first, the current PSSM, score, hit list and cut are taken as accepted. They must
  // come from a find_best_threshold call on that PSSM.
  if (init_first) {
    init(seed);
    if (m_logit) std::cerr << "BicMEM : init pssm " << std::endl << m_pssm << std::endl;
  } else {
    keep();
  }
  for (bool first = true;; first = false) {
    // The first pass after seeding scores the seeded PSSM itself. Every later pass first
    // re-estimates from the hits of the previous pass.
    if (!(first && init_first)) assess_pssm();
    find_best_threshold(false);
    // This branch is reached only on the first pass of a seeded run.
    if (!have_prev) {
      // The seeded PSSM: nothing to fall back on.
      if (m_score < m_thresh_score) return;
      keep();
      // A score of 0 means no cut qualified. Refining from it would count nothing, so the loop
      // stops there.
      if (m_score > 0.0f) {
        improving();
        continue;
      }
      if (m_logit) std::cerr << "BicMEM no improvement : " << 0.0f << " to " << m_score << "\n";
      return;
    }
    // The rise must be strict, so a re-estimate that only ties is reverted.
    if (m_score > prev_score && m_score >= m_thresh_score) {
      improving();
      keep();
      continue;
    }
    if (m_logit) std::cerr << "BicMEM no improvement : " << prev_score << " to " << m_score << "\n";
    m_pssm = m_prev_pssm;
    m_score = prev_score;
    m_core_first = prev_core_first;
    m_core_last = prev_core_last;
    m_ml_hits.swap(prev_hits);
    m_thresh_hit = std::next(m_ml_hits.begin(), prev_cut);
    return;
  }
}

// ---- reports and masking ----

void BicMotifSeedToPssms::write_pos_line(int bic_id, const std::string& consensus, int gene,
                                         int pos, int strand, float score, int below_cut) {
  // std::endl flushes each line, so a failed write shows up in check_written at once.
  m_pos_rpt << bic_id << '\t' << consensus << '\t' << gene << '\t' << pos << '\t' << strand
            << '\t' << score << '\t' << below_cut << std::endl;
  check_written(m_pos_rpt, "pos_rpt");
}

// Writes the PSSM under the running id m_pssm_count. That id is never reset, so ids continue
// across optimize calls. The key line holds the id, bicluster, consensus, range, score and strand
// flag. Then one gene line is written for each focus hit above the current cut.
void BicMotifSeedToPssms::report_pssm(int bic_id) {
  const std::string consensus = m_pssm.get_consensus();
  m_pssm.write_tab(m_out_pssmd, m_pssm_count);
  m_out_pssmd.flush();
  m_out_pssmk << m_pssm_count << '\t' << bic_id << '\t' << consensus << '\t' << m_range_from
              << '\t' << m_range_to << '\t' << m_score << '\t' << m_both_strands << std::endl;
  for (auto h = m_ml_hits.begin(); h != m_thresh_hit; ++h)
    if (m_focus.get_ind(h->gene)) m_out_motfps << bic_id << '\t' << consensus << '\t' << h->gene
                                               << std::endl;
  check_written(m_out_pssmd, "out_pssmd");
  check_written(m_out_pssmk, "out_pssmk");
  check_written(m_out_motfps, "out_motfps");
  ++m_pssm_count;
  if (m_gen_flank == 0) return;

  // Equal consensus strings share a file name: the later report replaces the earlier file.
  const std::string name = m_flank_rpt_dir + consensus + "_flank.fasta";
  std::ofstream out(name, std::ios::out | std::ios::trunc);
  if (!out) FATAL("cannot open output file " << name);
  const int F = m_flank_report_bp;
  const int w = m_pssm.length();
  for (auto h = m_ml_hits.begin(); h != m_thresh_hit; ++h) {
    if (h->pos < 0 || !m_focus.get_ind(h->gene)) continue;
    const std::string& text = text_of(h->gene);
    const int len = static_cast<int>(text.size());
    // Index len reads the text's terminating NUL, written "0" like the loader's filler.
    auto flank_char = [&](int i, bool rc) -> char {
      // Positions before 0, past m_range_to or past the text give '*'. Position len reads the NUL
      // terminator, written as '0'. For example, "GGACC" with a 3-wide hit at 1 and F 3 gives
      // "**GGACC0*".
      if (i < 0 || i > m_range_to || i > len) return '*';
      const char c = text[static_cast<size_t>(i)];
      if (c == '\0') return '0';
      return rc ? complement(c) : c;
    };
    std::string line;
    // A reverse hit walks from the window's right end back to its left, complementing each letter.
    // This yields the reverse complement: ACCGT gives ACGGT.
    if (h->strand == 1)
      for (int i = h->pos - F; i <= h->pos + w + F - 1; ++i) line += flank_char(i, false);
    else
      for (int i = h->pos + w + F - 1; i >= h->pos - F; --i) line += flank_char(i, true);
    out << '>' << h->gene << '\n' << line << '\n';
  }
  out.flush();
  check_written(out, name);
}

// Rescans the whole gene rather than only its best window. Every start whose own mask entry is
// clear and that scores at or above threshold is taken, once for each strand that passes. A
// palindrome therefore gives two lines at one start.
void BicMotifSeedToPssms::mask_match(int gene, float threshold, int bic_id, bool record) {
  const std::string consensus = m_pssm.get_consensus();
  const std::string& text = text_of(gene);
  const int len = static_cast<int>(text.size());
  const int w = m_pssm.length();
  std::vector<int>& mask = m_masks[gene];

  auto take = [&](int s, float ll, int strand) {
    // The reported position is the core's first column relative to the range start. Only core
    // columns inside the range and text are marked.
    const int p = s - m_range_from + m_core_first;
    if (m_gen_pos_rpt != 0) write_pos_line(bic_id, consensus, gene, p, strand, ll, 0);
    std::cerr << (strand == 1 ? "masking " : "masking rc ") << gene << " : ";
    std::string site;
    for (int k = m_core_first; k <= m_core_last; ++k) {
      const int q = s + k;
      const int j = q - m_range_from;
      if (j < 0 || j >= m_range_to || q < 0 || q > len) continue;
      const char c = text[static_cast<size_t>(q)];
      std::cerr << c;
      mask[static_cast<size_t>(j)] = 1;
      site += c;
    }
    if (record) m_mot_hits[static_cast<size_t>(gene)].push_back(MotHit{p, ll, strand, true, site});
    std::cerr << "\n";
  };

  for (int s = std::max(m_range_from, 0); s < m_range_to && s <= len - w; ++s) {
    // A start before the scanned range (negative range start) has no mask entry: it is free.
    const int own = s - m_range_from;
    if (own < m_range_to && mask[static_cast<size_t>(own)] != 0) continue;
    std::string::const_iterator it = text.begin() + s;
    float ll;
    m_pssm.calc_like(it, ll);
    if (ll >= threshold) take(s, ll, 1);
    if (m_both_strands != 0) {
      m_pssm.calc_like_rc(it, ll);
      if (ll >= threshold) take(s, ll, -1);
    }
  }
}

// ---- the seed loop ----

void BicMotifSeedToPssms::optimize(int bic_id, ds_bitvec& focus_genes,
                                   const std::vector<std::string>& seeds) {
  // The accepted PSSMs, their thresholds and the masks are reset on each call, so coverage and
  // masking act only within one call.
  m_pssms.clear();
  m_pssm_thresholds.clear();
  clear_masks();
  set_focus(focus_genes);

  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string& seed = seeds[i];
    const int L = static_cast<int>(seed.size());
    // Pads half the gap to MaxPatLength, capped by MaxPad. For example, a 7-letter seed with max
    // 12 and pad 4 gives 2 N on each side and core 2 to 9. A 2-letter seed gives min(5, 4) = 4 and
    // core 4 to 6.
    const int P = L < m_max_pat_length ? std::min((m_max_pat_length - L) / 2, m_max_pad) : 0;
    std::string padded;
    if (P > 0) padded.append(static_cast<size_t>(P), 'N');
    padded += seed;
    if (P > 0) padded.append(static_cast<size_t>(P), 'N');
    const int seed_core_first = std::max(P, 0);
    // The core's last bound is one past the final seed letter.
    const int seed_core_last = std::max(P, 0) + L;
    m_core_first = seed_core_first;
    m_core_last = seed_core_last;

    if (is_already_covered(padded)) {
      if (m_logit) std::cerr << padded << " covered\n";
      continue;
    }

    m_both_strands = 0;
    attempt_add(padded, true);
    const float single_score = m_score;
    const DnaPSSM single_pssm = m_pssm;
    const int single_first = m_core_first;
    const int single_last = m_core_last;

    // The double-stranded refinement starts afresh from the seed, core bounds included, so that
    // a revert to its seeded PSSM brings back the seed's core.
    m_core_first = seed_core_first;
    m_core_last = seed_core_last;
    m_both_strands = 1;
    attempt_add(padded, true);
    // The single-stranded result wins only when it scores strictly higher and also clears
    // ThreshScore.
    if (single_score > m_score && single_score > m_thresh_score) {
      if (m_logit) std::cerr << "single dir is better\n";
      m_pssm = single_pssm;
      m_score = single_score;
      m_core_first = single_first;
      m_core_last = single_last;
      m_both_strands = 0;
    }
    if (m_logit) std::cerr << "attempt " << i << seed << " pssm " << m_pssm << " score " << m_score
                           << "\n";
    if (!(m_score > m_thresh_score)) continue;

    std::cerr << "adding " << m_pssm.get_consensus() << " from " << seed << " score " << m_score
              << "\n";
    // The false-positive cut sets the match threshold. The gene lines of report_pssm and the
    // masking below both use that cut.
    find_best_threshold(true);
    report_pssm(bic_id);
    m_pssms.push_back(m_pssm);
    m_pssm_thresholds.push_back(m_match_threshold);
    for (auto h = m_ml_hits.begin(); h != m_thresh_hit; ++h)
      if (m_focus.get_ind(h->gene)) mask_match(h->gene, m_match_threshold, bic_id, false);
  }
}

// A seed is covered when an accepted PSSM matches the seed, flanked by four N on each side, at
// least as well as its own match threshold.
bool BicMotifSeedToPssms::is_already_covered(std::string& padded_seed) {
  // Each accepted PSSM's range is widened to 0 to 1000 for the scan of the test string, then set
  // back to the driver's range. An infinite threshold never covers.
  const std::string test = "NNNN" + padded_seed + "NNNN";
  for (size_t k = 0; k < m_pssms.size(); ++k) {
    DnaPSSM& pssm = m_pssms[k];
    pssm.m_from = 0;
    pssm.m_to = 1000;
    float best = kNoWindow;
    int strand = 1;
    pssm.max_like_match(test, best, strand);
    pssm.m_from = m_range_from;
    pssm.m_to = m_range_to;
    std::cerr << "test " << padded_seed << " pssm " << k << " p " << best << " thre "
              << m_pssm_thresholds[k] << "\n";
    if (best >= m_pssm_thresholds[k]) return true;
  }
  return false;
}

// ---- entry points for a given PSSM ----

void BicMotifSeedToPssms::optimize_pssm(int bic_id, ds_bitvec& focus_genes, DnaPSSM& cand_pssm,
                                        float& out_score, bool eval_only) {
  // The recorded hits are rebuilt on each call, but m_pssms and the thresholds keep growing across
  // calls. The whole candidate is taken as core.
  m_mot_hits.assign(static_cast<size_t>(m_relevant_genes.size), std::list<MotHit>());
  clear_masks();
  set_focus(focus_genes);
  m_pssm = cand_pssm;
  m_both_strands = cand_pssm.m_dir ? 1 : 0;
  m_core_first = 0;
  m_core_last = m_pssm.length();

  // With eval_only, or a score below ThreshScore, the score is returned without any refinement or
  // report.
  find_best_threshold(false);
  std::cerr << "Score after thresh " << m_score << "\n";
  if (m_score < m_thresh_score || eval_only) {
    out_score = m_score;
    return;
  }
  std::string no_seed;
  // Refinement starts from the state just computed; the empty seed is never read.
  attempt_add(no_seed, false);
  std::cerr << "after opti, score = " << m_score << "\n";
  // Written on every path, a rejected refinement included: the caller never reads a stale score.
  out_score = m_score;
  // Below FpThreshScore, nothing is reported or recorded and cand_pssm is left as given.
  if (m_score < m_fp_thresh_score) return;

  // The report runs before the false-positive cut, so its gene lines follow the best cut. The
  // masking and the threshold follow the later cut.
  report_pssm(bic_id);
  find_best_threshold(true);
  m_pssms.push_back(m_pssm);
  m_pssm_thresholds.push_back(m_match_threshold);

  const std::string consensus = m_pssm.get_consensus();
  bool above = true;
  // Hits before the false-positive cut are masked and recorded as matches. Later focus hits get a
  // below-cut position line, whatever GenPosRpt says, and an is_match false record.
  for (auto h = m_ml_hits.begin(); h != m_ml_hits.end(); ++h) {
    if (h == m_thresh_hit) above = false;
    if (h->pos < 0 || !m_focus.get_ind(h->gene)) continue;
    if (above) {
      mask_match(h->gene, m_match_threshold, bic_id, true);
      continue;
    }
    const int p = h->pos - m_range_from + m_core_first;
    write_pos_line(bic_id, consensus, h->gene, p, h->strand, h->score, 1);
    const std::string& text = text_of(h->gene);
    std::string site;
    // The site spans the core bounds inclusively and is clipped to the text.
    for (int q = h->pos + m_core_first; q <= h->pos + m_core_last; ++q)
      if (q >= 0 && q < static_cast<int>(text.size())) site += text[static_cast<size_t>(q)];
    m_mot_hits[static_cast<size_t>(h->gene)].push_back(
        MotHit{p, h->score, h->strand, false, site});
  }
  cand_pssm = m_pssm;
}

void BicMotifSeedToPssms::get_best_threshold(DnaPSSM& cand_pssm, ds_bitvec& focus_genes,
                                             float& out_threshold, float& out_score) {
  optimize_pssm(-1, focus_genes, cand_pssm, out_score, true);
  // The threshold is the score of the first hit below the best cut. With no relevant gene the list
  // is empty, so the no-window score is returned.
  out_threshold = m_thresh_hit == m_ml_hits.end() ? kNoWindow : m_thresh_hit->score;
}
