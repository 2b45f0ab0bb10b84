// Condition classes: the two-table reader, and the class-grouped graph.
#include "analysis/expbic/classes.h"

#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/dataset.h"

ExpClasses::ExpClasses(std::istream& key, std::istream& assoc, int num_conds,
                       const std::string& key_source, const std::string& assoc_source) {
  // A negative count is fatal before either table is read. Zero is accepted and gives classes
  // whose bit vectors have no bits.
  if (num_conds < 0) FATAL("Class table for a negative number of conditions " << num_conds);
  // Every condition starts unclassified at -1, and each association record overwrites its entry.
  cond_class.assign(num_conds, -1);

  TableReader keys(key, key_source);
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    if (f.size() != 2)
      keys.fail("expected a class id and one name, found " + std::to_string(f.size()) +
                " fields");
    // The id must be an integer in 0..kMaxClassId. Ids may come in any order and need not be
    // dense.
    const int id = keys.to_int(f[0], "a class id", 0, kMaxClassId);
    // Every class holds one bit per condition and a name: all classes stay within 1 GB.
    if ((static_cast<double>(id) + 1) * (num_conds / 8.0 + 64) > kMaxClassBytes)
      keys.fail("class id " + std::to_string(id) + " would need more than 1 GB of condition bits "
                "for " + std::to_string(num_conds) + " conditions");
    // The tables grow only for an id past their end, so skipped ids get an empty name and an
    // all-clear vector. A repeated id keeps its slot, and its last name wins.
    if (id >= static_cast<int>(class_names.size()))
      keys.alloc("the class table", [&] {
        class_conds.resize(static_cast<std::size_t>(id) + 1, ds_bitvec(num_conds));
        class_names.resize(static_cast<std::size_t>(id) + 1);
      });
    class_names[id] = f[1];
  }

  TableReader rows(assoc, assoc_source);
  while (rows.next()) {
    const std::vector<std::string> f = rows.words();
    if (f.size() != 3)
      rows.fail("expected 3 integers (unused, class id, condition id), found " +
                std::to_string(f.size()) + " fields");
    // The leading field is only checked to be an integer; its value is dropped.
    rows.to_int(f[0], "a leading field");
    const int c = rows.to_int(f[1], "a class id");
    const int e = rows.to_int(f[2], "a condition id");
    // Class ids are checked against the key table's size, so the key table has to be read first.
    if (c < 0 || c >= static_cast<int>(class_conds.size()))
      rows.fail("class id " + std::to_string(c) + " is not one of the " +
                std::to_string(class_conds.size()) + " classes of the key table");
    if (e < 0 || e >= num_conds)
      rows.fail("condition id " + std::to_string(e) + " outside 0.." +
                std::to_string(num_conds - 1));
    // A condition may be set in several class vectors, but cond_class keeps only its last record's
    // class. For example, "9 1 3" then "0 2 3" leaves condition 3 in classes 1 and 2 with
    // cond_class 2.
    class_conds[c].set_ind(e);
    // One trace line per association goes to standard error unconditionally. The tests capture it
    // and compare it.
    std::cerr << "annnot " << e << " with " << c << std::endl;
    cond_class[e] = c;
  }
  std::cerr << "out of here\n";
}

ExpVarGraphClassify::ExpVarGraphClassify(VarUniverse& universe, StateDataSetBase& data,
                                         const ExpClasses& classes, int focus, options& opts,
                                         const std::string& scope)
    : ExpVarGraphACO(universe, data, opts, scope, false), exp_classes(classes), focus_class(focus) {
  // add_exp_group reads cond_class for every condition 0..exps_num - 1, so a shorter table is
  // fatal here, before any node exists.
  if (static_cast<int>(classes.cond_class.size()) < data.m_E)
    FATAL("Class table covers " << classes.cond_class.size() << " conditions, the data set has "
                                << data.m_E);
  // Both trailing flags are passed as true whatever the options say. The tests show both signs
  // filled even with AllowConditionOrientation = 0.
  init(opts, scope, true, true);
}

ExpVarGraphClassify::~ExpVarGraphClassify() = default;

void ExpVarGraphClassify::add_exp_group(int i, float f, int s) {
  if (logit) std::cerr << "EVClassify add exp group " << i << " sign " << s << std::endl;
  // Pair i owns slots 2i and 2i + 1, and growing the vector keeps the factors of earlier pairs.
  if (exp_group_factor.size() <= static_cast<std::size_t>(2 * i + 1))
    exp_group_factor.resize(2 * i + 2, 0.0f);
  exp_group_factor[2 * i] = f;
  exp_group_factor[2 * i + 1] = -f;
  // Each call walks every condition, once per sign, and any sign other than 1 takes the negative
  // branch. With focus 0 and classes {0, 1, -1, 0}, the positive group gets 0, 2, 3 and the
  // negative group gets 1, 2. With focus -1, unclassified conditions land only in the positive
  // group.
  for (int e = 0; e < exps_num; ++e) {
    const int k = exp_classes.cond_class[e];
    if (s == 1) {
      if (k == focus_class || k == -1) add_exp_node_to_group(2 * i, e);
    } else if (k != focus_class) {
      add_exp_node_to_group(2 * i + 1, e);
    }
  }
}
