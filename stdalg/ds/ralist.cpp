// The int instances of the random-access lists, used by the web graph, the flow network and the
// max-flow solvers.
#include "stdalg/ds/ralist.h"

template class RaList<int>;
template class RaListIter<int>;
template class RaPartitionList<int>;
template class RaPartitListIter<int>;
