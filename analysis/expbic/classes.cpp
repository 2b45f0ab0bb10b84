// Condition classes: the two-table reader, and the class-grouped graph.
#include "analysis/expbic/classes.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "analysis/expbic/tabread.h"
#include "base/error.h"
#include "model/dataset.h"

ExpClasses::ExpClasses(std::istream& key, std::istream& assoc, int num_conds,
                       const std::string& key_name, const std::string& assoc_name) {
  if (num_conds < 0) FATAL("Class table for a negative number of conditions " << num_conds);
  cond_class.assign(num_conds, -1);

  BicTableLines keys(key, key_name);
  while (keys.next()) {
    if (keys.fields.size() != 2)
      keys.fail("expected a class id and one name, found " + std::to_string(keys.fields.size()) +
                " fields");
    const int id = keys.int_field(0, "class id");
    if (id < 0) keys.fail("negative class id " + std::to_string(id));
    if (id >= static_cast<int>(class_names.size())) {
      try {
        class_conds.resize(static_cast<std::size_t>(id) + 1, ds_bitvec(num_conds));
        class_names.resize(static_cast<std::size_t>(id) + 1);
      } catch (const std::exception&) {
        keys.fail("no memory for class id " + std::to_string(id));
      }
    }
    class_names[id] = keys.fields[1];
  }

  BicTableLines rows(assoc, assoc_name);
  while (rows.next()) {
    if (rows.fields.size() != 3)
      rows.fail("expected 3 integers (unused, class id, condition id), found " +
                std::to_string(rows.fields.size()) + " fields");
    rows.int_field(0, "leading field");
    const int c = rows.int_field(1, "class id");
    const int e = rows.int_field(2, "condition id");
    if (c < 0 || c >= static_cast<int>(class_conds.size()))
      rows.fail("class id " + std::to_string(c) + " is not one of the " +
                std::to_string(class_conds.size()) + " classes of the key table");
    if (e < 0 || e >= num_conds)
      rows.fail("condition id " + std::to_string(e) + " outside 0.." +
                std::to_string(num_conds - 1));
    class_conds[c].set_ind(e);
    std::cerr << "annnot " << e << " with " << c << std::endl;
    cond_class[e] = c;
  }
  std::cerr << "out of here\n";
}

ExpVarGraphClassify::ExpVarGraphClassify(VarUniverse& universe, StateDataSetBase& data,
                                         const ExpClasses& classes, int focus, options& opts,
                                         const std::string& scope)
    : ExpVarGraphACO(universe, data, opts, scope, false), exp_classes(classes), focus_class(focus) {
  if (static_cast<int>(classes.cond_class.size()) < data.m_E)
    FATAL("Class table covers " << classes.cond_class.size() << " conditions, the data set has "
                                << data.m_E);
  init(opts, scope, true, true);
}

ExpVarGraphClassify::~ExpVarGraphClassify() = default;

void ExpVarGraphClassify::add_exp_group(int i, float f, int s) {
  if (logit) std::cerr << "EVClassify add exp group " << i << " sign " << s << std::endl;
  if (exp_group_factor.size() <= static_cast<std::size_t>(2 * i + 1))
    exp_group_factor.resize(2 * i + 2, 0.0f);
  exp_group_factor[2 * i] = f;
  exp_group_factor[2 * i + 1] = -f;
  for (int e = 0; e < exps_num; ++e) {
    const int k = exp_classes.cond_class[e];
    if (s == 1) {
      if (k == focus_class || k == -1) add_exp_node_to_group(2 * i, e);
    } else if (k != focus_class) {
      add_exp_node_to_group(2 * i + 1, e);
    }
  }
}
