// Profile alignment parameters: the two table files, normalisation, gap-probability set-up and the
// transition lookup by state types.
#include "protein/profparams.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "base/error.h"
#include "protein/substmat.h"
#include "protein/wholetoken.h"
#include "stdalg/alg/logadd.h"

#define PROFPARAMS_FATAL(msg) FATAL_AT("ProfAlignParams", __LINE__, msg)

ProfAlignParams::ProfAlignParams(int n)
    : m_num_symb(n),
      m_ins_lp(n, static_cast<float>(std::log(1.0 / n))),
      m_subs_lp(static_cast<size_t>(n) * n, kLogZero) {
  for (float& v : m_tran_lp) v = kLogZero;
}

void ProfAlignParams::read(std::istream& subs, std::istream& tran) {
  static const char* const kKeys[3] = {"M", "I", "D"};
  for (int r = 0; r < 3; ++r) {
    std::string key;
    float v[3];
    if (!(tran >> key) || !read_whole_token(tran, v[0]) || !read_whole_token(tran, v[1]) ||
        !read_whole_token(tran, v[2]))
      PROFPARAMS_FATAL("Cannot read the values of the " << kKeys[r] << " record of the tran table");
    for (int c = 0; c < 3; ++c) m_tran_lp[3 * r + c] = v[c];
    if (key != kKeys[r])
      PROFPARAMS_FATAL("Bad file format in tran table, should have " << kKeys[r] << " line and found " << key << " instead");
  }
  const int n = m_num_symb;
  for (int row = 0; row < n; ++row) {
    int idx;
    if (!read_whole_token(subs, idx)) PROFPARAMS_FATAL("Cannot read the index of row " << row << " of the subs table");
    if (idx != row) PROFPARAMS_FATAL("Bad file format when reading char subs tab, " << idx << " vs " << row);
    for (int c = 0; c < n; ++c) {
      float p;
      if (!read_whole_token(subs, p)) PROFPARAMS_FATAL("Cannot read value " << c << " of row " << row << " of the subs table");
      m_subs_lp[static_cast<size_t>(row) * n + c] = logf(p);
    }
  }
}

namespace {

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
    const float tot = row_log_sum(v, n);
    subs << row;
    for (int c = 0; c < n; ++c) subs << "\t" << expf(v[c] - tot);
    subs << "\n";
  }
  tran.flush();
  subs.flush();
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
  if (k >= 0) m_tran_lp[k] = log_add(m_tran_lp[k], lp);
}
