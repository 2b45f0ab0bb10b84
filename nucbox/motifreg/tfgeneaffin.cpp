// TF-gene affinities: the three initialisers and the affinity binning (see tfgeneaffin.h).
#include "nucbox/motifreg/tfgeneaffin.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "nucbox/pssmset.h"

namespace {

// id -> position in ids (the last position of a repeated id), -1 elsewhere.
std::vector<int> index_map(const std::vector<int>& ids) {
  // For ids {7, 9} the map has 10 entries, with map[7] = 0, map[9] = 1 and -1 elsewhere. Negative
  // ids get no entry. An empty list gives an empty map, because the maximum stays -1.
  int mx = -1;
  for (int id : ids) mx = std::max(mx, id);
  std::vector<int> map(mx + 1, -1);
  for (size_t i = 0; i < ids.size(); ++i)
    if (ids[i] >= 0) map[ids[i]] = (int)i;
  return map;
}

int lookup(const std::vector<int>& map, int id) {
  // Ids that are negative or past the map, as well as gaps in it, all give -1, so callers test for
  // -1 and never index outside the map.
  return id >= 0 && id < (int)map.size() ? map[id] : -1;
}

}  // namespace

TfGeneAffinAParam::TfGeneAffinAParam(const std::vector<int>& tfs, const std::vector<int>& genes,
                                     int affin_card, float forced_frac)
    : m_tfs(tfs), m_genes(genes), m_affin_card(affin_card), m_forced_frac(forced_frac) {
  // Checked before anything is sized; generate_bins divides its quota by the number of bins left,
  // so at least one bin is needed.
  if (affin_card < 1) FATAL("TfGeneAffinAParam needs at least one affinity bin, got " << affin_card);
  const int T = (int)tfs.size(), G = (int)genes.size();
  m_affin.resize(T, G, 0.0f);
  m_affin_bin.resize(T, G, 0);
  m_signif.resize(T, G, 0);
  // Only the outer TF level is sized here; generate_bins gives each TF its m_affin_card bins.
  m_bin_genes.resize(T);
  m_thresh.resize(T, 0.0f);
}

void TfGeneAffinAParam::read_affin_tab(std::istream& affin, const std::string& affin_source,
                                       std::istream& thresh, const std::string& thresh_source) {
  // Both maps are built from the current id lists on each call.
  const std::vector<int> tf_map = index_map(m_tfs), gene_map = index_map(m_genes);

  // A stream without even its TF id (an empty or unopened file) would leave the TF's threshold or
  // affinities at their defaults unnoticed.
  TableReader th(thresh, thresh_source);
  if (!th.more()) FATAL(thresh_source << ": empty input, no TF id");
  const int th_id = th.int_field("a TF id");
  // An unknown TF id gives -1. The remaining values are still parsed, so a malformed one is still
  // fatal, but they are only counted.
  const int ti = lookup(tf_map, th_id);
  int th_skipped = 0;
  while (th.more()) {
    const float v = th.float_field("a threshold");
    if (ti >= 0)
      m_thresh[ti] = v;
    else
      ++th_skipped;
  }
  if (ti < 0)
    std::cerr << thresh_source << ": TF id " << th_id << " is not in the TF list, " << th_skipped
              << " thresholds skipped" << '\n';

  // The threshold stream is read in full first because each affinity is compared with m_thresh[i]
  // as it is stored below.
  TableReader af(affin, affin_source);
  if (!af.more()) FATAL(affin_source << ": empty input, no TF id");
  const int tf_id = af.int_field("a TF id");
  const int i = lookup(tf_map, tf_id);
  int skipped = 0;
  while (af.more()) {
    const int gene = af.int_field("a gene id");
    const float a = af.float_field("an affinity");
    const int j = lookup(gene_map, gene);
    if (i < 0 || j < 0) {
      // For an unknown TF, every record is skipped and only counted, without a line each; only
      // unknown genes of a known TF name their line.
      if (i >= 0)
        std::cerr << af.where() << ": gene id " << gene << " is not in the gene list, record skipped"
                  << '\n';
      ++skipped;
      continue;
    }
    m_affin[i][j] = a;
    // A flag is only ever set here, never cleared: a repeated gene whose later affinity is lower
    // keeps the flag won by the earlier one, and flags set by earlier calls stay.
    if (a > m_thresh[i]) m_signif[i][j] = 1;
  }
  if (i < 0)
    std::cerr << affin_source << ": TF id " << tf_id << " is not in the TF list, " << skipped
              << " records skipped" << '\n';
  else if (skipped > 0)
    std::cerr << affin_source << ": " << skipped << " records skipped" << '\n';
}

