// Duplicate-regulation test: for a domain-ortholog cluster in which one species holds a single gene
// and a second species two duplicates, does one duplicate follow the conserved responses of the
// single-copy gene less closely than the other? Per conserved response each duplicate's distance
// from the single gene's response is taken; the two duplicates' distances are compared with a
// rank-sum test of location and a Siegel-Tukey test of dispersion, each duplicate in turn as the
// tested group. Results go to standard error ("DupPVRegul" lines).
#pragma once

#include <list>
#include <string>

class DorthoUniverse;
class PairConservedResp;
class StateDataSetReal;
class options;

// One distance: of duplicate dup (0 first, 1 second) under conserved response resp.
struct DupRank {
  float dist;
  int dup;
  int resp;
  // Both compare dist only and hold for equal values; neither is a strict ordering, so sorting
  // uses sort_before.
  bool operator<=(const DupRank& o) const { return dist <= o.dist; }
  bool operator<(const DupRank& o) const { return dist <= o.dist; }
  // Ascending distance; equal distances in the reverse of their insertion order (later response
  // first, second duplicate before first); NaN last.
  static bool sort_before(const DupRank& a, const DupRank& b);
};

// Rank statistics of the elements of group in a list sorted by ascending value; each writes one
// "W " line and returns erfc(z) of the standardised rank sum, a score in [0, 2].
template <class T>
float wilcoxon_rank_sum(std::list<T>& list, int group);
template <class T>
float siegel_tukey(std::list<T>& list, int group);
extern template float wilcoxon_rank_sum<DupRank>(std::list<DupRank>&, int);
extern template float siegel_tukey<DupRank>(std::list<DupRank>&, int);

class DocDupRegulTest {
 public:
  // Reads ShouldRandomize (required).
  DocDupRegulTest(DorthoUniverse& du, PairConservedResp& pcr, options& opt,
                  const std::string& scope);

  // Tests DOC doc_id: the first domain of sp_single against the first and last domains of sp_dup,
  // under every conserved response of the pair. A DOC id outside the universe, or a response
  // condition outside its data set, is fatal; a DOC without a domain of either species writes one
  // line and no result.
  void test_doc(int doc_id, int sp_single, int sp_dup, StateDataSetReal& data_single,
                StateDataSetReal& data_dup, float anti_sum, bool verbose);

  DorthoUniverse& doc_universe;
  PairConservedResp& pair_resp;
  std::list<DupRank> ranks;
  int should_randomize;
};
