// Name-table factories: name lookup and index walking down a factory chain (see factory.h).
//
// The "Didn't Find entry for " message carries the fixed tag and line "factory(46)".
#include "base/factory.h"

#include <cstring>

#include "base/error.h"

int lookup(const char* name, const char* const* table, int n, bool required) {
  if (n == -1) {
    for (int i = 0; table[i]; ++i)
      if (std::strcmp(name, table[i]) == 0) return i;
  } else {
    for (int i = 0; i < n; ++i)
      if (std::strcmp(name, table[i]) == 0) return i;
  }
  if (required) FATAL_AT("factory", 46, "Didn't Find entry for " << name);
  return n;
}

Factory::Factory(const char* const* names, const void* creators, int count, const Factory* base)
    : names_(names), creators_(creators), count_(count), total_(0), base_(base) {
  // The tables are written by hand: a count that runs past the names would read past the table.
  if (count < 0) FATAL("factory built with a negative name count " << count);
  for (int i = 0; i < count; ++i)
    if (!names[i]) FATAL("factory name table ends at " << i << ", before its count " << count);
  total_ = count + (base ? base->total_ : 0);
}

int Factory::product(const char* name, bool required) const {
  if (!base_) {
    int i = lookup(name, names_, count_, required);
    return i < count_ ? i : -1;
  }
  int i = lookup(name, names_, count_, false);
  if (i < count_) return i;
  int in_base = base_->product(name, required);
  return in_base < 0 ? -1 : in_base + count_;
}

const Factory* Factory::locate(int i, int* local) const {
  if (i < 0 || i >= total_) FATAL("factory index " << i << " outside 0.." << total_ - 1);
  const Factory* f = this;
  while (i >= f->count_) {
    i -= f->count_;
    f = f->base_;
  }
  *local = i;
  return f;
}

const char* Factory::name(int i) const {
  int local;
  const Factory* f = locate(i, &local);
  return f->names_[local];
}

bool Factory::obsolete(int i) const { return product(name(i), false) != i; }
