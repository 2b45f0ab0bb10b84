// Explicit instance of the best-N keeper for expression bicluster pointers.
#include "analysis/expbic/nbestbic.h"

template class NBestMonotone<ExpVarBiclust*>;
