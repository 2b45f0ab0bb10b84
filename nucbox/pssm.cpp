// PSSM columns and matrices: normalisation, window scores on both strands, site counting,
// consensus and text output (see pssm.h).
#include "nucbox/pssm.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>

#include "base/error.h"
#include "stdalg/alg/random.h"

const float DnaPSSM::CONSENSUS_SINGLE_THRESH = 0.6f;
const float DnaPSSM::CONSENSUS_DOUBLE_THRESH = 0.85f;
// LOG_ZERO_NORM lies above LOG_ZERO, so a window that fails with LOG_ZERO can never beat
// max_like_match's starting best of LOG_ZERO_NORM.
const float DnaPSSM::LOG_ZERO_NORM = -3.4028236e36f;
const float DnaPSSM::LOG_ZERO = -3.4028235e38f;
// To five digits this equals the log -1.3862944 that resize gives each base of a uniform column,
// so an unknown character scores like a uniform position.
const float DnaPSSM::UNKNOWN_SCORE = -1.38629f;

namespace {

// Column index of a sequence letter: A 0, C 1, G 2, T 3; kOther for any other character and
// kNul for the NUL filler. A table lookup keeps the scan loops free of letter comparisons.
constexpr int kOther = 4, kNul = 5;
// The table is filled once during static initialisation. Every entry starts as kOther and only the
// four upper-case bases and NUL are overwritten, so lower-case letters count as other characters.
struct LetterCodes {
  unsigned char code[256];
  LetterCodes() {
    for (int c = 0; c < 256; ++c) code[c] = kOther;
    code[0] = kNul;
    code[static_cast<unsigned char>('A')] = 0;
    code[static_cast<unsigned char>('C')] = 1;
    code[static_cast<unsigned char>('G')] = 2;
    code[static_cast<unsigned char>('T')] = 3;
  }
};
const LetterCodes kCodes;

inline int letter_code(char c) { return kCodes.code[static_cast<unsigned char>(c)]; }
// Both other characters and NUL become -1. The strict scores treat that as a failed window, and
// the counters treat it as a column to skip.
inline int base_index(char c) {
  const int b = letter_code(c);
  return b < 4 ? b : -1;
}

double trunc_hundredths(float p) { return std::trunc(100.0 * static_cast<double>(p)) / 100.0; }

// The chance that two columns draw the same base: sum over b of p_b q_b.
float column_overlap(const DnaProbVec& p, const DnaProbVec& q) {
  float s = 0;
  for (int b = 0; b < 4; ++b) s += p.m_prob[b] * q.m_prob[b];
  return s;
}

}  // namespace

void log_sum_log(float& a, float b) {
  // Subtracting the larger operand keeps expf's argument at or below 0, so it cannot overflow. For
  // example, a = b = ln 0.5 takes the second branch and gives ln 0.5 + ln 2 = 0, the log of 1.
  if (a > b) {
    if (!std::isinf(b)) a = a + logf(expf(b - a) + 1.0f);
  } else {
    if (std::isinf(a)) a = b;
    else a = b + logf(expf(a - b) + 1.0f);
  }
}

// ---- columns ----

void DnaProbVec::normalize() {
  // For example, counts {1, 1, 2, 0} sum to 4 and become {0.25, 0.25, 0.5, 0}, with the last log
  // set to LOG_ZERO_NORM.
  const float sum = m_prob[0] + m_prob[1] + m_prob[2] + m_prob[3];
  for (int b = 0; b < 4; ++b) {
    m_prob[b] /= sum;
    m_logp[b] = m_prob[b] == 0.0f ? DnaPSSM::LOG_ZERO_NORM : logf(m_prob[b]);
  }
}

void DnaProbVec::normalize_log() {
  // The running log-sum of the four logs is the log of their total, which is subtracted from each
  // log below. Logs {0, 0, 0, 0} give s = ln 4 and probabilities of 0.25.
  float s = m_logp[0];
  for (int b = 1; b < 4; ++b) log_sum_log(s, m_logp[b]);
  std::cerr << "normalize, sum = " << s << " 0 " << m_logp[0] << " 1 " << m_logp[1] << std::endl;
  for (int b = 0; b < 4; ++b) {
    m_logp[b] -= s;
    m_prob[b] = expf(m_logp[b]);
  }
}

float DnaProbVec::get_entropy() const {
  float h = 0;
  // The logs are natural, so the result is in nats: a uniform column gives ln 4 ≈ 1.386. Zero
  // probabilities are skipped because p ln p tends to 0 as p does.
  for (int b = 0; b < 4; ++b)
    if (m_prob[b] != 0.0f) h -= m_prob[b] * m_logp[b];
  return h;
}

