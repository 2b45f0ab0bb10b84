// Parameter tables of the regulatory phylogeny and the per-node substitution models.
//
// RegPhyloParams holds, per node of the species tree, the base substitution along the branch into
// the node (background with a first-order context, background without context, and inside a
// binding site by site column) and the node's regulation events; it accumulates expected counts in
// log space and normalises them into conditional log-probabilities. ContextSub1Model is one node's
// context-dependent substitution table, read from and written to text and set from normalised
// parameters; the promoter-base distributions copy it. TfbsSub1Model is a per-column binding-site
// table with its reader.
//
// Base codes: A = 0, G = 1, C = 2, T = 3, gap = 4, -1 for any or not given ("*").
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Letter of a base code ("*" for -1 and for any code without a letter) and code of a letter.
char regphylo_code_letter(int code);
int regphylo_letter_code(char c);

class RegPhyloParams {
 public:
  RegPhyloParams(int alpha_size, int motif_len, int num_nodes);

  // Every cell and both root values back to log 0 (-FLT_MAX).
  void reset();
  // Every conditioning group to conditional log-probabilities; a group without counts becomes
  // uniform. The root values stay as accumulated.
  void normalize();
  // "Back Model:", "Motif Model:" and "Reg Model:" sections, one line per conditioning row.
  void report(std::ostream& os);

  // Flat cell indexes, or -1 after an "invalid sub id " / "invalid bssub id " line on standard
  // error when the index lies outside the table.
  int back_ndx(int k, int p, int c, int pp, int cp) const;
  int motif_ndx(int k, int m, int p, int c) const;
  int noctx_ndx(int k, int p, int c) const { return (k * alpha_size + p) * alpha_size + c; }

  int num_nodes;
  int motif_len;
  int alpha_size;
  std::vector<float> motif_sub;       // ((k*W + m)*A + p)*A + c
  std::vector<float> back_sub;        // (((k*A + p)*A + c)*A + pp)*A + cp
  std::vector<float> back_sub_noctx;  // (k*A + p)*A + c
  std::vector<float> reg_roam;
  std::vector<float> reg_conserv;
  std::vector<float> reg_loss;
  std::vector<float> reg_emerg;
  std::vector<float> reg_kloss;
  float root_reg;
  float root_noreg;
};

class ContextSub1Model {
 public:
  // A model of n codes: dim = n + 1, dim^4 cells, every cell log(1/n).
  explicit ContextSub1Model(int n = 4);

  // Cell of own base a, parent base b, own previous base c, parent previous base d. No range test.
  float get_logp(int a, int b, int c, int d) const { return logp_tab[ndx(a, b, c, d)]; }
  void set_logp(int a, int b, int c, int d, float v) { logp_tab[ndx(a, b, c, d)] = v; }

  // Every record "node c1 c2 c3 c4 p" of the stream (source: its file name); those of node set
  // cell (c4, c3, c2, c1) to logf(p). A record with a code outside the model is reported and
  // skipped. Fatal: a record cut short, a bad node id, letter or probability (outside 0..1), and
  // a stream without a record of node.
  void read(std::istream& in, const std::string& source, int node);
  // The 256 + 16 cells of an inner node, or the 16 + 4 of the root, one record a line, with the
  // probability printed so that it reads back as the same float.
  void write(std::ostream& os, int node) const;
  void write_root(std::ostream& os, int node) const;
  // Cells from back_sub / back_sub_noctx of node. Fatal when the alphabets differ or the node is
  // outside the parameters.
  void init_from_params(const RegPhyloParams& params, int node);
  void init_root_from_params(const RegPhyloParams& params, int node);

  int ndx(int a, int b, int c, int d) const {
    return (((d + 1) * dim + c + 1) * dim + b + 1) * dim + a + 1;
  }

  int dim;
  std::vector<float> logp_tab;

 private:
  void check_params(const RegPhyloParams& params, int node) const;
  void write_line(std::ostream& os, int node, int c1, int c2, int c3, int c4, float v) const;
};

class TfbsSub1Model {
 public:
  // A position sizes the table, about 900 bytes per position for four bases: under 1 GB at the
  // bound.
  static constexpr int kMaxPos = 999999;

  explicit TfbsSub1Model(int n = 4) : dim(n + 1), num_pos(0) {}

  // Fatal when the index of (pos, a, b, c) lies outside the table.
  void set_logp(int pos, int a, int b, int c, float v);
  float get_logp(int pos, int a, int b, int c) const { return logp_tab[ndx(pos, a, b, c)]; }
  // Every record "motif pos c1 c2 c3 p" of the stream (source: its file name); those of motif
  // grow the table to the largest position read plus one (new cells 0.0). Fatal: a record cut
  // short, a bad id, letter or probability (outside 0..1), a position outside 0..kMaxPos, and a
  // stream without a record of motif.
  void read(std::istream& in, const std::string& source, int motif);
  void write(std::ostream&) const {}

  long ndx(int pos, int a, int b, int c) const {
    return ((static_cast<long>(pos) * dim + c + 1) * dim + b + 1) * dim + a + 1;
  }

  int dim;
  int num_pos;
  std::vector<float> logp_tab;
};
