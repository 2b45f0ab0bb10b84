// Callback functors: small value types that bind a plain function, or an object with one of its
// member functions, behind one call signature.
//
// Objects publish their changes through event dispatchers (util/dispatch.h) that store these functors
// by value: a dynamic bicluster announces changed genes and conditions, a network changed edges, a
// table distribution changed entries. A functor holds the callee, the bytes of the member-function
// pointer (or the plain function pointer) and a static thunk that restores the types and makes the
// call. Copies call the same function on the same object; calling an empty functor is not allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CBFunctorBase {
 public:
  using _Func = void (*)();
  // Room for any member-function pointer of this platform (pointer plus this-adjustment).
  static constexpr std::size_t kMemFuncSize = 2 * sizeof(void*);
  using _MemFunc = char[kMemFuncSize];
  struct DummyInit {};

  CBFunctorBase() : memFunc{}, callee(nullptr) {}
  // With a callee, copies size bytes of the member-function pointer at function; without one,
  // function is the plain function itself.
  // A size beyond the storage is fatal.
  CBFunctorBase(const void* c, const void* function, std::size_t size);

  // Non-zero when the functor binds something.
  operator int() const {
    std::uintptr_t first_word;
    std::memcpy(&first_word, memFunc, sizeof first_word);
    return first_word != 0 || callee != nullptr;
  }

  // The binding, read by the thunks.
  union {
    _Func func;
    alignas(std::max_align_t) _MemFunc memFunc;
  };
  void* callee;
};

// Functors by call signature. Each is the base plus the thunk that makes the call.
class CBFunctor0 : public CBFunctorBase {
 public:
  using Thunk = void (*)(const CBFunctorBase&);
  CBFunctor0(DummyInit* = nullptr) : thunk(nullptr) {}
  CBFunctor0(Thunk t, const void* c, const void* f, std::size_t size)
      : CBFunctorBase(c, f, size), thunk(t) {}
  void operator()() const { thunk(*this); }

  Thunk thunk;
};

template <class P1>
class CBFunctor1 : public CBFunctorBase {
 public:
  using Thunk = void (*)(const CBFunctorBase&, P1);
  CBFunctor1(DummyInit* = nullptr) : thunk(nullptr) {}
  CBFunctor1(Thunk t, const void* c, const void* f, std::size_t size)
      : CBFunctorBase(c, f, size), thunk(t) {}
  void operator()(P1 p1) const { thunk(*this, p1); }

  Thunk thunk;
};

template <class P1, class P2, class P3>
class CBFunctor3 : public CBFunctorBase {
 public:
  using Thunk = void (*)(const CBFunctorBase&, P1, P2, P3);
  CBFunctor3(DummyInit* = nullptr) : thunk(nullptr) {}
  CBFunctor3(Thunk t, const void* c, const void* f, std::size_t size)
      : CBFunctorBase(c, f, size), thunk(t) {}
  void operator()(P1 p1, P2 p2, P3 p3) const { thunk(*this, p1, p2, p3); }

  Thunk thunk;
};

// Member translators: bind an object and a member function (of its class or of a base; a virtual
// one is dispatched through the object).
template <class Callee, class MemFunc>
struct CBMemberBinding {
  static_assert(sizeof(MemFunc) <= CBFunctorBase::kMemFuncSize, "member pointer too large");
  static Callee* object(const CBFunctorBase& f) { return static_cast<Callee*>(f.callee); }
  static MemFunc member(const CBFunctorBase& f) {
    MemFunc m;
    std::memcpy(&m, f.memFunc, sizeof m);
    return m;
  }
};

template <class Callee, class MemFunc>
class CBMemberTranslator0 : public CBFunctor0 {
 public:
  CBMemberTranslator0(Callee& object, const MemFunc& member)
      : CBFunctor0(thunk, &object, &member, sizeof(MemFunc)) {}
  static void thunk(const CBFunctorBase& f) {
    using B = CBMemberBinding<Callee, MemFunc>;
    (B::object(f)->*B::member(f))();
  }
};

template <class P1, class Callee, class MemFunc>
class CBMemberTranslator1 : public CBFunctor1<P1> {
 public:
  CBMemberTranslator1(Callee& object, const MemFunc& member)
      : CBFunctor1<P1>(thunk, &object, &member, sizeof(MemFunc)) {}
  static void thunk(const CBFunctorBase& f, P1 p1) {
    using B = CBMemberBinding<Callee, MemFunc>;
    (B::object(f)->*B::member(f))(p1);
  }
};

