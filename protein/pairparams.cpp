// Pair HMM parameters: the two table files, the dump and the normalisation of counts.
#include "protein/pairparams.h"

#include <cmath>
#include <iostream>
#include <string>

#include "base/error.h"
#include "protein/hmm.h"
#include "protein/tablefield.h"
#include "stdalg/alg/logadd.h"

namespace {

// ln 2. normalize subtracts it to halve the M-G count and to average each pair of transposed
// substitution entries.
constexpr double kLn2 = 0.69314718055994530942;

}  // namespace

PairAlignParams::PairAlignParams(int n)
    : m_mm_lp(kLogZero),
      m_mg_lp(kLogZero),
      m_gg_lp(kLogZero),
      m_gm_lp(kLogZero),
      m_mf_lp(kLogZero),
      m_gf_lp(kLogZero),
      m_num_symb(n),
      m_xgap_lp(n, logf(0.25f)),
      m_ygap_lp(n, logf(0.25f)),
      m_subs_lp(static_cast<size_t>(n) * n, kLogZero) {}

void PairAlignParams::read(std::istream& subs, const std::string& subs_source, std::istream& tran,
                           const std::string& tran_source) {
  // One expected tran record: its key, the field it fills, and the fixed number and phrase used
  // for a key mismatch.
  struct Rec {
    const char* key;
    float* field;
    int line;
    const char* what;
  };
  // The array order is the order read requires in the file. The fixed numbers appear in mismatch
  // messages as PairAlignParams(120), PairAlignParams(123) and so on, and the death tests match on
  // them.
  const Rec recs[6] = {{"M-M", &m_mm_lp, 120, "should have M-M line"},
                       {"M-G", &m_mg_lp, 123, "should have a M-G line"},
                       {"G-M", &m_gm_lp, 127, "should have G-M line"},
                       {"G-G", &m_gg_lp, 131, "should have G-G line"},
                       {"M-F", &m_mf_lp, 135, "should have M-F line"},
                       {"G-F", &m_gf_lp, 139, "should have G-F line"}};
  TableReader t(tran, tran_source);
  TableField f;
  for (const Rec& r : recs) {
    f.take(t);
    const std::string key = f.text;
    // Taken before the value token, so a key mismatch names the key's line. When no line has been
    // read yet, only the source name is given.
    const std::string key_where = t.number() > 0 ? t.where() : t.source();
    float v = 0;
    f.take(t);
    // An empty key means the table has ended. This is reported as a value problem before the key
    // is compared, so a short table fails with "the table ends here". A bad value also fails
    // before a wrong key on the same line.
    const std::string problem = key.empty() ? "the table ends here" : f.as_log_prob(v);
    if (!problem.empty()) {
      FATAL_AT("PairAlignParams", __LINE__,
               "Cannot read the value of the " << r.key << " record of the tran table" << at(t, problem));
    }
    if (key != r.key) {
      FATAL_AT("PairAlignParams", r.line,
               "Bad file format in tran table, " << r.what << " and found " << key << " instead ("
                                                 << key_where << ")");
    }
    *r.field = v;
  }
  if (t.more()) t.fail("the tran table holds more than its 6 records");

  const int n = m_num_symb;
  // Sizes the table to n * n. The loop below overwrites every entry, row by row.
  m_subs_lp.resize(static_cast<size_t>(n) * n, kLogZero);
  TableReader s(subs, subs_source);
  for (int row = 0; row < n; ++row) {
    int idx = 0;
    f.take(s);
    std::string problem = f.as_int(idx);
    if (!problem.empty()) {
      FATAL_AT("PairAlignParams", __LINE__,
               "Cannot read the index of row " << row << " of the subs table" << at(s, problem));
    }
    // Rows must come in order 0 .. n - 1. A skipped row fails as "2 vs 1", for example.
    if (idx != row) {
      FATAL_AT("PairAlignParams", 144, "Bad file format when reading char subs tab, " << idx << " vs " << row
                                                                                   << " (" << s.where() << ")");
    }
    for (int c = 0; c < n; ++c) {
      float p = 0;
      f.take(s);
      problem = f.as_prob(p);
      if (!problem.empty()) {
        FATAL_AT("PairAlignParams", __LINE__,
                 "Cannot read value " << c << " of row " << row << " of the subs table" << at(s, problem));
      }
      // A probability of 0 becomes logf(0), minus infinity, not the -FLT_MAX that the constructor
      // uses for log 0.
      m_subs_lp[static_cast<size_t>(row) * n + c] = logf(p);
    }
  }
  if (s.more()) s.fail("the subs table holds more than its " + std::to_string(n) + " rows");
}

