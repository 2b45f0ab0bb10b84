// Array gene sets, array classes of variables, and experimental condition sets.
//
// Expression data sets often join experiments measured on different microarray types (arrays),
// each carrying only part of the gene universe. ArraysGeneSets says which genes each array
// carries (read from an array key and a membership table, or derived by a data set from its
// presence patterns); ArrayVarEC groups the genes into classes of identical array membership and
// finds the experiments that measured each class, for the degree-binned weight schemes and node
// binnings of the biclustering layers; ConditionsSet names experimental conditions with their
// constant perturbations, for the condition-state generator.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class VarUniverse;
class StateDataSetBase;

class ArraysGeneSets {
 public:
  explicit ArraysGeneSets(VarUniverse& univ) : universe(univ) {}

  // Array key records (id, name, rest of line) declare the arrays; membership pairs (array id,
  // variable id) mark the genes each array carries. Ids outside the tables are fatal.
  // The sources name the two tables in messages (their file names).
  void read(std::istream& key, std::istream& data,
            const std::string& key_source = "array key table",
            const std::string& data_source = "array membership table");

  int num_arrays() const { return static_cast<int>(array_genes.size()); }

  VarUniverse& universe;
  std::vector<std::vector<bool>> array_genes;  // per array id, one flag per universe variable
};

class ArrayVarEC {
 public:
  explicit ArrayVarEC(StateDataSetBase& data);

  int num_classes() const { return static_cast<int>(ec_exps.size()); }
  int get_var_ec(int vid) const { return var_ec[vid]; }

  StateDataSetBase& dset;
  const ArraysGeneSets* arrays;             // the data set's, or null
  std::vector<int> var_ec;                  // class id per universe variable
  std::vector<uint32_t> ec_arrays;          // per class: bit a set when array a carries it
  std::vector<std::vector<bool>> ec_exps;   // per class: experiments that measured its genes
};

struct CondPerturb {
  int32_t var;  // perturbed variable id
  float value;  // value the variable is held at
};

struct Condition {
  std::string name;
  std::vector<CondPerturb> perturbs;  // in reading order
};

// Conditions indexed by condition id.
class ConditionsSet : public std::vector<Condition> {
 public:
  // Key records (id, name, rest of line) declare the conditions; attribute lines (id, one
  // separator, TAB-separated fields) add "const <var> <value>" perturbations. An attribute line of
  // an undeclared condition, or a "const" line without a variable and a value, is fatal.
  // The sources name the two tables in messages (their file names).
  void read(std::istream& key, std::istream& attrs,
            const std::string& key_source = "condition key table",
            const std::string& attrs_source = "condition attribute table");
};
