// The best-N keeper of expression biclusters: per focus node of the hash-seeded search, the
// heaviest seeds by plain pointer. The keeper never copies or frees a bicluster.
#pragma once

#include "analysis/expbic/biclust.h"
#include "stdalg/ds/nbest.h"

extern template class NBestMonotone<ExpVarBiclust*>;
