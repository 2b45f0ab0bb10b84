// Degenerate letter patterns: text grammar, windowed search and kernel windows (see pattern.h).
#include "nucbox/pattern.h"

#include <algorithm>
#include <ostream>

namespace {

inline bool is_specific(int code) {
  return code == 1 || code == 2 || code == 4 || code == 8 || code == 16;
}

}  // namespace

// Rebuilds both the positions and the text from nothing, so a second call replaces the first
// pattern completely.
void DnaSeqPattern::init_str(const std::string& text) {
  m_pat.clear();
  m_str.clear();
  for (char c : text) {
    // A character c from "0" to "@" adds c - '0' star positions: "0" adds none and "@" adds 16.
    // For example, "A3C" becomes five positions with the text "A***C".
    if (c >= '0' && c <= '@') {
      for (int r = c - '0'; r > 0; --r) {
        // Code 15 allows A, G, C and T but not the gap bit 16, so a star position fails against
        // "-" in match_prefix.
        m_pat.push_back(DnaSeqDegChar(15));
        m_str.push_back('*');
      }
    } else {
      DnaSeqDegChar d;
      d.set_char_encoding(c);
      m_pat.push_back(d);
      m_str.push_back(c);
    }
  }
}

bool DnaSeqPattern::match_prefix(pos_iter pos, int& mismatches) const {
  const size_t len = m_pat.size();
  // In exact mode the first failing position ends the scan, so mismatches is 1 however many more
  // would fail.
  if (m_mismatch == 0) {
    for (size_t i = 0; i < len; ++i)
      if ((m_pat[i].m_code & letter_bit(pos[i])) == 0) {
        mismatches = 1;
        return false;
      }
    mismatches = 0;
    return true;
  }
  int fails = 0;
  for (size_t i = 0; i < len; ++i)
    if ((m_pat[i].m_code & letter_bit(pos[i])) == 0 && ++fails > m_mismatch) {
      mismatches = fails;
      return false;
    }
  mismatches = fails;
  return true;
}

bool DnaSeqPattern::match_prefix(pos_iter pos) const {
  int m;
  return match_prefix(pos, m);
}

// Start positions s of the window: m_from_range <= s and s + L <= min(n, m_to_range).
static void window(const DnaSeqPattern& p, int n, int& first, int& end) {
  // A negative m_from_range is clamped to 0.
  first = std::max(p.m_from_range, 0);
  const int to = p.m_to_range == -1 ? n : std::min(p.m_to_range, n);
  // end is exclusive. For example, n 10, L 4 and no limit give end 7, so the starts run from 0 to
  // 6 and the last one covers letters 6..9. When L exceeds the usable length, end <= first and the
  // callers' loops do nothing.
  end = to - p.length() + 1;
}

bool DnaSeqPattern::match(const std::string& seq) const {
  // An empty sequence gives false even for an empty pattern.
  if (seq.empty()) return false;
  int first, end;
  window(*this, static_cast<int>(seq.size()), first, end);
  for (int s = first; s < end; ++s)
    if (match_prefix(seq.begin() + s)) return true;
  return false;
}

int DnaSeqPattern::match_count(const std::string& seq) const {
  if (seq.empty()) return 0;
  int first, end, count = 0;
  window(*this, static_cast<int>(seq.size()), first, end);
  for (int s = first; s < end; ++s)
    if (match_prefix(seq.begin() + s)) ++count;
  return count;
}

DnaSeqPattern::pos_iter DnaSeqPattern::match_from(const std::string& seq, pos_iter from) const {
  if (seq.empty()) return seq.end();
  int first, end;
  window(*this, static_cast<int>(seq.size()), first, end);
  // A from before the window start is raised to the window's first start.
  for (int s = std::max(first, static_cast<int>(from - seq.begin())); s < end; ++s)
    if (match_prefix(seq.begin() + s)) return seq.begin() + s;
  return seq.end();
}

