// Parameter tables, context substitution models and binding-site tables of the regulatory
// phylogeny (see regparams.h).
#include "nucbox/regphylo/regparams.h"

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>

#include "base/error.h"
#include "base/tablereader.h"
#include "nucbox/pssm.h"

// Letters are in code order. Codes outside 0..4, including the "any" code -1, give '*'.
char regphylo_code_letter(int code) {
  static const char kLetters[] = "AGCT-";
  return code >= 0 && code <= 4 ? kLetters[code] : '*';
}

// Only upper-case letters and '-' have codes. Everything else, lower case and '*' included, gives
// -1.
int regphylo_letter_code(char c) {
  switch (c) {
    case 'A': return 0;
    case 'G': return 1;
    case 'C': return 2;
    case 'T': return 3;
    case '-': return 4;
    default: return -1;
  }
}

namespace {

// The n base letters of a record: each the next non-blank character, so that letters may stand
// apart or together ("* * T T" or "**TT"); a token that runs past the n-th letter is refused.
std::string read_letters(TableReader& table, size_t n) {
  // Tokens are appended until n letters are held. For n = 4, "* * T T" is four tokens and "**TT"
  // is one. "** TTT" is refused at "TTT", because 2 + 3 exceeds 4.
  std::string letters;
  while (letters.size() < n) {
    const std::string t = table.word("a base letter");
    if (letters.size() + t.size() > n)
      table.fail("\"" + t + "\" runs past the record's " + std::to_string(n) + " base letters");
    letters += t;
  }
  return letters;
}

}  // namespace

// ---- RegPhyloParams ----

RegPhyloParams::RegPhyloParams(int alpha_size_, int motif_len_, int num_nodes_)
    : num_nodes(num_nodes_), motif_len(motif_len_), alpha_size(alpha_size_) {
  // Sizes, with A letters, K nodes and W motif columns: motif_sub K·W·A², back_sub K·A⁴,
  // back_sub_noctx K·A², and one cell per node for each regulation table.
  const int A = alpha_size, K = num_nodes;
  motif_sub.resize(static_cast<size_t>(K) * motif_len * A * A);
  back_sub.resize(static_cast<size_t>(K) * A * A * A * A);
  back_sub_noctx.resize(static_cast<size_t>(K) * A * A);
  for (auto* v : {&reg_roam, &reg_conserv, &reg_loss, &reg_emerg, &reg_kloss}) v->resize(K);
  reset();
}

void RegPhyloParams::reset() {
  for (auto* v : {&motif_sub, &back_sub, &back_sub_noctx, &reg_roam, &reg_conserv, &reg_loss,
                  &reg_emerg, &reg_kloss})
    v->assign(v->size(), -FLT_MAX);
  root_reg = -FLT_MAX;
  root_noreg = -FLT_MAX;
}

int RegPhyloParams::back_ndx(int k, int p, int c, int pp, int cp) const {
  const int A = alpha_size;
  // Computed in long so that large arguments do not overflow int before the range test. With A =
  // 4, (k, p, c, pp, cp) = (1, 0, 2, 3, 1) gives ((((4 + 0)·4 + 2)·4 + 3)·4 + 1) = 301.
  const long i = (((static_cast<long>(k) * A + p) * A + c) * A + pp) * A + cp;
  if (i < 0 || i >= static_cast<long>(back_sub.size())) {
    std::cerr << "invalid sub id " << k << ' ' << p << ' ' << c << ' ' << pp << ' ' << cp
              << std::endl;
    return -1;
  }
  return static_cast<int>(i);
}

int RegPhyloParams::motif_ndx(int k, int m, int p, int c) const {
  const int A = alpha_size;
  // With A = 4 and W = 8, (k, m, p, c) = (1, 2, 3, 0) gives ((8 + 2)·4 + 3)·4 + 0 = 172.
  const long i = ((static_cast<long>(k) * motif_len + m) * A + p) * A + c;
  if (i < 0 || i >= static_cast<long>(motif_sub.size())) {
    std::cerr << "invalid bssub id " << k << ' ' << m << ' ' << p << ' ' << c << std::endl;
    return -1;
  }
  return static_cast<int>(i);
}