void PairAlignParams::write(std::ostream& subs, std::ostream& tran) const {
  // Uses the stream's default six significant digits. A reread value can therefore differ from the
  // stored float: -4.123456789 comes back as -4.12346.
  tran << "M-M\t" << m_mm_lp << "\n"
       << "M-G\t" << m_mg_lp << "\n"
       << "G-M\t" << m_gm_lp << "\n"
       << "G-G\t" << m_gg_lp << "\n"
       << "M-F\t" << m_mf_lp << "\n"
       << "G-F\t" << m_gf_lp << "\n";
  const int n = m_num_symb;
  for (int row = 0; row < n; ++row) {
    subs << row;
    // expf turns the logs back into probabilities, the form read's as_prob accepts.
    for (int c = 0; c < n; ++c) subs << "\t" << expf(m_subs_lp[static_cast<size_t>(row) * n + c]);
    subs << "\n";
  }
  // Flushed before the state check, so buffered data that fails to write is also fatal.
  tran.flush();
  subs.flush();
  if (!tran || !subs) FATAL_AT("PairAlignParams", __LINE__, "Cannot write the pair alignment tables");
}

// Tran values are printed as logs. Each substitution is shown as its share of the table's total,
// so the shares sum to 1 even for unnormalised counts, while the gap vectors are exponentiated but
// not scaled.
void PairAlignParams::print(std::ostream& out) const {
  out << "M-M\t" << m_mm_lp << "\n"
      << "M-G\t" << m_mg_lp << "\n"
      << "G-M\t" << m_gm_lp << "\n"
      << "G-G\t" << m_gg_lp << "\n"
      << "M-F\t" << m_mf_lp << "\n"
      << "G-F\t" << m_gf_lp << "\n";
  const int n = m_num_symb;
  float tot = kLogZero;
  for (float v : m_subs_lp) tot = log_add(tot, v);
  for (int row = 0; row < n; ++row) {
    out << row << "\t";
    // With n = 2 and four entries of 0.5, the total is 2 and each entry prints as 0.25.
    for (int c = 0; c < n; ++c) out << "\t" << expf(m_subs_lp[static_cast<size_t>(row) * n + c] - tot);
    out << "\n";
  }
  out << "X gaps:";
  for (float v : m_xgap_lp) out << "\t" << expf(v);
  out << "\n";
  out << "Y gaps:";
  for (float v : m_ygap_lp) out << "\t" << expf(v);
  out << "\n";
}

// Worked case: counts mm = 1, mg = 2, mf = 1. Halving gives mg = 1, then t = 3 and mg = 1 / 2 / 3
// = 1/6, mm = mf = 1/3, so 1/3 + 2/6 + 1/3 = 1.
void PairAlignParams::normalize() {
  // M-G counts both gap states: it is halved here and again after the match total, so that
  // exp(M-M) + 2 exp(M-G) + exp(M-F) = 1.
  m_mg_lp = static_cast<float>(m_mg_lp - kLn2);
  // When all three gap counts are log 0, g is log 0 as well, and each subtraction below gives 0,
  // as the all-log-zero test shows.
  const float g = log_add(log_add(m_gg_lp, m_gm_lp), m_gf_lp);
  std::cerr << "gap tot " << g << "\n";
  m_gm_lp -= g;
  m_gg_lp -= g;
  m_gf_lp -= g;
  const float t = log_add(log_add(m_mm_lp, m_mg_lp), m_mf_lp);
  std::cerr << "match tot " << t << "\n";
  m_mg_lp = static_cast<float>(m_mg_lp - (kLn2 + t));
  m_mm_lp -= t;
  m_mf_lp -= t;

  const int n = m_num_symb;
  float e = kLogZero;
  // X and Y gap counts are pooled into one total e. Each symbol's shared probability is (x_i +
  // y_i) / e: for x = 1, 2, 3, 4 and y = 4, 1, 1, 1, symbol 0 gets 5/17.
  for (int i = 0; i < n; ++i) e = log_add(log_add(e, m_xgap_lp[i]), m_ygap_lp[i]);
  float s = kLogZero;
  for (float v : m_subs_lp) s = log_add(s, v);
  for (int i = 0; i < n; ++i) {
    m_xgap_lp[i] = m_ygap_lp[i] = log_add(m_xgap_lp[i], m_ygap_lp[i]) - e;
    for (int j = 0; j < n; ++j) m_subs_lp[static_cast<size_t>(i) * n + j] -= s;
  }
  // Runs after dividing by s. Each transposed pair becomes its mean, (a + b) / 2, which keeps the
  // total at 1 and makes the table symmetric.
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      float& a = m_subs_lp[static_cast<size_t>(i) * n + j];
      float& b = m_subs_lp[static_cast<size_t>(j) * n + i];
      a = b = static_cast<float>(log_add(a, b) - kLn2);
    }
}
