// What the regulatory phylogeny observes for one factor over one species tree: per promoter, the
// aligned base codes of every species node with a row in the promoter's alignment and the
// alignment's indel structure; per species node, the ChIP evidence (a probability) that the
// factor binds each promoter.
//
// Alignment index: whitespace-separated records "promoter-id promoter-name reference-row-name
// clustalw-path" (line ends carry no meaning); node 0's row carries the record's reference name,
// node v > 0 the name names[v].
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/regphylo/multialign.h"

class SpeciesPhylogeny;
class StateDataSetReal;
class ChIPStatModel;

class RegPhyloObserved {
 public:
  // Promoter ids size the three per-promoter tables: a slot costs about 130 bytes plus 4 per
  // species, under 1 GB at the bound for trees of up to 200 species.
  static constexpr int kMaxPromoterId = 999999;

  explicit RegPhyloObserved(const SpeciesPhylogeny* phylo_) : phylo(phylo_) {}

  // Every record of the index (source: its file name) and the alignment it names. Base codes A 0,
  // G 1, C 2, T 3 (either case), gap 4; other characters are reported and stored as gaps. A
  // promoter whose alignment lacks the reference row is skipped with a line on standard error,
  // and the rows of names not among the names are left out (reported by the alignment reader);
  // both are counted at the end. Fatal: an empty index, a record cut short or with a bad id, an
  // alignment that cannot be opened or read.
  void read_align_dir(std::istream& index, const std::string& source,
                      const std::vector<std::string>& names);
  // chip_evidence[node] = the discretisation function at every variable's value in experiment
  // exp of data; values must lie in [0, 1].
  void update_chip_data(const StateDataSetReal& data, int node, int exp,
                        const ChIPStatModel& model);

  const SpeciesPhylogeny* phylo;
  std::vector<std::vector<std::vector<char>>> bases;  // [promoter][node][column]
  std::vector<MultiAlignIndelStruct> indels;          // [promoter]
  std::vector<std::vector<int>> present;              // [promoter][node]
  std::vector<std::vector<float>> chip_evidence;      // [node][promoter]
};