float DnaProbVec::get_max_log_prob() const { return *std::max_element(m_logp, m_logp + 4); }

void DnaProbVec::reset(const std::vector<float>& prior) {
  for (int b = 0; b < 4; ++b) {
    m_prob[b] = prior[b];
    m_logp[b] = m_prob[b] == 0.0f ? DnaPSSM::LOG_ZERO : logf(m_prob[b]);
  }
}

std::ostream& operator<<(std::ostream& out, const DnaProbVec& v) {
  for (int b = 0; b < 4; ++b) {
    if (b) out << '\t';
    out << trunc_hundredths(v.m_prob[b]);
  }
  return out << std::endl;
}

// ---- matrix ----

void DnaPSSM::resize(int n) {
  // Normalising the uniform column fills its logs. std::vector::resize copies it only into new
  // slots, so existing columns keep their counts and logs.
  DnaProbVec uniform;
  for (float& p : uniform.m_prob) p = 0.25f;
  uniform.normalize();
  m_cols.resize(static_cast<size_t>(n), uniform);
}

float DnaPSSM::get_max_ll() const {
  float s = 0;
  // Columns score independently, so the sum of each column's largest log is the top score of any
  // window made only of A, C, G and T.
  for (const DnaProbVec& c : m_cols) s += c.get_max_log_prob();
  return s;
}

void DnaPSSM::calc_like(const std::string& s, float& ll) const {
  std::string::const_iterator it = s.begin();
  calc_like(it, ll);
}

void DnaPSSM::calc_like(std::string::const_iterator& it, float& ll) const {
  // Reading through a raw pointer relies on std::string's terminating NUL: a window that runs past
  // the end meets it and stops there.
  const char* w = std::to_address(it);
  ll = 0;
  for (size_t k = 0; k < m_cols.size(); ++k) {
    const int b = base_index(w[k]);  // a NUL (string end) stops here
    if (b < 0) {
      ll = LOG_ZERO;
      return;
    }
    ll += m_cols[k].m_logp[b];
  }
}

void DnaPSSM::calc_like_rc(const std::string& s, float& ll) const {
  std::string::const_iterator it = s.begin();
  calc_like_rc(it, ll);
}

void DnaPSSM::calc_like_rc(std::string::const_iterator& it, float& ll) const {
  const char* w = std::to_address(it);
  const size_t n = m_cols.size();
  ll = 0;
  for (size_t k = 0; k < n; ++k) {
    const int b = base_index(w[k]);
    if (b < 0) {
      ll = LOG_ZERO;
      return;
    }
    // Column n - 1 - k with base 3 - b scores the reverse complement, since A pairs with T and C
    // with G. For n = 2 the window AC scores G in column 0 and T in column 1, which is GT.
    ll += m_cols[n - 1 - k].m_logp[3 - b];
  }
}

void DnaPSSM::scan_range(int len, int& first, int& end) const {
  const int n = length();
  // With len 10, n 4 and the default range, first is 0 and end is min(1000000, 7) = 7, so the last
  // window is 6..9. An m_from at or past end leaves the range empty.
  if (len < n) {
    first = end = 0;
    return;
  }
  first = std::max(m_from, 0);
  end = std::min(m_to, len - n + 1);
}

// Unlike calc_like, only a NUL fails the window here, and other non-base characters add
// UNKNOWN_SCORE. scan_range keeps every window inside the string, so a NUL met here lies within
// the sequence, as the letter promoters' filler does.
float DnaPSSM::scan_forward(const char* w) const {
  const DnaProbVec* cols = m_cols.data();
  const size_t n = m_cols.size();
  float sum = 0;
  for (size_t k = 0; k < n; ++k) {
    const int b = letter_code(w[k]);
    if (b < 4) {
      sum += cols[k].m_logp[b];
    } else {
      if (b == kNul) return LOG_ZERO;
      sum += UNKNOWN_SCORE;
    }
  }
  return sum;
}

float DnaPSSM::scan_reverse(const char* w) const {
  const DnaProbVec* cols = m_cols.data();
  const size_t n = m_cols.size();
  float sum = 0;
  for (size_t k = 0; k < n; ++k) {
    const int b = letter_code(w[k]);
    if (b < 4) {
      sum += cols[n - 1 - k].m_logp[3 - b];
    } else {
      if (b == kNul) return LOG_ZERO;
      sum += UNKNOWN_SCORE;
    }
  }
  return sum;
}

