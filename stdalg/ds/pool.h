// Block pool: one free list of fixed-size memory blocks per block size N.
//
// For small objects that are created and destroyed many times: the pool keeps every released block
// for the next allocation and hands the free list back to the general allocator only at exit (from
// the exit-action list and from the pool object's destructor; whichever runs second finds it
// empty). The binomial heap (heap.h) keeps its nodes in a store of its own instead, so that the
// nodes of one heap lie together in memory.
// A free block holds the address of the next free block in its first pointer-sized word.
// Single-threaded by design: the list head is a process-wide static without a lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>

#include "base/error.h"

template <unsigned N>
class Pool {
  static_assert(N >= sizeof(void*), "a pool block must hold the free-list link");

 public:
  Pool() { at_finish(&Pool::free_all); }
  ~Pool() { free_all(); }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Pops the most recently released block, or takes a fresh one of at least N bytes.
  static void* allocate(unsigned size) {
    if (first_free != nullptr) {
      void* p = first_free;
      first_free = *static_cast<void**>(p);
      return p;
    }
    return ::operator new(std::max<std::size_t>(size, N));
  }

  // Pushes p on the free list; nothing is returned to the allocator.
  static void release(void* p) {
    *static_cast<void**>(p) = first_free;
    first_free = p;
  }

  // Hands every free block back to the allocator. Blocks in use stay valid.
  static void free_all() {
    while (first_free != nullptr) {
      void* p = first_free;
      first_free = *static_cast<void**>(p);
      ::operator delete(p);
    }
  }

  // Number of blocks on the free list (walks it; for tests and diagnostics).
  static std::size_t free_count() {
    std::size_t n = 0;
    for (void* p = first_free; p != nullptr; p = *static_cast<void**>(p)) ++n;
    return n;
  }

 private:
  // Constant-initialised, so the list is usable before any static constructor has run.
  static inline void* first_free = nullptr;
};