namespace {

// Normalises the cells at the given indexes (-1 = skipped) to log-probabilities. The log-sum starts
// at log 0; a group without counts (sum still log 0) becomes uniform.
void normalize_group(std::vector<float>& tab, const int* ndx, int n) {
  // The log-sum starts at log 0. live counts the indexes that are not -1, so a group made only of
  // -1 indexes is left untouched.
  float s = -FLT_MAX;
  int live = 0;
  for (int i = 0; i < n; ++i)
    if (ndx[i] >= 0) {
      log_sum_log(s, tab[ndx[i]]);
      ++live;
    }
  if (live == 0) return;
  // The sum is still log 0, so no cell had mass. Each live cell gets log(1/live), for example log
  // 0.25 when four cells are live.
  if (s <= -FLT_MAX) {
    const float u = logf(1.0f / static_cast<float>(live));
    for (int i = 0; i < n; ++i)
      if (ndx[i] >= 0) tab[ndx[i]] = u;
    return;
  }
  // Subtracting the log-sum makes the cells' probabilities add to 1.
  for (int i = 0; i < n; ++i)
    if (ndx[i] >= 0) tab[ndx[i]] -= s;
}

// The regulation groups take their sum from the first cell on; empty groups become uniform.
void normalize_cells(std::initializer_list<float*> cells) {
  // Seeded from the first cell rather than from log 0. Both callers pass two or three cells, so
  // begin() is always valid.
  float s = **cells.begin();
  for (auto it = cells.begin() + 1; it != cells.end(); ++it) log_sum_log(s, **it);
  if (s <= -FLT_MAX) {
    const float u = logf(1.0f / static_cast<float>(cells.size()));
    for (float* c : cells) *c = u;
    return;
  }
  for (float* c : cells) *c -= s;
}

}  // namespace

// Groups, with the distribution taken over the last index: back_sub over child base c for each
// node, parent base, parent previous and child previous; back_sub_noctx over c for each node and
// parent; motif_sub over c for each node, column and parent. For regulation, roam, conserve and
// loss form one group, and emergence and kloss form another.
void RegPhyloParams::normalize() {
  const int A = alpha_size;
  std::vector<int> ndx(A);
  for (int k = 0; k < num_nodes; ++k) {
    for (int pp = 0; pp < A; ++pp)
      for (int cp = 0; cp < A; ++cp)
        for (int p = 0; p < A; ++p) {
          for (int c = 0; c < A; ++c) ndx[c] = back_ndx(k, p, c, pp, cp);
          normalize_group(back_sub, ndx.data(), A);
        }
    for (int p = 0; p < A; ++p) {
      for (int c = 0; c < A; ++c) ndx[c] = noctx_ndx(k, p, c);
      normalize_group(back_sub_noctx, ndx.data(), A);
    }
  }
  for (int k = 0; k < num_nodes; ++k)
    for (int m = 0; m < motif_len; ++m)
      for (int p = 0; p < A; ++p) {
        for (int c = 0; c < A; ++c) ndx[c] = motif_ndx(k, m, p, c);
        normalize_group(motif_sub, ndx.data(), A);
      }
  for (int k = 0; k < num_nodes; ++k) {
    normalize_cells({&reg_roam[k], &reg_conserv[k], &reg_loss[k]});
    normalize_cells({&reg_emerg[k], &reg_kloss[k]});
  }
}