std::string::const_iterator DnaPSSM::max_like_match(const std::string& s, float& best,
                                                    int& strand) const {
  const int len = static_cast<int>(s.size()), n = length();
  if (len < n) {
    best = LOG_ZERO;
    return s.begin();
  }
  best = LOG_ZERO_NORM;
  int result = 0, first, end;
  scan_range(len, first, end);
  const char* seq = s.data();
  const DnaProbVec* cols = m_cols.data();
  for (int i = first; i < end; ++i) {
    // Forward strand, abandoned as soon as the partial sum falls below the best so far (with
    // log-odds columns a later positive column could have recovered it; the rule is part of the
    // result).
    const char* w = seq + i;
    float sum = 0;
    bool whole = true;
    for (int k = 0; k < n; ++k) {
      const int b = letter_code(w[k]);
      if (b < 4) {
        sum += cols[k].m_logp[b];
      } else if (b == kNul) {
        whole = false;
        break;
      } else {
        sum += UNKNOWN_SCORE;
      }
      // Early exit: with best at -5 and a partial sum of -6 after two columns, the window is
      // dropped even if its later columns are positive. A NUL drops it the same way.
      if (sum < best) {
        whole = false;
        break;
      }
    }
    // Strict comparisons keep the earlier start on ties. The reverse strand is scored in full
    // without early exit and must beat a forward score at the same start.
    if (whole && sum > best) {
      best = sum;
      result = i;
      strand = 1;
    }
    if (m_dir) {
      const float r = scan_reverse(w);
      if (r > best) {
        best = r;
        result = i;
        strand = -1;
      }
    }
  }
  return s.begin() + result;
}

static void require_cover(const char* what, size_t size, int first, int end) {
  // Only a non-empty range is checked, and the vectors need index end - 1. For example, len 10 and
  // n 4 require at least 7 entries.
  if (first < end && size < static_cast<size_t>(end))
    FATAL(what << ": vector of " << size << " entries does not cover start " << end - 1);
}

void DnaPSSM::update_like_vec(const std::string& s, std::vector<float>& like,
                              std::vector<float>& delta, std::vector<signed char>& strand) const {
  int first, end;
  scan_range(static_cast<int>(s.size()), first, end);
  require_cover("update_like_vec", std::min({like.size(), delta.size(), strand.size()}), first,
                end);
  for (int i = first; i < end; ++i) {
    float f = scan_forward(s.data() + i);
    strand[i] = 1;
    if (m_dir) {
      const float r = scan_reverse(s.data() + i);
      if (r > f) {
        f = r;
        strand[i] = -1;
      }
    }
    // A failed window sets both like and delta to LOG_ZERO rather than a difference against its
    // old score. Starts outside the range keep their entries.
    if (f == LOG_ZERO) {
      like[i] = delta[i] = LOG_ZERO;
    } else {
      delta[i] = f - like[i];
      like[i] = f;
    }
  }
}

void DnaPSSM::count(std::string::const_iterator it, float w, int strand) {
  const char* s = std::to_address(it);
  const int n = length();
  for (int k = 0; k < n; ++k) {
    // Non-base characters, NUL included, add nothing to their column, and any strand other than 1
    // counts the reverse complement. Only m_prob changes, so the logs are out of date until
    // normalize() runs.
    const int b = base_index(s[k]);
    if (b < 0) continue;
    if (strand == 1) m_cols[k].m_prob[b] += w;
    else m_cols[n - 1 - k].m_prob[3 - b] += w;
  }
}

void DnaPSSM::count_weighted(const std::string& s, std::vector<float>& w,
                             std::vector<signed char>& strand, float thresh) {
  int first, end;
  scan_range(static_cast<int>(s.size()), first, end);
  require_cover("count_weighted", std::min(w.size(), strand.size()), first, end);
  for (int i = first; i < end; ++i)
    if (w[i] >= thresh) count(s.begin() + i, w[i], strand[i]);
}

void DnaPSSM::count_log_weighted(const std::string& s, std::vector<float>& w,
                                 std::vector<signed char>& strand, float thresh) {
  int first, end;
  scan_range(static_cast<int>(s.size()), first, end);
  require_cover("count_log_weighted", std::min(w.size(), strand.size()), first, end);
  const int n = length();
  for (int i = first; i < end; ++i) {
    if (w[i] < thresh) continue;
    for (int k = 0; k < n; ++k) {
      const int b = base_index(s[i + k]);
      if (b < 0) continue;
      // The weight is added in log space into m_logp only; normalize_logs() later rebuilds the
      // probabilities from those logs.
      if (strand[i] == 1) log_sum_log(m_cols[k].m_logp[b], w[i]);
      else log_sum_log(m_cols[n - 1 - k].m_logp[3 - b], w[i]);
    }
  }
}

