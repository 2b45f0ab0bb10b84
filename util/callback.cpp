// Callback functors: the binding constructor and the functor instances used by the event
// dispatchers and their subscribers.
#include "util/callback.h"

#include "base/error.h"

CBFunctorBase::CBFunctorBase(const void* c, const void* function, std::size_t size)
    : memFunc{}, callee(nullptr) {
  if (c) {
    if (size > kMemFuncSize) FATAL("member pointer of " << size << " bytes exceeds " << kMemFuncSize);
    callee = const_cast<void*>(c);
    std::memcpy(memFunc, function, size);
  } else {
    func = reinterpret_cast<_Func>(const_cast<void*>(function));
  }
}

template class CBFunctor1<int>;
template class CBFunctor3<int, int, int>;
template class CBFunctor3<int, float, float>;
