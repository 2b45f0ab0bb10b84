// Reading the virtual-branch table.
#include "nucbox/phylomotif/vbranches.h"

#include <climits>
#include <iostream>
#include <new>
#include <string>

#include "base/error.h"
#include "base/tabletokens.h"

void TreeVBranches::read(std::istream& in) {
  TableTokens tok(in, "virtual branches");
  int id;
  while (tok.first_int(id, "virtual branch id")) {
    if (id < 0) tok.fail("negative virtual branch id " + std::to_string(id));
    if (id == INT_MAX) tok.fail("virtual branch id " + std::to_string(id) + " too large");
    const int lower = tok.need_int("lower node");
    const int upper = tok.need_int("upper node");
    const float len = tok.need_float("branch length");
    if (id >= static_cast<int>(vbranch_lens.size())) {
      try {
        vbranch_lens.resize(static_cast<size_t>(id) + 1, 0.0f);
      } catch (const std::bad_alloc&) {
        tok.fail("no memory for virtual branch id " + std::to_string(id));
      }
    }
    vbranch_ids[{lower, upper}] = id;
    vbranch_lens[id] = len;
  }
  std::cerr << "read " << vbranch_lens.size() << " vbranches" << std::endl;
}

void TreeVBranches::calc() { FATAL("VBranches calc NYI"); }