void DnaPSSM::normalize() {
  for (DnaProbVec& c : m_cols) c.normalize();
}

void DnaPSSM::normalize_logs() {
  for (DnaProbVec& c : m_cols) c.normalize_log();
}

void DnaPSSM::reset_prior(const std::vector<float>& prior) {
  for (DnaProbVec& c : m_cols) c.reset(prior);
}

float DnaPSSM::dot_product(DnaPSSM& other) {
  if (other.length() != length())
    FATAL_AT("DnaPSSM", 548,
             "dot product support equal sized profiles, extend the code if you ment something else");
  // Two uniform columns overlap 4 × 0.25 × 0.25 = 0.25, so two uniform PSSMs of length n give
  // 0.25^n.
  float prod = 1;
  for (int k = 0; k < length(); ++k) prod *= column_overlap(m_cols[k], other.m_cols[k]);
  return prod;
}

float DnaPSSM::log_dot_product(DnaPSSM& other) {
  if (other.length() != length())
    FATAL_AT("DnaPSSM", 561,
             "dot product support equal sized profiles, extend the code if you ment something else");
  // Summed per column so that long profiles do not underflow the product.
  float log_prod = 0;
  // A column pair with no base in common has an overlap of 0, and logf(0) makes the whole sum
  // minus infinity.
  for (int k = 0; k < length(); ++k) log_prod += logf(column_overlap(m_cols[k], other.m_cols[k]));
  return log_prod;
}

void DnaPSSM::permut_randomize() {
  for (int i = length() - 1; i > 0; --i) {
    const int j = rand_index(i + 1);
    if (j != i) std::swap(m_cols[i], m_cols[j]);
  }
}

void DnaPSSM::write_tab(std::ostream& out, int id) {
  for (int k = 0; k < length(); ++k) {
    out << id << '\t' << k;
    for (int b = 0; b < 4; ++b) out << '\t' << trunc_hundredths(m_cols[k].m_prob[b]);
    out << '\n';
  }
}

std::string DnaPSSM::get_consensus() const {
  // Keys trunc(1000 p) * 4 + base: sorting them ranks by truncated probability, ties broken
  // T > G > C > A by the base in the low bits.
  const int single = static_cast<int>(4000.0 * CONSENSUS_SINGLE_THRESH);  // 2400
  const int pair = static_cast<int>(4000.0 * CONSENSUS_DOUBLE_THRESH);    // 3400
  static const char kBase[] = "ACGT";
  // These are the two-base IUPAC letters, indexed by the two top bases. The '?' diagonal is never
  // reached, because the two top keys always carry different bases in their low bits.
  static const char kPair[4][4] = {{'?', 'M', 'R', 'W'}, {'M', '?', 'S', 'Y'},
                                   {'R', 'S', '?', 'K'}, {'W', 'Y', 'K', '?'}};
  std::string out;
  for (const DnaProbVec& c : m_cols) {
    int keys[4];
    for (int b = 0; b < 4; ++b) {
      // Truncated toward zero (negative too); NaN counts as 0, and huge unnormalised counts
      // saturate so that a key and the sum of two keys stay within an int.
      const double p = static_cast<double>(c.m_prob[b]);
      const int t = std::isnan(p) ? 0 : static_cast<int>(std::clamp(1000.0 * p, -2.5e8, 2.5e8));
      keys[b] = t * 4 + b;
    }
    std::sort(keys, keys + 4);
    // For example, {0.75, 0.125, 0.125, 0} gives a top key of 3000 > 2400 and the letter A. {0.5,
    // 0, 0.5, 0} gives top keys 2002 (G) and 2000 (A), which sum to 4002 >= 3400, hence R.
    if (keys[3] > single) out += kBase[keys[3] & 3];
    else if (keys[3] + keys[2] >= pair) out += kPair[keys[3] & 3][keys[2] & 3];
    else out += '*';
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const DnaPSSM& p) {
  std::cerr << "[" << p.m_from << "," << p.m_to << "] dir=" << (p.m_dir ? 1 : 0) << std::endl;
  for (const DnaProbVec& c : p.m_cols) out << c << '\n';
  for (const DnaProbVec& c : p.m_cols) {
    for (int b = 0; b < 4; ++b) {
      if (b) out << '\t';
      out << c.m_logp[b];
    }
    out << '\n';
  }
  return out;
}