// Cells are printed as stored, which means log values once normalize() has run. Cells whose index
// is out of range are left out of their line.
void RegPhyloParams::report(std::ostream& os) {
  const int A = alpha_size;
  os << "Back Model:\n";
  for (int k = 0; k < num_nodes; ++k)
    for (int pp = 0; pp < A; ++pp)
      for (int cp = 0; cp < A; ++cp)
        for (int p = 0; p < A; ++p) {
          os << k << '\t' << pp << '\t' << cp << '\t' << p;
          for (int c = 0; c < A; ++c) {
            const int i = back_ndx(k, p, c, pp, cp);
            if (i >= 0) os << '\t' << back_sub[i];
          }
          os << '\n';
        }
  os << "Motif Model:\n";
  for (int k = 0; k < num_nodes; ++k)
    for (int m = 0; m < motif_len; ++m)
      for (int p = 0; p < A; ++p) {
        os << k << '\t' << m << '\t' << p;
        for (int c = 0; c < A; ++c) {
          const int i = motif_ndx(k, m, p, c);
          if (i >= 0) os << '\t' << motif_sub[i];
        }
        os << '\n';
      }
  os << "Reg Model:\n";
  for (int k = 0; k < num_nodes; ++k)
    os << k << '\t' << reg_roam[k] << '\t' << reg_conserv[k] << '\t' << reg_loss[k] << "\t**\t"
       << reg_emerg[k] << '\t' << reg_kloss[k] << '\n';
}

// ---- ContextSub1Model ----

ContextSub1Model::ContextSub1Model(int n)
    : dim(n + 1), logp_tab(static_cast<size_t>(dim) * dim * dim * dim, logf(1.0f / n)) {}

// Every record is parsed, so a malformed record of another node is still fatal. Only records of
// node set cells. Letters c1..c4 go to parent previous d, own previous c, parent b and own a. For
// example, "* * T T" fills get_logp(3, 3, -1, -1).
void ContextSub1Model::read(std::istream& in, const std::string& source, int node) {
  TableReader table(in, source);
  int got = 0;
  while (table.more()) {
    const int id = table.int_field("a node id", 0);
    const std::string letters = read_letters(table, 4);
    const float p = table.float_field("a probability", TableReader::Domain::prob);
    if (id != node) continue;
    const int d = regphylo_letter_code(letters[0]), c = regphylo_letter_code(letters[1]),
              b = regphylo_letter_code(letters[2]), a = regphylo_letter_code(letters[3]);
    // Codes run from -1 to dim - 2; the gap letter of a four-base model has no cell.
    if (a >= dim - 1 || b >= dim - 1 || c >= dim - 1 || d >= dim - 1) {
      std::cerr << "context model record " << id << ' ' << letters << ' ' << p
                << " has a code outside the model, skipped: " << table.where() << std::endl;
      continue;
    }
    // A later record for the same cell overwrites the earlier one.
    set_logp(a, b, c, d, logf(p));
    ++got;
  }
  if (got == 0) FATAL(source << ": no context model record of node " << node);
  std::cerr << "p of * * T T " << get_logp(3, 3, -1, -1) << std::endl;
  std::cerr << "got " << got << " lines of context model for node " << node << std::endl;
}

void ContextSub1Model::write_line(std::ostream& os, int node, int c1, int c2, int c3, int c4,
                                  float v) const {
  // max_digits10 lets each printed float read back as the same value. The stream's precision is
  // restored afterwards.
  const auto prec = os.precision(std::numeric_limits<float>::max_digits10);
  os << node << '\t' << regphylo_code_letter(c1) << '\t' << regphylo_code_letter(c2) << '\t'
     << regphylo_code_letter(c3) << '\t' << regphylo_code_letter(c4) << '\t' << expf(v)
     << std::endl;
  os.precision(prec);
}

// Lines are written in the order d, c, b, a, the same order read() takes, so the output reads back
// into the same cells. With four codes this is 256 context lines plus 16 "* *" lines.
void ContextSub1Model::write(std::ostream& os, int node) const {
  const int A = dim - 1;
  for (int d = 0; d < A; ++d)
    for (int c = 0; c < A; ++c)
      for (int b = 0; b < A; ++b)
        for (int a = 0; a < A; ++a) write_line(os, node, d, c, b, a, get_logp(a, b, c, d));
  for (int b = 0; b < A; ++b)
    for (int a = 0; a < A; ++a) write_line(os, node, -1, -1, b, a, get_logp(a, b, -1, -1));
}

