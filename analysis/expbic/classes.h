// Condition classes and the class-grouped condition-gene graph.
//
// ExpClasses sorts the conditions of a data set into numbered, named classes, read from a key
// table ("class-id name" per line) and an association table ("unused class-id condition-id" per
// line); a condition may sit in several class bit vectors but its cond_class entry is the last
// association read (-1 for none). The analyses that single out a focus class take the table with
// the class id. ExpVarGraphClassify is the graph of acograph.h whose positive condition groups hold
// the focus class and whose negative ones hold the other classes; unclassified conditions stand
// in both.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/expbic/acograph.h"
#include "stdalg/ds/bitvec.h"

class ExpClasses {
 public:
  // Reads both tables to their ends; num_conds sizes every bit vector and cond_class. A bad record
  // (cut short, not numeric, a class id beyond kMaxClassId or past 1 GB of condition bits, or
  // unknown, a condition outside 0..num_conds - 1) is fatal with the source (the table's file
  // name) and line.
  ExpClasses(std::istream& key, std::istream& assoc, int num_conds, const std::string& key_source,
             const std::string& assoc_source);

  // The largest class id of a key table: a million classes of a thousand conditions hold about
  // 200 MB of bit vectors and names.
  static constexpr int kMaxClassId = 999999;
  // With many conditions the classes' condition bits bound the id first: they stay within 1 GB.
  static constexpr double kMaxClassBytes = 1073741824.0;

  std::vector<ds_bitvec> class_conds;    // per class id, its conditions
  std::vector<int> cond_class;           // per condition, its class id or -1
  std::vector<std::string> class_names;  // per class id, empty when never named
};

class ExpVarGraphClassify : public ExpVarGraphACO {
 public:
  // Builds the whole graph, condition and gene orientation always on. The class table must cover
  // every condition of the data set and outlive the graph.
  ExpVarGraphClassify(VarUniverse& universe, StateDataSetBase& data, const ExpClasses& classes,
                      int focus_class, options& opts, const std::string& scope);
  ~ExpVarGraphClassify() override;

  // Positive group 2i: the focus class and the unclassified conditions; negative group 2i + 1:
  // every condition not of the focus class.
  void add_exp_group(int index, float factor, int sign) override;

  const ExpClasses& exp_classes;
  int focus_class;
};
