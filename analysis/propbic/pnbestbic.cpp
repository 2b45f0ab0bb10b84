// Explicit instance of the best-N keeper for shared property biclusters.
#include "analysis/propbic/pnbestbic.h"

template class NBestMonotone<std::shared_ptr<PropVarBiclust>>;
