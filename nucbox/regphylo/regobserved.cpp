// Alignment index and ChIP evidence readers of the regulatory phylogeny (see regobserved.h).
#include "nucbox/regphylo/regobserved.h"

#include <cmath>
#include <fstream>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "nucbox/regphylo/regdists.h"
#include "stdalg/alg/scalar_func.h"

namespace {

// Maps one alignment character to its base code. Any other character, such as 'N', is reported and
// stored as the gap code 4, so a promoter containing it is still read.
int align_code(char c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'G': case 'g': return 1;
    case 'C': case 'c': return 2;
    case 'T': case 't': return 3;
    case '-': return 4;
    default:
      std::cerr << "Bad alignment character " << c << " ignoring.." << std::endl;
      return 4;
  }
}

}  // namespace

// Row 0 of the alignment is matched against each record's own reference name, and row v > 0
// against names[v]. The per-promoter tables grow only as far as the largest id actually stored. An
// id that never appears keeps empty bases and an all-zero present row.
void RegPhyloObserved::read_align_dir(std::istream& index, const std::string& source,
                                      const std::vector<std::string>& names) {
  // With no names there would be no row 0 for the reference name to overwrite.
  if (names.empty()) FATAL("Alignment index read without row names");
  // N sizes every present row and every bases[id]. Nodes at or beyond rows.size() therefore exist
  // in the tables but are never filled.
  const int N = static_cast<int>(phylo->m_univs.size());
  std::vector<std::string> rows = names;
  TableReader table(index, source);
  int records = 0, skipped = 0, unmatched = 0;
  while (table.more()) {
    // Bounded because the id directly sizes three tables.
    const int id = table.int_field("a promoter id", 0, kMaxPromoterId);
    const std::string pname = table.word("a promoter name");
    const std::string ref = table.word("a reference row name");
    const std::string path = table.word("an alignment file path");
    ++records;
    // Only row 0 changes from record to record; the other rows keep names[v].
    rows[0] = ref;
    MultiAlign align(rows);
    std::ifstream in;
    if (!open_table_file(in, path))
      FATAL("Cannot open alignment file for " << id << " " << pname << " at file " << path << ": "
                                              << table.where());
    // Rows of other names (species outside the tree) are reported by the alignment reader and
    // left out; the rows of known names are read in full and used.
    if (!align.read_clustalw(in, path)) ++unmatched;
    // Skipping here happens before the tables grow. A skipped id larger than every stored id
    // leaves no slot, so the tables stay sized by the largest stored id plus one.
    if (!align.has_seq[0]) {
      std::cerr << "no reference row " << ref << " in " << path << ": promoter " << id << " "
                << pname << " skipped (" << table.where() << ")" << std::endl;
      ++skipped;
      continue;
    }
    // New present rows are N zeros, so ids in a gap read as absent at every node.
    if (id >= static_cast<int>(bases.size()))
      table.alloc("the promoter tables", [&] {
        bases.resize(id + 1);
        indels.resize(id + 1);
        present.resize(id + 1, std::vector<int>(N, 0));
      });
    bases[id].resize(N);
    for (int v = 0; v < N; ++v) {
      // The size test keeps nodes that have no name from indexing past the names.
      if (v < static_cast<int>(rows.size()) && align.has_seq[v]) {
        std::cerr << "have seq for " << v << " " << id << " " << pname << std::endl;
        present[id][v] = 1;
        const std::string& s = align.seqs[v];
        bases[id][v].resize(s.size());
        // One code per alignment column. Gap columns are kept as code 4, so every present row has
        // the alignment's full width.
        for (size_t c = 0; c < s.size(); ++c) bases[id][v][c] = static_cast<char>(align_code(s[c]));
      } else {
        std::cerr << "no sequence for " << v << std::endl;
      }
    }
    // Built per promoter from the tree and this alignment, after the bases are stored.
    indels[id].init(phylo, &align);
  }
  // Only an index with no records at all is fatal. One whose every record was skipped is not.
  if (records == 0) FATAL(source << ": holds no alignment record");
  if (skipped > 0)
    std::cerr << source << ": " << skipped << " of " << records
              << " promoters skipped for want of their reference row" << std::endl;
  if (unmatched > 0)
    std::cerr << source << ": " << unmatched << " of " << records
              << " alignments hold rows whose names are not among the row names (rows left out)"
              << std::endl;
}

void RegPhyloObserved::update_chip_data(const StateDataSetReal& data, int node, int exp,
                                        const ChIPStatModel& model) {
  if (node < 0) FATAL("ChIP evidence for negative node " << node);
  if (exp < 0 || exp >= data.m_E)
    FATAL("ChIP experiment " << exp << " outside the data set's " << data.m_E << " experiments");
  // Growing to node + 1 leaves lower nodes that were never set as empty rows.
  if (node >= static_cast<int>(chip_evidence.size())) chip_evidence.resize(node + 1);
  const int V = data.num_vars();
  std::vector<float>& row = chip_evidence[node];
  // A row that already exists keeps its size. Every gene below V is overwritten in the loop below.
  row.resize(V, 0.0f);
  for (int g = 0; g < V; ++g) {
    // For example, with points (0, 0.1) and (10, 0.9), a value of 5 interpolates to 0.5.
    const float v = model.disc_func->eval(data.get_var_s_state(exp, g));
    // The regulation pass takes logs of v and 1 - v.
    if (!(v >= 0.0f && v <= 1.0f))
      FATAL("ChIP evidence " << v << " outside [0, 1] at node " << node << " gene " << g);
    row[g] = v;
  }
}
