// Conserved-site scan: the per-position walk up the tree, the leaf search, the set merge and the
// binning and report of accepted positions.
#include "nucbox/phylomotif/conservsite.h"

#include <algorithm>
#include <climits>
#include <iostream>

#include "base/error.h"
#include "base/options.h"

// Sums the steps into span, the number of sequence positions one pattern covers, so steps {1, 3,
// 1} give 5. Every later read of a word relies on span letters existing from its start. The
// options are read before the bin sizes are checked, and patterns gets one slot per tree node so
// that node ids index it directly.
FindConservSiteTree::FindConservSiteTree(const DistTree& tree, KMerDistrib& background,
                                         const std::vector<int>& steps, options& opts,
                                         const std::string& scope)
    : tree(tree), kmer_distrib(background), steps(steps) {
  if (steps.empty()) FATAL("Conserved-site scan needs at least one pattern step");
  for (int s : steps) {
    if (s < 1) FATAL("Conserved-site scan: pattern step " << s << " is below 1");
    // The check comes before the addition, so a run of large steps stops here instead of
    // overflowing int.
    if (span > INT_MAX - s) FATAL("Conserved-site scan: pattern span too large");
    span += s;
  }
  max_degen = opts.get_int(scope, "MaxDegen", true);
  win_size = opts.get_int(scope, "WinSize", true);
  no_show_cost = opts.get_float(scope, "NoShowParsimCost", true);
  assess_dist = opts.get_int(scope, "AssessDist", true) != 0;
  parsim_bin_size = opts.get_float(scope, "ParsimBinSize", true);
  surprise_bin_size = opts.get_float(scope, "SupriseBinSize", true);
  // MaxParsim is read as a whole number, but the cost it limits can be fractional: a limit of 3
  // keeps a cost of 2.5 and drops 3.5.
  max_parsim = static_cast<float>(opts.get_int(scope, "MaxParsim", true));
  logit = opts.get_int(scope, "Logit", true) != 0;
  // The negated comparison also rejects a not-a-number size; both sizes later divide the bin
  // quotients in calc.
  if (!(parsim_bin_size > 0.0f))
    FATAL("Conserved-site scan: " << scope << "::ParsimBinSize must be positive, not "
                                  << parsim_bin_size);
  if (!(surprise_bin_size > 0.0f))
    FATAL("Conserved-site scan: " << scope << "::SupriseBinSize must be positive, not "
                                  << surprise_bin_size);
  // build_tree takes the other child of every node it climbs through, so each internal node needs
  // both children; ids need no particular order here.
  tree.check_binary("Conserved-site scan", false);
  patterns.resize(tree.node_count());
}

// find_hit and up_like_combine start from this state, and an empty m_pat is what build_tree reads
// as a leaf without a hit.
void FindConservSiteTree::reset_pattern(DnaSeqPattern& p) {
  p.m_pat.clear();
  p.m_str.clear();
  p.m_to_range = -1;
  p.m_from_range = 0;
  p.m_mismatch = 0;
}

// For a word missing from the table, -surprise / (surprise_bin_size * hit_count) in calc lies far
// beyond int range for ordinary bin sizes, so bin_of puts the position in surprise bin 0.
float FindConservSiteTree::word_log_prob(const std::string& word) const {
  auto it = kmer_distrib.log_probs.find(word);
  return it == kmer_distrib.log_probs.end() ? kMissingWord : it->second;
}

// A bin index from a non-negative quotient truncated toward zero; negative, not-a-number and
// quotients beyond int range give bin 0.
static int bin_of(float q) {
  // Every comparison with not-a-number is false, so the first test catches it; 2147483648 is 2^31,
  // the first value an int cannot hold.
  if (!(q >= 0.0f) || q >= 2147483648.0f) return 0;
  return static_cast<int>(q);
}

