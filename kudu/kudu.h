// The kudu run: from the options files named on the command line to the enrichment report.
//
// kudu_run loads the gene universe, the chip gene list, the class-type table, the annotation
// classes and the target gene sets named in the options, runs the bootstrap of chip-label shuffles,
// and writes for every target set its enriched, non-redundant classes with their bootstrap-corrected
// values. kudu_main.cpp is only main around it; the tests run it on small fixtures.
//
// Input files read here, one record a line, fields separated by blanks or TABs: the chip gene list
// (gene names), the class-type table (class key, class type) and the target-set file (gene name,
// set id). The report
// has one TAB-separated line per reported class: set id, class description, log10 of its
// probability (truncated to four decimals), log10 of its bootstrap-corrected probability, share of
// the set in the class, overlap, class key, class type ("NA" when unknown), and with
// Kudu::ReportGeneList the aliases of the set's genes in the class. The optional Kudu::Threads
// sets the number of threads that score the bootstrap rounds, 1 to 1024 (default: the hardware's
// count, at most 1024); the report and the trace lines are the same for any count.
#pragma once

#include <vector>

class VarClasses;

// The target sets that hold at least one gene of the universe, in ascending order of their ids:
// genes[i] (universe gene ids in file order, repeats kept) is the set numbered ids[i].
struct TargetSets {
  std::vector<int> ids;
  std::vector<std::vector<int>> genes;
};

// The whole program: every argument names an options file. Returns 0 after the report is written,
// 1 when a message could not be written (standard error on a full disk: the report, not yet
// committed, is then left as it was); every error is fatal: an options file that cannot be read,
// a malformed record of any table (named by file and line), an input that yields nothing to test,
// a setting outside its range, tables sized by the largest gene id beyond the 2 GB budget, a
// report, error or trace file (BASE_ERR_OUT, BASE_TRC_OUT) that names an input, meets another
// output (the files the standard streams go to included) or cannot be written, a report that
// cannot be written in full. Keys of the scopes Kudu, Tables and Random that the run never read
// get one warning line each, before the report is committed. Standard streams, signal actions
// and descriptors are as they were when it returns.
int kudu_run(int argc, char** argv);

// The bootstrap: B iterations, each shuffling the chip genes (ChipRelabel), mapping every
// non-empty set through the shuffle and keeping the smallest best class value over the sets when
// it lies below t; the kept values, sorted ascending. The sets hold universe gene ids (repeats
// allowed); the parameters of the tests must be set. The shuffles are drawn in order from the
// process-wide generator on the calling thread, and the rounds are scored by `threads` threads
// (1: all on the calling thread): the values and the "boot " lines do not depend on the count.
std::vector<float> kudu_bootstrap(int B, float t, const std::vector<int>& chip_list,
                                  const std::vector<std::vector<int>>& sets, VarClasses& classes,
                                  int n_genes, int threads);

// Report columns 3 and 4: log10 of a class's probability truncated toward zero to four decimals
// (-5 gives -2.1714), and log10 of its bootstrap-corrected probability (1 + k) / B, k being the
// number of bootstrap values at or below its own (B = 100, k = 4 gives -1.30103; B = 0 gives inf).
double kudu_report_log10(float pv);
double kudu_corrected_log10(int k, int B);

// The bootstrap's relabelling of the chip genes: a permutation of the distinct chip genes that is
// shuffled again in every iteration, carried over from the one before.
class ChipRelabel {
 public:
  // chip_list: universe ids of the chip gene list in file order (repeats allowed); n_genes: the
  // number of universe ids. Every gene starts as its own image.
  ChipRelabel(const std::vector<int>& chip_list, int n_genes);

  // One iteration: for i from m - 1 down to 1, j = rand_index(i) (always below i), exchange
  // positions i and j; then the gene at each position of the first-appearance list maps to the
  // gene now at that position. Genes off the chip keep themselves as images.
  void shuffle();

  int image(int gene) const { return m_image[gene]; }
  const std::vector<int>& images() const { return m_image; }
  const std::vector<int>& chip_genes() const { return m_genes; }

 private:
  std::vector<int> m_genes;  // distinct chip genes in order of first appearance
  std::vector<int> m_perm;   // current shuffle: positions into m_genes
  std::vector<int> m_image;  // per universe gene id, its image under the current shuffle
};
