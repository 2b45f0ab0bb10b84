// ClustalW and MAF readers and the parsimony indel structure (see multialign.h).
#include "nucbox/regphylo/multialign.h"

#include <iostream>

#include "model/phylogeny.h"

MultiAlign::MultiAlign(const std::vector<std::string>& names)
    : has_seq(names.size(), false), seqs(names.size()) {
  set_ids(names);
}

void MultiAlign::set_ids(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    seq_ids[names[i]] = static_cast<int>(i);
    std::cerr << "indexing " << names[i] << " to " << i << std::endl;
  }
}

namespace {

// Consumes characters up to and including the next newline, or to the end of input.
void skip_line(std::istream& in) {
  char c;
  while (in.get(c) && c != '\n') {
  }
}

}  // namespace

bool MultiAlign::read_clustalw(std::istream& in) {
  // Title line and the line after it; the input may end inside them.
  for (int lines = 0; lines < 2 && in.good(); ++lines) skip_line(in);
  for (size_t i = 0; i < seqs.size(); ++i) {
    seqs[i].clear();
    has_seq[i] = false;
  }
  while (in.good()) {
    skip_line(in);
    int c = in.get();
    while (in.good() && c != ' ') {
      std::string rest, chunk;
      if (!(in >> rest >> chunk)) return true;  // input ends inside a sequence line
      const std::string name = static_cast<char>(c) + rest;
      auto it = seq_ids.find(name);
      if (it == seq_ids.end()) {
        std::cerr << "cannot match seq " << name << std::endl;
        return false;
      }
      has_seq[it->second] = true;
      seqs[it->second] += chunk;
      // The line end (a "\r\n" counts as one) and the first character of the next line.
      if (in.good()) c = in.get();
      if (in.good() && c == '\r') c = in.get();
      if (in.good()) c = in.get();
    }
    skip_line(in);
  }
  return true;
}

bool MultiAlign::read_maf(std::istream& in) {
  int c = in.get();
  if (c != 'a' && c != 'A') {
    std::cerr << "Parse error, first line should have a prefix a" << std::endl;
    return false;
  }
  skip_line(in);
  for (size_t i = 0; i < seqs.size(); ++i) {
    seqs[i].clear();
    has_seq[i] = true;
  }
  size_t k = 0;
  while (in.good()) {
    c = in.get();
    if (c == '\n' || c == std::char_traits<char>::eof()) break;  // empty line or end of input
    if (k == seqs.size()) {
      std::cerr << "too many sequences in aln file, spid = " << k << std::endl;
      return false;
    }
    if (c != 's' && c != 'S') {
      std::cerr << "parse error, seq lines shoud have a prefix s" << std::endl;
      return false;
    }
    std::string src;
    int start, size, src_size;
    char strand;
    in >> src >> start >> size >> strand >> src_size >> seqs[k];
    in.get();
    ++k;
  }
  std::cerr << "after parse, seq length are: ";
  for (const std::string& s : seqs) std::cerr << s.size() << ' ';
  return true;
}

void MultiAlignIndelStruct::init(const SpeciesPhylogeny* t, const MultiAlign* a) {
  tree = t;
  align = a;
  in_indel.resize(tree->m_parent.size());
  // The alignment length: the longest present species row (all present rows agree in a
  // well-formed alignment; a shorter row counts as absent past its end).
  size_t len = 0;
  const size_t rows = align->seqs.size();
  for (size_t i = 0; i < tree->m_univs.size(); ++i)
    if (i < rows && align->has_seq[i] && align->seqs[i].size() > len) len = align->seqs[i].size();
  for (auto& row : in_indel) row.resize(len, 0);
  for (size_t c = 0; c < len; ++c) {
    int s = up(static_cast<int>(c), tree->m_root_node);
    if (s == 3) s = 2;
    down(static_cast<int>(c), tree->m_root_node, s);
  }
}

int MultiAlignIndelStruct::up(int c, int n) {
  int s;
  if (tree->m_right[n] == -1) {
    s = 3;
    if (n < static_cast<int>(align->seqs.size()) && align->has_seq[n] &&
        c < static_cast<int>(align->seqs[n].size()))
      s = align->seqs[n][c] == '-' ? 1 : 2;
  } else {
    const int a = up(c, tree->m_right[n]);
    const int b = up(c, tree->m_left[n]);
    s = (a & b) != 0 ? (a & b) : (a | b);
  }
  in_indel[n][c] = s;
  return s;
}

void MultiAlignIndelStruct::down(int c, int n, int p) {
  const int cur = in_indel[n][c];
  const int x = (cur & p) != 0 ? (cur & p) : cur;
  in_indel[n][c] = x == 1 ? 1 : 0;
  if (tree->m_right[n] != -1) {
    down(c, tree->m_right[n], x);
    down(c, tree->m_left[n], x);
  }
}