// For each reference position it builds the reference word, climbs from the reference leaf to the
// root gathering leaf hits and cost, then bins the position and may report it. seqs is stored in
// the member for find_hit. parsim_cost, surprise and hit_count are reset at each position and
// filled during the climb.
void FindConservSiteTree::calc(int ref, int tag, std::vector<const std::string*>& in_seqs,
                               std::ostream& out) {
  if (static_cast<int>(in_seqs.size()) != tree.node_count())
    FATAL("Conserved-site scan: " << in_seqs.size() << " sequences for " << tree.node_count()
                                  << " tree nodes");
  if (ref < 0 || ref >= tree.node_count() || in_seqs[ref] == nullptr)
    FATAL("Conserved-site scan: reference node " << ref << " has no sequence");
  seqs = in_seqs;
  // The reference sequence is non-null, so active_ is at least 1 and the divisions by it below
  // never divide by zero.
  active_ = 0;
  for (const std::string* s : seqs)
    if (s != nullptr) ++active_;
  std::cerr << "active spids " << active_ << std::endl;

  const std::string& S = *seqs[ref];
  const int L = static_cast<int>(S.size());
  hit_count = 0;
  // The window grows by one at each position and starts sliding once it exceeds win_size. With
  // win_size 3, position 0 searches [0, 3) and every later k searches [k - 1, k + 3).
  win_start = 0;
  win_end = win_size;
  // Position L - span is never visited, and a reference no longer than span gives no positions at
  // all; "ACG" with span 2 visits only position 0.
  for (int k = 0; k < L - span; ++k) {
    // A '\0' position is skipped but still moves the window below, which keeps the window aligned
    // with k.
    if (S[k] != '\0') {
      init_pat(patterns[ref], S.begin() + k);
      parsim_cost = 0.0f;
      surprise = word_log_prob(patterns[ref].m_str);
      // The reference word is the first word of the mean surprise; find_hit adds one word for each
      // leaf hit.
      hit_count = 1;
      // When the reference is the root, its parent is -1, so only its own word is scored.
      build_tree(ref, tree.parent[ref]);
      if (parsim_cost <= max_parsim) {
        if (logit) {
          std::cerr << "done building: " << active_ << " act" << std::endl;
          print();
        }
        // Mean negative log probability per word, in bins. With SupriseBinSize 1, three words at
        // -10 each give -(-30) / (1 * 3) = 10, which is bin 10.
        const int sbin = bin_of(-surprise / (surprise_bin_size * hit_count));
        // Cost per active sequence, in bins. A cost of 2 over 3 sequences with bin size 1 gives
        // 0.67, which is bin 0.
        const int pbin = bin_of(parsim_cost / (active_ * parsim_bin_size));
        if (assess_dist) {
          if (logit) std::cerr << "bins " << pbin << " " << sbin << std::endl;
          // Rows are created on demand and each row grows on its own, so rows may differ in
          // length.
          if (static_cast<int>(bin_counts.size()) < sbin + 1) {
            bin_counts.resize(sbin + 1);
            bin_totals.resize(sbin + 1, 0);
          }
          std::vector<int>& row = bin_counts[sbin];
          if (static_cast<int>(row.size()) < pbin + 1) row.resize(pbin + 1, 0);
          ++row[pbin];
          ++bin_totals[sbin];
        }
        // A surprise bin without a threshold never reports; with a threshold of 1.0, only cost bin
        // 0 passes.
        if (sbin < static_cast<int>(report_thresholds.size()) &&
            static_cast<float>(pbin) < report_thresholds[sbin]) {
          // The columns are the tag, the position, the cost per active sequence and the mean log
          // probability per word, followed by each node's pattern text in id order; a leaf without
          // a hit prints an empty column.
          out << tag << '\t' << k << '\t' << static_cast<double>(parsim_cost) / active_ << '\t'
              << static_cast<double>(surprise) / hit_count;
          for (const DnaSeqPattern& p : patterns) out << '\t' << p.m_str;
          out << '\n';
        }
      }
    }
    if (win_end > win_size) ++win_start;
    ++win_end;
  }
  // Stream failures are checked only once, after the whole scan.
  if (!out.flush()) FATAL("Conserved-site scan: writing the report of " << tag << " failed");
}

// Moves the carried pattern from `from` to its neighbour node. Coming up from a child, it first
// handles the sibling: a leaf sibling is searched and merged, or charged when the search fails; an
// internal sibling gets the pattern copied to every node of its subtree without any search. The
// climb then goes on to the parent. Coming down from the parent, it only copies the pattern on.
// Recursion depth follows tree height.
void FindConservSiteTree::build_tree(int from, int node) {
  if (node == -1) return;
  const int L = tree.left[node];
  const int R = tree.right[node];
  const int P = tree.parent[node];
  if (logit)
    std::cerr << "build tree from " << from << " ot " << node << " " << R << " " << L << " " << P
              << " pat " << patterns[from].m_str << std::endl;
  // When node is neither a parent nor a child of from, nothing is done.
  if (L == from || R == from) {
    const int sib = L == from ? R : L;
    if (logit) std::cerr << (L == from ? "from left" : "from right") << std::endl;
    if (!tree.internal[sib]) {
      find_hit(sib, patterns[from]);
      if (logit) std::cerr << "leaf, pat l " << patterns[sib].length() << std::endl;
      if (patterns[sib].m_pat.empty()) {
        patterns[node] = patterns[from];
        // A leaf without any sequence costs nothing; only a leaf whose search failed pays
        // no_show_cost.
        if (seqs[sib] != nullptr) parsim_cost += no_show_cost;
      } else {
        // The merge is written into patterns[node], which the next step up carries.
        up_like_combine(patterns[from], patterns[sib], node);
      }
    } else {
      patterns[node] = patterns[from];
      build_tree(node, sib);
    }
    // The sibling is handled first, so the parent receives the pattern already merged at this
    // node.
    build_tree(node, P);
  } else if (P == from) {
    patterns[node] = patterns[from];
    build_tree(node, L);
    build_tree(node, R);
  }
}

