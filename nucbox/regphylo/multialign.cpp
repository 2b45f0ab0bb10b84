// ClustalW and MAF readers and the parsimony indel structure (see multialign.h).
#include "nucbox/regphylo/multialign.h"

#include <algorithm>
#include <iostream>
#include <set>

#include "base/error.h"
#include "base/tablereader.h"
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool MultiAlign::read_clustalw(std::istream& in, const std::string& source) {
  for (size_t i = 0; i < seqs.size(); ++i) {
    seqs[i].clear();
    has_seq[i] = false;
  }
  TableReader table(in, source);
  if (!table.next()) FATAL(source << ": holds no alignment (the file is empty)");
  // The first line is the title, whatever it holds. After it, a line that begins with a blank
  // closes a block (the conservation line); every other line is a sequence line.
  std::vector<LineNo> last_line(seqs.size(), 0);
  std::set<std::string> unknown;
  bool any_row = false;
  while (table.next()) {
    if (is_blank(table.line()[0])) continue;
    const std::vector<std::string> f = table.words();
    if (f.size() != 2)
      table.fail("a sequence line is a row name and one chunk of aligned text; found " +
                 std::to_string(f.size()) + " fields");
    any_row = true;
    auto it = seq_ids.find(f[0]);
    if (it == seq_ids.end()) {
      // Reported once per name; the rows of known names are still read in full.
      if (unknown.insert(f[0]).second)
        std::cerr << "cannot match seq " << f[0] << ": " << table.where() << std::endl;
      continue;
    }
    has_seq[it->second] = true;
    seqs[it->second] += f[1];
    last_line[it->second] = table.number();
  }
  if (!any_row) FATAL(source << ": holds no sequence line");
  // Every present row covers every column: a row cut short would shift the columns of the rows
  // read after it.
  int first = -1;
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (!has_seq[i]) continue;
    if (first == -1) {
      first = static_cast<int>(i);
    } else if (seqs[i].size() != seqs[first].size()) {
      const int a = first, b = static_cast<int>(i);
      const LineNo at = std::max(last_line[a], last_line[b]);
      FATAL(source << " line " << at << ": rows of unequal length, " << seq_name(a) << " has "
                   << seqs[a].size() << " columns and " << seq_name(b) << " "
                   << seqs[b].size());
    }
  }
  return unknown.empty();
}

std::string MultiAlign::seq_name(int row) const {
  for (const auto& [name, r] : seq_ids)
    if (r == row) return name;
  return std::to_string(row);
}

bool MultiAlign::read_maf(std::istream& in, const std::string& source) {
  TableReader table(in, source);
  if (!table.next() || (table.line()[0] != 'a' && table.line()[0] != 'A')) {
    std::cerr << "Parse error, first line should have a prefix a: " << table.where() << std::endl;
    return false;
  }
  for (size_t i = 0; i < seqs.size(); ++i) {
    seqs[i].clear();
    has_seq[i] = true;
  }
  size_t k = 0;
  for (;;) {
    // An empty line ends the block; the stream is left at the line after it, where the next
    // block starts. "\r\n" is an empty line too, but a line that only starts with a "\r" is a
    // file saved with CR-only line ends, not the block's end.
    const int c = in.peek();
    if (c == '\n' || c == '\r') {
      std::string empty;
      std::getline(in, empty);
      if (!empty.empty() && empty != "\r")
        FATAL(source << " line " << table.number() + 1 << ": " << kLoneCarriageReturn);
      break;
    }
    if (!table.next()) break;  // the block ends with the input
    const std::string& line = table.line();
    if (k == seqs.size()) {
      std::cerr << "too many sequences in aln file, spid = " << k << ": " << table.where()
                << std::endl;
      return false;
    }
    if (line[0] != 's' && line[0] != 'S') {
      std::cerr << "parse error, seq lines shoud have a prefix s: " << table.where() << std::endl;
      return false;
    }
    const std::vector<std::string> f = table.words();
    if (f.size() != 7 || f[0].size() != 1)
      table.fail("an \"s\" line is s, a source name, start, size, strand, source size and the "
                 "aligned text; found " + std::to_string(f.size()) + " fields");
    table.to_int(f[2], "a start position", 0);
    table.to_int(f[3], "a size", 0);
    if (f[4] != "+" && f[4] != "-") table.fail("\"" + f[4] + "\" is not a strand (+ or -)");
    table.to_int(f[5], "a source size", 0);
    if (k > 0 && f[6].size() != seqs[0].size())
      table.fail("the aligned text has " + std::to_string(f[6].size()) + " columns, the block " +
                 std::to_string(seqs[0].size()));
    seqs[k] = f[6];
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
