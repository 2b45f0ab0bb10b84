// Profile alignment parameters: the two table files, normalisation, gap-probability set-up and the
// transition lookup by state types.
#include "protein/profparams.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "base/error.h"
#include "protein/substmat.h"
#include "protein/tablefield.h"
#include "stdalg/alg/logadd.h"

// Prefixes each fatal message with the class name and the source line.
#define PROFPARAMS_FATAL(msg) FATAL_AT("ProfAlignParams", __LINE__, msg)

// Insert emissions start uniform: with n = 4 each is ln 0.25.
ProfAlignParams::ProfAlignParams(int n)
    : m_num_symb(n),
      m_ins_lp(n, static_cast<float>(std::log(1.0 / n))),
      m_subs_lp(static_cast<size_t>(n) * n, kLogZero) {
  for (float& v : m_tran_lp) v = kLogZero;
}

// Reads the transition table first, then the substitution table. Each value is checked by
// TableField as it is taken.
void ProfAlignParams::read(std::istream& subs, const std::string& subs_source, std::istream& tran,
                           const std::string& tran_source) {
  static const char* const kKeys[3] = {"M", "I", "D"};
  TableReader t(tran, tran_source);
  TableField f;
  for (int r = 0; r < 3; ++r) {
    f.take(t);
    const std::string key = f.text;
    // Taken before the values are read, so a key error names the key's own line. Before any line
    // has been read, only the source is named.
    const std::string key_where = t.number() > 0 ? t.where() : t.source();
    float v[3];
    for (int c = 0; c < 3; ++c) {
      f.take(t);
      // An empty key means the table has ended. Each of the three values then reports that, rather
      // than a parse problem.
      const std::string problem = key.empty() ? "the table ends here" : f.as_log_prob(v[c]);
      if (!problem.empty())
        PROFPARAMS_FATAL("Cannot read the values of the " << kKeys[r] << " record of the tran table" << at(t, problem));
    }
    // The key is checked only after its three values are read. Nothing is stored for a record
    // whose key is out of order.
    if (key != kKeys[r]) {
      PROFPARAMS_FATAL("Bad file format in tran table, should have " << kKeys[r] << " line and found " << key
                                                                     << " instead (" << key_where << ")");
    }
    for (int c = 0; c < 3; ++c) m_tran_lp[3 * r + c] = v[c];
  }
  if (t.more()) t.fail("the tran table holds more than its 3 records");

  const int n = m_num_symb;
  TableReader s(subs, subs_source);
  for (int row = 0; row < n; ++row) {
    int idx = 0;
    f.take(s);
    std::string problem = f.as_int(idx);
    if (!problem.empty()) PROFPARAMS_FATAL("Cannot read the index of row " << row << " of the subs table" << at(s, problem));
    // Row indices must run 0, 1, ... in order, so a repeated or skipped index is fatal.
    if (idx != row)
      PROFPARAMS_FATAL("Bad file format when reading char subs tab, " << idx << " vs " << row << " (" << s.where() << ")");
    for (int c = 0; c < n; ++c) {
      float p = 0;
      f.take(s);
      problem = f.as_prob(p);
      if (!problem.empty())
        PROFPARAMS_FATAL("Cannot read value " << c << " of row " << row << " of the subs table" << at(s, problem));
      m_subs_lp[static_cast<size_t>(row) * n + c] = logf(p);
    }
  }
  if (s.more()) s.fail("the subs table holds more than its " + std::to_string(n) + " rows");
}

namespace {

// Adds the row's log values with log_add, starting from kLogZero, to get the log of the row total.
float row_log_sum(const float* row, int n) {
  float s = kLogZero;
  for (int c = 0; c < n; ++c) s = log_add(s, row[c]);
  return s;
}

}  // namespace