void TfGeneAffinAParam::init_from_pssmset(const PssmSet& pssms,
                                          const DnaSeqGenomePromoters<DnaSequence>& promoters,
                                          const std::vector<int>& tf_pssm,
                                          const std::vector<float>& tf_thresh) {
  const int T = (int)m_tfs.size();
  // The two lists may be longer than the TF list; only their first T entries are read.
  if ((int)tf_pssm.size() < T || (int)tf_thresh.size() < T)
    FATAL("init_from_pssmset needs a PSSM number and a threshold per TF: " << T << " TFs, "
                                                                           << tf_pssm.size()
                                                                           << " PSSM numbers, "
                                                                           << tf_thresh.size()
                                                                           << " thresholds");
  for (int i = 0; i < T; ++i) {
    const int p = tf_pssm[i];
    // A TF marked -1 keeps its row of affinities and flags as it was.
    if (p == -1) continue;
    if (p < 0 || p >= pssms.size())
      FATAL("TF index " << i << ": PSSM number " << p << " is not in the set of " << pssms.size());
    const DnaPSSM& pssm = pssms.get_pssm(p);
    std::cerr << "got pssm " << pssm << '\n';
    for (size_t j = 0; j < m_genes.size(); ++j) {
      const int g = m_genes[j];
      if (g < 0 || g >= promoters.id_space_size())
        FATAL("gene id " << g << " has no entry in the promoter set of "
                         << promoters.id_space_size());
      std::cerr << "will match gene " << g << " and pssm " << p << '\n';
      float score = 0.0f;
      int strand = 0;
      // score receives the best window score of the PSSM over the promoter's sequence, and that
      // score becomes the affinity.
      pssm.max_like_match(promoters.get_promoter(g).get_sequence(), score, strand);
      m_affin[i][j] = score;
      // As in read_affin_tab, a score at or below the threshold leaves an existing flag untouched.
      if (score > tf_thresh[i]) m_signif[i][j] = 1;
    }
  }
}

void TfGeneAffinAParam::init_from_expr(StateDataSetReal& dset, int i, int e, float thresh) {
  // All indices, including every gene id, are checked before the first affinity is written.
  if (i < 0 || i >= (int)m_tfs.size())
    FATAL("init_from_expr: TF index " << i << " is not in the list of " << m_tfs.size() << " TFs");
  if (e < 0 || e >= dset.m_vals.col_size())
    FATAL("init_from_expr: experiment " << e << " is not in the data set of "
                                        << dset.m_vals.col_size());
  for (int g : m_genes)
    if (g < 0 || g >= dset.m_vals.row_size())
      FATAL("init_from_expr: gene id " << g << " is not a variable of the data set ("
                                       << dset.m_vals.row_size() << " variables)");
  for (size_t j = 0; j < m_genes.size(); ++j) {
    const float v = dset.get_var_s_state(e, m_genes[j]);
    // For example, a value of 0.01 gives 2, a value of 1 gives 0, and a value of 0 gives
    // +infinity, which is above any finite thresh and so is flagged.
    const float a = -std::log10(v);  // NaN for a negative or missing value
    m_affin[i][j] = a;
    std::cerr << "gi " << j << "\tloc af " << a << '\n';
    // Unlike the other initialisers, this one clears flags as well. A NaN affinity compares false,
    // so it gets 0.
    m_signif[i][j] = a > thresh ? 1 : 0;
  }
}

void TfGeneAffinAParam::generate_bins() {
  const int G = (int)m_genes.size(), B = m_affin_card;
  // The fraction as held (0.7f lies below 0.7), times G in double, truncated.
  const int forced = (int)((double)m_forced_frac * G);
  std::cerr << "forced signif " << forced << '\n';
  std::vector<std::pair<float, int>> order(G);
  for (size_t i = 0; i < m_tfs.size(); ++i) {
    // Affinities are stored negated, so an ascending sort puts the highest affinity first.
    for (int j = 0; j < G; ++j) order[j] = {-m_affin[i][j], j};
    // Highest affinity first, ties by gene index; affinities that are not numbers go last (a
    // plain comparison would break the sort's ordering).
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      const bool an = std::isnan(a.first), bn = std::isnan(b.first);
      if (an != bn) return bn;
      if (!an && a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    });
    int k = 0;
    // The prefix runs over the first forced positions and then for as long as the genes it meets
    // are already flagged. It stops at the first gene that is neither forced nor flagged. For
    // affinities {5, 4, 3, 2} flagged {0, 2} with none forced, gene 0 is taken and the cut falls
    // at gene 1, so gene 2 loses its flag.
    while (k < G && (k < forced || m_signif[i][order[k].second] != 0)) {
      m_signif[i][order[k].second] = 1;
      std::cerr << order[k].first << " i = " << k << '\n';
      ++k;
    }
    const int targets = k;
    // A gene flagged beyond the cut gets no bin: it is no target.
    for (; k < G; ++k) m_signif[i][order[k].second] = 0;

    m_bin_genes[i].resize(B);
    // last walks from the lowest-affinity target back toward the highest, so bin 0 holds the
    // lowest affinities.
    int last = targets - 1;
    for (int b = 0; b < B && last >= 0; ++b) {
      // The targets left are shared over the bins left, rounded up. With 5 targets and 2 bins, bin
      // 0 gets (5+1)/2 = 3 and bin 1 gets the remaining 2. Once last drops below 0, the higher
      // bins stay empty.
      const int quota = (last + 1 + (B - b) - 1) / (B - b);
      const float first = -order[last].first;
      int taken = 0;
      // Targets tied with the bin's first affinity join even past the quota. For {1, 1, 1, 2},
      // genes 2, 1 and 0 all enter bin 0. A NaN first never equals anything, so NaN targets join
      // only within the quota.
      while (last >= 0 && (-order[last].first == first || taken < quota)) {
        const int j = order[last].second;
        m_bin_genes[i][b].push_back(j);
        // Only targets get a bin written here; other genes keep whatever bin they held before.
        m_affin_bin[i][j] = b;
        std::cerr << "tf " << i << " bin " << b << " gene " << j << " affins " << order[last].first
                  << '\n';
        ++taken;
        --last;
      }
    }
  }
}
