// Weighted gene set: a set of gene (node) ids with a float weight. The value type of the
// neighbourhood hash (a condition subset's genes and their summed edge weights) and the start of
// a bicluster built from a seed. One gene is kept inline; an owned ordered set is made only when
// a second gene arrives or the genes are read through get_vars. Copies are deep.
#pragma once

#include <set>

class WeightedVarSet {
 public:
  WeightedVarSet() = default;
  // An owned copy of the set.
  WeightedVarSet(std::set<int>& vars, float weight);
  WeightedVarSet(const WeightedVarSet& other);
  WeightedVarSet(WeightedVarSet&& other) noexcept;
  WeightedVarSet& operator=(const WeightedVarSet& other);
  WeightedVarSet& operator=(WeightedVarSet&& other) noexcept;
  ~WeightedVarSet();

  void add_var(int g);
  // The genes as an ordered set, made (with the inline gene, if any) when there is none yet.
  std::set<int>& get_vars();
  // Number of genes, without making the set.
  std::size_t size() const;

  std::set<int>* m_vars = nullptr;
  int m_single_var = -1;
  float m_weight = 0.0f;
};

// Equal gene sets (a lone inline gene counts as a set of one); weights are not compared.
bool operator==(const WeightedVarSet& a, const WeightedVarSet& b);
