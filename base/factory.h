// Name-table factories: objects of a class family made by class name.
//
// A factory is a constant table of class names with a parallel table of creator functions, fixed
// when the program is built. Looking a name up gives its index; the creator at that index builds the
// object, which belongs to the caller. A factory may continue the numbering of a base factory: its
// own names are 0 .. count-1 and the base's names follow from count on, down the chain. A name that
// no table of the chain holds is fatal when required. Each factory is a function-local static built
// by its accessor (model_var_gen, dset_assign_eval_gen ...), so any static initialiser may use it.
#pragma once

// Index of the first entry of table equal to name (exact byte comparison). n = -1: the table ends at
// its null entry; n > 0: exactly n entries; any other n: no entries. Not found: fatal
// "Didn't Find entry for <name>" when required, otherwise n.
int lookup(const char* name, const char* const* table, int n, bool required);

class Factory {
 public:
  // names holds count names followed by a null entry; creators holds count creator functions of the
  // type fixed by the typed factory; base may be null.
  Factory(const char* const* names, const void* creators, int count, const Factory* base);

  // Index of name: its first occurrence, own table before the base chain; -1 when absent and not
  // required, fatal (once, in the deepest factory) when absent and required.
  int product(const char* name, bool required) const;
  const char* name(int i) const;
  // True when the name at index i is found first at another index (hidden by an earlier entry).
  bool obsolete(int i) const;
  int size() const { return total_; }

  // The factory of the chain that holds index i, with i made local to it; fatal outside 0..total-1.
  const Factory* locate(int i, int* local) const;
  const void* creators() const { return creators_; }

 private:
  const char* const* names_;
  const void* creators_;
  int count_;
  int total_;
  const Factory* base_;
};

template <class Base, class A1>
class Factory1 : public Factory {
 public:
  using Creator = Base* (*)(A1);
  Factory1(const char* const* names, const void* creators, int count, const Factory* base)
      : Factory(names, creators, count, base) {}
  Base* make(const char* name, A1 a1) const {
    int local;
    const Factory* f = locate(product(name, true), &local);
    return static_cast<const Creator*>(f->creators())[local](a1);
  }
};

template <class Base, class A1, class A2>
class Factory2 : public Factory {
 public:
  using Creator = Base* (*)(A1, A2);
  Factory2(const char* const* names, const void* creators, int count, const Factory* base)
      : Factory(names, creators, count, base) {}
  Base* make(const char* name, A1 a1, A2 a2) const {
    int local;
    const Factory* f = locate(product(name, true), &local);
    return static_cast<const Creator*>(f->creators())[local](a1, a2);
  }
};

// Creators for the tables: func builds a Derived and hands it out as a Base*.
template <class Base, class Derived, class A1>
struct Factory1Make {
  static Base* func(A1 a1) { return new Derived(a1); }
};

template <class Base, class Derived, class A1, class A2>
struct Factory2Make {
  static Base* func(A1 a1, A2 a2) { return new Derived(a1, a2); }
};
