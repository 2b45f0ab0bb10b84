// The best-N keeper of property biclusters: per focus node of the hash-seeded search, the best
// seed biclusters by shared pointer. A seed offered to several focus nodes is one object held
// jointly by their keepers; it is freed when the last keeper slot or extracted record lets go.
#pragma once

#include <memory>

#include "analysis/propbic/propbiclust.h"
#include "stdalg/ds/nbest.h"

extern template class NBestMonotone<std::shared_ptr<PropVarBiclust>>;
