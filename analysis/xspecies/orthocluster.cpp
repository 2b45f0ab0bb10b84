// Ortholog cluster reset and printout.
#include "analysis/xspecies/orthocluster.h"

#include <ostream>

void OrthoCluster::reset() {
  // Lists are cleared in place rather than the vector resized, so a reset cluster keeps one list
  // per species and print still writes one empty "Sp" line for each.
  for (std::list<int>& l : genes_) l.clear();
  valid_ = false;
}

void OrthoCluster::print(std::ostream& out) const {
  out << "u count " << u_count_ << std::endl;
  out << "r count " << r_count_ << std::endl;
  out << "l count " << l_count_ << std::endl;
  for (size_t s = 0; s < genes_.size(); ++s) {
    out << "Sp" << s << ":";
    for (int g : genes_[s]) out << " " << g;
    out << std::endl;
  }
}
