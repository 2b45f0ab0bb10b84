// Reading the virtual-branch table.
#include "nucbox/phylomotif/vbranches.h"

#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

// Largest virtual-branch id: a record at the bound grows the length table to about 400 MB.
constexpr int kMaxVBranch = 99999999;

void TreeVBranches::read(std::istream& in, const std::string& source) {
  TableReader tr(in, source);
  while (tr.more()) {
    const int id = tr.int_field("a virtual branch id", 0, kMaxVBranch);
    const int lower = tr.int_field("a lower node id");
    const int upper = tr.int_field("an upper node id");
    const float len = tr.float_field("a branch length", TableReader::Domain::nonneg);
    if (id >= static_cast<int>(vbranch_lens.size()))
      tr.alloc("the virtual branch table",
               [&] { vbranch_lens.resize(static_cast<size_t>(id) + 1, 0.0f); });
    vbranch_ids[{lower, upper}] = id;
    vbranch_lens[id] = len;
  }
  std::cerr << "read " << vbranch_lens.size() << " vbranches" << std::endl;
}

void TreeVBranches::calc() { FATAL("VBranches calc NYI"); }
