// Containment and distances of degenerate patterns (see patdist.h).
#include "nucbox/patdist.h"

#include <algorithm>
#include <cfloat>
#include <iostream>

#include "nucbox/dnachar.h"

namespace {

// The base set of c as DnaSeqDegChar encodes it, read as its m_code bits.
int base_set(char c) {
  DnaSeqDegChar d;
  d.set_char_encoding(c);
  return d.m_code;
}

// Characters at or above "A" are kept; "1" to "9" become that many "*"; characters at or below "0"
// are dropped. Example: "A2" becomes "A**".
std::string expand_counts(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A') out.push_back(c);
    else if (c > '0') out.append(static_cast<size_t>(c - '0'), '*');
  }
  return out;
}

}  // namespace

bool is_subpat(const std::string& s1, int from1, int to1, const std::string& s2, int from2,
               int to2) {
  // The window test comes before any text comparison: from1 = 10 inside [0, 100] passes, but [0,
  // 100] inside [10, 100] fails.
  if (from1 < from2 || to1 > to2) return false;
  if (s1.size() > s2.size()) return false;
  // Only offsets where s1 lies wholly inside s2 are tried: "AC" against "GRCT" at offsets 0, 1 and
  // 2.
  for (size_t o = 0; o + s1.size() <= s2.size(); ++o) {
    bool ok = true;
    for (size_t j = 0; j < s1.size() && ok; ++j) {
      const int a = base_set(s1[j]), b = base_set(s2[o + j]);
      // Equal characters always match; otherwise s1's bases must all lie in s2's. "AC" at offset 1
      // of "GRCT": A within R, C equal.
      ok = s1[j] == s2[o + j] || (a & ~b) == 0;
    }
    if (ok) return true;
  }
  return false;
}

bool is_subpat(Dna8MerPattern& a, Dna8MerPattern& b) {
  return is_subpat(a.m_str, a.m_from_range, a.m_to_range, b.m_str, b.m_from_range, b.m_to_range);
}

float calc_dist(const std::string& s1, int from1, int to1, const std::string& s2, int from2,
                int to2) {
  // Four "*" on each side let s1 hang over either end of s2 by up to four characters.
  const std::string padded = "****" + s2 + "****";
  std::cerr << "seq " << s1 << " seq2 " << padded << std::endl;
  int best = 0;
  // Offsets 0 .. |padded| - |s1| - 1: the placement against the last characters of the padding
  // is not tried.
  for (long o = 0; o < static_cast<long>(padded.size()) - static_cast<long>(s1.size()); ++o) {
    int same = 0;
    // Only exactly equal characters count, so a "*" of s1 standing on a "*" of the padding counts
    // as agreement.
    for (size_t j = 0; j < s1.size(); ++j) same += s1[j] == padded[o + j];
    best = std::max(best, same);
  }
  // Wildcards of s1 can agree with the padding, so the count may exceed the shorter length; the
  // letter term is then 0, not negative.
  float d = static_cast<float>(std::max(0, static_cast<int>(std::min(s1.size(), s2.size())) - best));
  // Windows [0, 25] and [20, 30] overlap without nesting and add 1; [0, 10] and [20, 30] are
  // disjoint and add 10; [0, 50] holds [20, 30] and adds nothing.
  const bool nested = (from1 <= from2 && to2 <= to1) || (from2 <= from1 && to1 <= to2);
  if (!nested) d += (from1 <= to2 && from2 <= to1) ? 1.0f : 10.0f;
  return d;
}

float calc_dist(Dna8MerPattern& a, Dna8MerPattern& b) {
  return calc_dist(a.m_str, a.m_from_range, a.m_to_range, b.m_str, b.m_from_range, b.m_to_range);
}

float no_gap_dist(const std::string& s1, const std::string& s2) {
  const std::string t1 = expand_counts(s1), t2 = expand_counts(s2);
  const int l1 = static_cast<int>(t1.size()), l2 = static_cast<int>(t2.size());
  float best = FLT_MAX;
  int best_offset = -1;
  // d is where t2 starts relative to t1; [lo, hi) is their overlap in t1. "ACGT" against "CGT" at
  // d = 1: overlap 1..4, overhang 0.5 * (4 + 3 - 6) = 0.5, no mismatches, cost 0.5.
  for (int d = -l2; d < l1; ++d) {
    const int lo = std::max(d, 0), hi = std::min(l2 + d, l1);
    float cost = 0.5f * static_cast<float>(l1 + l2 - 2 * std::max(hi - lo, 0));
    for (int i = lo; i < hi; ++i) {
      const char a = t1[i], b = t2[i - d];
      if (a != b) cost += (a == '*' || b == '*') ? 0.5f : 1.0f;
    }
    // "AC" against "GT": d = -2, -1, 0 and 1 each cost 2, so d = -2 is kept.
    if (cost < best) best = cost, best_offset = d;
  }
  std::cerr << "Dist " << t1 << '\t' << t2 << std::endl;
  std::cerr << "best_d = " << best << std::endl;
  std::cerr << "best_offset = " << best_offset << std::endl;
  return best;
}
