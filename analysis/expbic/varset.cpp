// Weighted gene set.
#include "analysis/expbic/varset.h"

#include <utility>

// Always makes an owned set, even for zero or one gene, so the inline slot stays -1.
WeightedVarSet::WeightedVarSet(std::set<int>& vars, float weight)
    : m_vars(new std::set<int>(vars)), m_weight(weight) {}

WeightedVarSet::WeightedVarSet(const WeightedVarSet& o)
    : m_vars(o.m_vars ? new std::set<int>(*o.m_vars) : nullptr),
      m_single_var(o.m_single_var),
      m_weight(o.m_weight) {}

WeightedVarSet::WeightedVarSet(WeightedVarSet&& o) noexcept
    : m_vars(std::exchange(o.m_vars, nullptr)), m_single_var(o.m_single_var), m_weight(o.m_weight) {}

// The copy is built before the old set is deleted, so a throwing allocation leaves this object as
// it was.
WeightedVarSet& WeightedVarSet::operator=(const WeightedVarSet& o) {
  if (this == &o) return *this;
  std::set<int>* fresh = o.m_vars ? new std::set<int>(*o.m_vars) : nullptr;
  delete m_vars;
  m_vars = fresh;
  m_single_var = o.m_single_var;
  m_weight = o.m_weight;
  return *this;
}

WeightedVarSet& WeightedVarSet::operator=(WeightedVarSet&& o) noexcept {
  if (this == &o) return *this;
  delete m_vars;
  m_vars = std::exchange(o.m_vars, nullptr);
  m_single_var = o.m_single_var;
  m_weight = o.m_weight;
  return *this;
}

WeightedVarSet::~WeightedVarSet() { delete m_vars; }

// There are three states: with a set present the gene is inserted; with nothing held it goes
// inline; with one gene inline both move into a new set. Adding 5 then 7 gives inline 5, then {5,
// 7} with the inline slot back at -1. Adding 5 twice gives {5}.
void WeightedVarSet::add_var(int g) {
  if (m_vars) {
    m_vars->insert(g);
  } else if (m_single_var == -1) {
    m_single_var = g;
  } else {
    m_vars = new std::set<int>{m_single_var};
    m_single_var = -1;
    m_vars->insert(g);
  }
}

// The inline gene is copied in but not cleared; once the set exists, size, add_var and operator==
// read only the set.
std::set<int>& WeightedVarSet::get_vars() {
  if (!m_vars) {
    m_vars = new std::set<int>;
    if (m_single_var != -1) m_vars->insert(m_single_var);
  }
  return *m_vars;
}

std::size_t WeightedVarSet::size() const {
  if (m_vars) return m_vars->size();
  return m_single_var != -1 ? 1 : 0;
}

bool operator==(const WeightedVarSet& a, const WeightedVarSet& b) {
  // Builds a temporary set for each side, copying an existing one.
  auto view = [](const WeightedVarSet& s) {
    if (s.m_vars) return *s.m_vars;
    return s.m_single_var != -1 ? std::set<int>{s.m_single_var} : std::set<int>{};
  };
  return view(a) == view(b);
}