void ProfAlignParams::write(std::ostream& subs, std::ostream& tran) const {
  static const char* const kKeys[3] = {"M", "I", "D"};
  for (int r = 0; r < 3; ++r)
    tran << kKeys[r] << "\t" << m_tran_lp[3 * r] << "\t" << m_tran_lp[3 * r + 1] << "\t" << m_tran_lp[3 * r + 2] << "\n";
  const int n = m_num_symb;
  for (int row = 0; row < n; ++row) {
    const float* v = &m_subs_lp[static_cast<size_t>(row) * n];
    // Rows are written normalised: logs of 2 and 6 give a total of log 8, so the row is written as
    // 0.25 and 0.75. Transitions are written as held.
    const float tot = row_log_sum(v, n);
    subs << row;
    for (int c = 0; c < n; ++c) subs << "\t" << expf(v[c] - tot);
    subs << "\n";
  }
  tran.flush();
  subs.flush();
  // Checked after both flushes, so a failure on either stream is fatal.
  if (!tran || !subs) PROFPARAMS_FATAL("Cannot write the profile alignment tables");
}

void ProfAlignParams::print(std::ostream& out) const {
  static const char* const kLabels[3] = {"Match-> ", "Insert-> ", "Delete-> "};
  for (int r = 0; r < 3; ++r)
    out << kLabels[r] << m_tran_lp[3 * r] << "\t" << m_tran_lp[3 * r + 1] << "\t" << m_tran_lp[3 * r + 2] << "\n";
  const int n = m_num_symb;
  for (int row = 0; row < n; ++row) {
    const float* v = &m_subs_lp[static_cast<size_t>(row) * n];
    const float tot = row_log_sum(v, n);
    out << row << "\t";
    for (int c = 0; c < n; ++c) out << "\t" << expf(v[c] - tot);
    out << "\n";
  }
}

// Subtracts each row's log total. For example, a row of kLogZero and ln 5 becomes probabilities 0
// and 1.
void ProfAlignParams::normalize() {
  for (int r = 0; r < 3; ++r) {
    float* v = &m_tran_lp[3 * r];
    const float t = log_add(log_add(v[0], v[1]), v[2]);
    for (int c = 0; c < 3; ++c) v[c] -= t;
  }
  const int n = m_num_symb;
  for (int row = 0; row < n; ++row) {
    float* v = &m_subs_lp[static_cast<size_t>(row) * n];
    const float tot = row_log_sum(v, n);
    for (int c = 0; c < n; ++c) v[c] -= tot;
  }
}

void ProfAlignParams::init_tran_gap(const SymbSubstMat& m, float open, float ext) {
  const int n = m_num_symb;
  const int r = m.m_max_symbol_id;
  // Entry (i, j) is read at i * r + j. This needs r >= n, and the last index read, (n - 1) * r + n
  // - 1, must be below the size. long keeps the product from overflowing int.
  if (n > 0 && (r < n || static_cast<long>(n - 1) * r + n > static_cast<long>(m.m_mat.size())))
    PROFPARAMS_FATAL("Substitution matrix of row length " << r << " and " << m.m_mat.size()
                                                          << " entries is too small for " << n << " symbols");
  const float lo = logf(open), le = logf(ext), rest = logf(1 - open - ext);
  const float t[9] = {logf(1 - 2 * open), lo, lo, rest, le, lo, rest, lo, le};
  for (int k = 0; k < 9; ++k) m_tran_lp[k] = t[k];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m_subs_lp[static_cast<size_t>(i) * n + j] = logf(m.m_mat[static_cast<size_t>(i) * r + j]);
}

int ProfAlignParams::tran_index(ProfileHMM::StateType from, ProfileHMM::StateType to) {
  if (from == ProfileHMM::Start) from = ProfileHMM::M;
  if (to == ProfileHMM::Fin) to = ProfileHMM::M;
  auto idx = [](ProfileHMM::StateType t) {
    return t == ProfileHMM::M ? 0 : t == ProfileHMM::I ? 1 : t == ProfileHMM::D ? 2 : -1;
  };
  const int f = idx(from), c = idx(to);
  return f < 0 || c < 0 ? -1 : 3 * f + c;
}

float ProfAlignParams::get_type_type_lp(ProfileHMM::StateType from, ProfileHMM::StateType to) const {
  const int k = tran_index(from, to);
  return k < 0 ? std::numeric_limits<float>::quiet_NaN() : m_tran_lp[k];
}

void ProfAlignParams::add_type_type_lp(ProfileHMM::StateType from, ProfileHMM::StateType to, float lp) {
  const int k = tran_index(from, to);
  // Adds lp to the stored probability in log space. A pair with no entry is dropped silently.
  if (k >= 0) m_tran_lp[k] = log_add(m_tran_lp[k], lp);
}