template <class P1, class P2, class P3, class Callee, class MemFunc>
class CBMemberTranslator3 : public CBFunctor3<P1, P2, P3> {
 public:
  CBMemberTranslator3(Callee& object, const MemFunc& member)
      : CBFunctor3<P1, P2, P3>(thunk, &object, &member, sizeof(MemFunc)) {}
  static void thunk(const CBFunctorBase& f, P1 p1, P2 p2, P3 p3) {
    using B = CBMemberBinding<Callee, MemFunc>;
    (B::object(f)->*B::member(f))(p1, p2, p3);
  }
};

// Function translators: bind a plain function (or a captureless lambda converted to one) whose
// parameters accept the functor's arguments; its result is ignored.
template <class Func>
class CBFunctionTranslator0 : public CBFunctor0 {
 public:
  explicit CBFunctionTranslator0(Func fn)
      : CBFunctor0(thunk, nullptr, reinterpret_cast<const void*>(fn), 0) {}
  static void thunk(const CBFunctorBase& f) { reinterpret_cast<Func>(f.func)(); }
};

template <class P1, class Func>
class CBFunctionTranslator1 : public CBFunctor1<P1> {
 public:
  explicit CBFunctionTranslator1(Func fn)
      : CBFunctor1<P1>(thunk, nullptr, reinterpret_cast<const void*>(fn), 0) {}
  static void thunk(const CBFunctorBase& f, P1 p1) { reinterpret_cast<Func>(f.func)(p1); }
};

template <class P1, class P2, class P3, class Func>
class CBFunctionTranslator3 : public CBFunctor3<P1, P2, P3> {
 public:
  explicit CBFunctionTranslator3(Func fn)
      : CBFunctor3<P1, P2, P3>(thunk, nullptr, reinterpret_cast<const void*>(fn), 0) {}
  static void thunk(const CBFunctorBase& f, P1 p1, P2 p2, P3 p3) {
    reinterpret_cast<Func>(f.func)(p1, p2, p3);
  }
};

// makeFunctor((CBFunctorN<...>*)0, object, &Class::member) or makeFunctor(tag, function): the null
// tag pointer only selects the functor type.
template <class Callee, class MemFunc>
CBMemberTranslator0<Callee, MemFunc> makeFunctor(CBFunctor0*, Callee& object,
                                                 const MemFunc& member) {
  return CBMemberTranslator0<Callee, MemFunc>(object, member);
}

template <class P1, class Callee, class MemFunc>
CBMemberTranslator1<P1, Callee, MemFunc> makeFunctor(CBFunctor1<P1>*, Callee& object,
                                                     const MemFunc& member) {
  return CBMemberTranslator1<P1, Callee, MemFunc>(object, member);
}

template <class P1, class P2, class P3, class Callee, class MemFunc>
CBMemberTranslator3<P1, P2, P3, Callee, MemFunc> makeFunctor(CBFunctor3<P1, P2, P3>*,
                                                             Callee& object,
                                                             const MemFunc& member) {
  return CBMemberTranslator3<P1, P2, P3, Callee, MemFunc>(object, member);
}

template <class R>
CBFunctionTranslator0<R (*)()> makeFunctor(CBFunctor0*, R (*fn)()) {
  return CBFunctionTranslator0<R (*)()>(fn);
}

template <class P1, class R, class T1>
CBFunctionTranslator1<P1, R (*)(T1)> makeFunctor(CBFunctor1<P1>*, R (*fn)(T1)) {
  return CBFunctionTranslator1<P1, R (*)(T1)>(fn);
}

template <class P1, class P2, class P3, class R, class T1, class T2, class T3>
CBFunctionTranslator3<P1, P2, P3, R (*)(T1, T2, T3)> makeFunctor(CBFunctor3<P1, P2, P3>*,
                                                                 R (*fn)(T1, T2, T3)) {
  return CBFunctionTranslator3<P1, P2, P3, R (*)(T1, T2, T3)>(fn);
}

extern template class CBFunctor1<int>;
extern template class CBFunctor3<int, int, int>;
extern template class CBFunctor3<int, float, float>;
