// The one instance of the composite heap, over binomial bins with id tables.
#include "stdalg/ds/compheap.h"

template class CompHeap<HeapBin>;