// The root has no parent, so the parent slots b and d print as '*'. With four codes this is 16
// lines with an own-previous base plus 4 without.
void ContextSub1Model::write_root(std::ostream& os, int node) const {
  const int A = dim - 1;
  for (int c = 0; c < A; ++c)
    for (int a = 0; a < A; ++a) write_line(os, node, -1, c, -1, a, get_logp(a, -1, c, -1));
  for (int a = 0; a < A; ++a) write_line(os, node, -1, -1, -1, a, get_logp(a, -1, -1, -1));
}

void ContextSub1Model::check_params(const RegPhyloParams& params, int node) const {
  if (params.alpha_size != dim - 1)
    FATAL("Context model of " << dim - 1 << " codes set from parameters of alphabet "
                              << params.alpha_size);
  if (node < 0 || node >= params.num_nodes)
    FATAL("Context model node " << node << " outside the parameters' " << params.num_nodes
                                << " nodes");
}

// The parameters' order is (parent, child, parent previous, child previous). This maps to the
// model's (b, a, d, c).
void ContextSub1Model::init_from_params(const RegPhyloParams& params, int s) {
  check_params(params, s);
  const int A = dim - 1;
  for (int d = 0; d < A; ++d)
    for (int c = 0; c < A; ++c)
      for (int b = 0; b < A; ++b)
        for (int a = 0; a < A; ++a) {
          const int i = params.back_ndx(s, b, a, d, c);
          if (i >= 0) set_logp(a, b, c, d, params.back_sub[i]);
        }
  for (int b = 0; b < A; ++b)
    for (int a = 0; a < A; ++a) set_logp(a, b, -1, -1, params.back_sub_noctx[params.noctx_ndx(s, b, a)]);
}

void ContextSub1Model::init_root_from_params(const RegPhyloParams& params, int s) {
  check_params(params, s);
  const int A = dim - 1;
  for (int c = 0; c < A; ++c)
    for (int a = 0; a < A; ++a) {
      // The root's cells copy the parameters' row whose parent and parent-previous codes are both
      // 0.
      const int i = params.back_ndx(s, 0, a, 0, c);
      if (i >= 0) set_logp(a, -1, c, -1, params.back_sub[i]);
    }
  for (int a = 0; a < A; ++a) set_logp(a, -1, -1, -1, params.back_sub_noctx[params.noctx_ndx(s, 0, a)]);
}

// ---- TfbsSub1Model ----

void TfbsSub1Model::set_logp(int pos, int a, int b, int c, float v) {
  // Fatal here, whereas get_logp has no range test.
  const long i = ndx(pos, a, b, c);
  if (i < 0 || i >= static_cast<long>(logp_tab.size()))
    FATAL("index " << i << " too large " << logp_tab.size());
  logp_tab[i] = v;
}

void TfbsSub1Model::read(std::istream& in, const std::string& source, int motif) {
  TableReader table(in, source);
  // Starting num_pos at 0 makes the motif's first record size the table.
  num_pos = 0;
  int got = 0;
  while (table.more()) {
    const int id = table.int_field("a motif id", 0);
    const int pos = table.int_field("a site position", 0, kMaxPos);
    const std::string letters = read_letters(table, 3);
    const float p = table.float_field("a probability", TableReader::Domain::prob);
    if (id != motif) continue;
    if (num_pos <= pos) {
      num_pos = pos + 1;
      table.alloc("the binding-site table", [&] {
        // The table holds num_pos + 1 positions of (dim + 1)³ cells. For example, position 2 with
        // dim 5 gives 4 · 216 = 864 cells. resize keeps existing cells and fills new ones with
        // 0.0.
        logp_tab.resize(static_cast<size_t>(num_pos + 1) * (dim + 1) * (dim + 1) * (dim + 1), 0.0f);
      });
    }
    // Letters run c1 c2 c3 in the file and are stored as (a, b, c) = (c3, c2, c1). A letter with
    // no code goes to the -1 slot.
    set_logp(pos, regphylo_letter_code(letters[2]), regphylo_letter_code(letters[1]),
             regphylo_letter_code(letters[0]), logf(p));
    ++got;
  }
  // Records of other motifs do not count, so a file with none of this motif is fatal.
  if (got == 0) FATAL(source << ": no binding-site record of motif " << motif);
  std::cerr << "done reading mot size " << num_pos << std::endl;
}