void DnaSeqPattern::prune(int n) {
  // Growing appends positions that allow nothing. Shrinking drops the trailing positions and their
  // text.
  m_pat.resize(static_cast<size_t>(n), DnaSeqDegChar(0));
  m_str.resize(static_cast<size_t>(n), '\0');
}

void DnaSeqPattern::get_prefix(DnaSeqPattern& out, int n) const {
  // The copy also carries over the window and m_mismatch, which prune leaves untouched.
  out = *this;
  out.prune(n);
}

void DnaSeqPattern::get_prefix(std::string& out, int n) const {
  out = m_str.substr(0, static_cast<size_t>(n));
  // The result always has exactly n characters, padded with NUL past the text.
  out.resize(static_cast<size_t>(n), '\0');
}

void DnaSeqPattern::get_suffix(std::string& out, int n) const {
  // Needs n <= length(); the last n characters are returned.
  out = m_str.substr(m_str.size() - static_cast<size_t>(n));
}

void DnaSeqPattern::init_suffix(const DnaSeqPattern& src, int n) {
  // Keeps the last n positions and text of src, together with its window and tolerance.
  const size_t from = src.m_pat.size() - static_cast<size_t>(n);
  m_pat.assign(src.m_pat.begin() + from, src.m_pat.end());
  m_str = src.m_str.substr(from);
  m_to_range = src.m_to_range;
  m_from_range = src.m_from_range;
  m_mismatch = src.m_mismatch;
}

void DnaSeqPattern::get_kernel_substr(int pos, DnaSeqDegChar c, std::string& out, int k) const {
  const int len = length();
  // The windows [s, s + k) that contain pos and fit inside the pattern are those with lo <= s <=
  // hi.
  const int lo = std::max(pos - k + 1, 0), hi = std::min(pos, len - k);
  // Score of the window at lo, then slid right one position at a time.
  int score = 0;
  for (int i = lo; i < lo + k; ++i) score += is_specific(m_pat[i].m_code);
  int best = score, best_start = lo;
  for (int s = lo + 1; s <= hi; ++s) {
    score += is_specific(m_pat[s + k - 1].m_code) - is_specific(m_pat[s - 1].m_code);
    // Only a strictly higher score moves best_start, so ties keep the leftmost window. For
    // example, with "A1C1G" (A*C*G), pos 2 and k 3, the windows at 0, 1 and 2 score 2, 1 and 2, so
    // the window at 0 is kept.
    if (score > best) best = score, best_start = s;
  }
  out = m_str.substr(static_cast<size_t>(best_start), static_cast<size_t>(k));
  // Since best_start lies between lo and hi, pos - best_start lies between 0 and k - 1.
  out[pos - best_start] = c.get_char_encoding();
}

std::ostream& operator<<(std::ostream& os, const DnaSeqPattern& p) { return os << p.m_str; }

bool dnapat_match(const std::string& pat, std::string::const_iterator pos) {
  for (size_t i = 0; i < pat.size(); ++i)
    if (pat[i] != '*' && pat[i] != pos[i]) return false;
  return true;
}

int count_dnapat_match(std::string::const_iterator begin, std::string::const_iterator end,
                       const std::string& pat) {
  std::string expanded;
  for (char c : pat) {
    // "@" itself is not above "@", so it expands to 16 stars. Characters at or below "0", "*"
    // among them, add nothing.
    if (c > '@') expanded.push_back(c);
    else if (c > '0') expanded.append(static_cast<size_t>(c - '0'), '*');
  }
  const long len = static_cast<long>(expanded.size());
  int count = 0;
  // Starts stop once fewer than len letters remain. An empty expanded pattern counts every start
  // from begin up to end. For example, "A2" expands to "A**", so a 5-letter range tries starts 0,
  // 1 and 2.
  for (auto s = begin; end - s >= len && s != end; ++s)
    if (dnapat_match(expanded, s)) ++count;
  return count;
}

int count_dnapat_match(const std::string& seq, const std::string& pat) {
  return count_dnapat_match(seq.begin(), seq.end(), pat);
}