// Fixed position j of the layout sits at the offset where its step starts, so a step above 1
// takes the letter at its own offset and leaves the following s - 1 positions to the wildcards.
void FindConservSiteTree::init_pat(DnaSeqPattern& pattern, std::string::const_iterator pos) {
  pattern.m_pat.clear();
  pattern.m_str.clear();
  pattern.m_mismatch = max_degen;
  int off = 0;
  for (int s : steps) {
    DnaSeqDegChar c;
    c.set_char_encoding(pos[off]);
    pattern.m_pat.push_back(c);
    pattern.m_str.push_back(pos[off]);
    for (int w = 1; w < s; ++w) {
      pattern.m_pat.push_back(DnaSeqDegChar(DnaSeqDegChar::Any));
      pattern.m_str.push_back('*');
    }
    off += s;
  }
  if (logit)
    std::cerr << "done init pat, #step " << steps.size() << " pat = " << pattern.m_str << std::endl;
}

// Uses the same layout as the pattern and serves as the key into the background table; "ACGTC"
// with steps {1, 3, 1} gives "AC**C".
void FindConservSiteTree::init_pat(std::string& text, std::string::const_iterator pos) {
  text.clear();
  int off = 0;
  for (int s : steps) {
    text.push_back(pos[off]);
    text.append(static_cast<size_t>(s - 1), '*');
    off += s;
  }
  if (logit) std::cerr << "done init pat, pat = " << text << std::endl;
}

// Resets the leaf's slot first, so a leaf with no sequence or no match leaves an empty pattern for
// build_tree. Start positions run over the window, cut at M - span so that a whole word fits. The
// best hit has the fewest mismatches, then the lowest log probability; on a full tie the first one
// found stays, because both comparisons are strict.
void FindConservSiteTree::find_hit(int species, DnaSeqPattern& pattern) {
  DnaSeqPattern& hit = patterns[species];
  reset_pattern(hit);
  if (seqs[species] == nullptr) return;
  if (logit)
    std::cerr << "find hit, sp " << species << " pat " << pattern.m_str << " max miss"
              << pattern.m_mismatch << std::endl;
  const std::string& T = *seqs[species];
  const int M = static_cast<int>(T.size());
  const int end = std::min(win_end, M - span);
  int best_miss = INT_MAX;
  float best_p = 3.4028235e38f;
  bool found = false;
  std::string text;
  for (int q = win_start; q < end; ++q) {
    if (T[q] == '\0') continue;
    int miss = 0;
    if (!pattern.match_prefix(T.begin() + q, miss)) continue;
    if (logit) std::cerr << "match at " << q - end << " miss " << miss << std::endl;
    init_pat(text, T.begin() + q);
    const float p = word_log_prob(text);
    // Mismatches decide before rarity: an exact hit at -5 beats a one-mismatch hit at -9.
    if (miss < best_miss || (miss == best_miss && p < best_p)) {
      best_miss = miss;
      best_p = p;
      found = true;
      // The codes straight from the letters: a digit in a sequence stays one position.
      hit.m_pat.clear();
      for (char c : text) {
        DnaSeqDegChar d;
        d.set_char_encoding(c);
        hit.m_pat.push_back(d);
      }
      hit.m_str = text;
    }
  }
  // Only a found hit adds to surprise and hit_count, so a leaf without a hit does not dilute the
  // mean.
  if (found) {
    surprise += best_p;
    ++hit_count;
  }
}

// Merges position by position and indexes b across a's full length; every pattern built by
// init_pat or by this merge has span positions. Disjoint sets give their union at a cost of 1;
// overlapping sets give their intersection, and each side pays the share of its bases it gives up.
// A with G gives R at a cost of 1; R with A gives A at a cost of (2 - 1) / 2 = 0.5.
void FindConservSiteTree::up_like_combine(DnaSeqPattern& a, DnaSeqPattern& b, int node) {
  DnaSeqPattern& res = patterns[node];
  reset_pattern(res);
  res.m_mismatch = max_degen;
  const size_t n = a.m_pat.size();
  for (size_t i = 0; i < n; ++i) {
    const DnaSeqDegChar x = a.m_pat[i];
    const DnaSeqDegChar y = b.m_pat[i];
    DnaSeqDegChar r;
    if ((x.m_code & y.m_code) == 0) {
      r = DnaSeqDegChar(x.m_code | y.m_code);
      parsim_cost += 1.0f;
    } else {
      r = DnaSeqDegChar(x.m_code & y.m_code);
      const int nr = r.get_multip(), nx = x.get_multip(), ny = y.get_multip();
      if (nx > nr) parsim_cost += static_cast<float>(nx - nr) / nx;
      if (ny > nr) parsim_cost += static_cast<float>(ny - nr) / ny;
    }
    res.m_pat.push_back(r);
    res.m_str.push_back(r.get_char_encoding());
  }
  if (logit)
    std::cerr << "aft up like of " << a.m_str << " " << b.m_str << " new = " << res.m_str
              << std::endl;
}

// The frequency printed is the same mean log probability per word that calc reports.
void FindConservSiteTree::print() {
  std::cerr << "parsi " << static_cast<double>(parsim_cost) << " freq "
            << static_cast<double>(surprise) / hit_count << std::endl;
  for (size_t i = 0; i < patterns.size(); ++i)
    std::cerr << i << " = " << patterns[i].m_str << std::endl;
}
