// Position tuple sets: appending, the text dump and the checked binary record.
#include "nucbox/phylomotif/postuples.h"

#include <iostream>

#include "base/error.h"
#include "nucbox/phylomotif/bincache.h"

// Keeps scored position tuples in one flat cell vector, stride = k + 1 cells per tuple: the score
// first, then the positions. add_tuple appends a tuple, print walks the tuples with PosTupleIter
// from tuple 0 to the end iterator, and write and read move the cells plus the pos_first and
// pos_end tables as one binary record whose reading is checked through BinCacheIn.
PosTuples::PosTuples(int k) : stride(k + 1) {}

void PosTuples::add_tuple(std::vector<int> positions, float score) {
  if ((int)positions.size() != stride - 1)
    FATAL_AT("PosTuples", 37,
             "Try to add tuple of wrong size, " << positions.size() << " " << stride - 1);
  const std::size_t at = cells.size();
  // Tuple i starts at cell i x stride, so for k = 2 the second tuple fills cells 3 to 5; resize
  // zero-fills the new cells before the score and positions are set.
  cells.resize(at + stride, ProbPos{0.0f});
  cells[at].prob = score;
  for (std::size_t j = 0; j < positions.size(); ++j) cells[at + 1 + j].pos = positions[j];
}

void PosTuples::print(std::ostream& out) {
  out << "Tuples, k = " << stride - 1 << std::endl;
  for (PosTupleIter it(*this, 0), end(*this, -1); it != end; ++it) it.print(out);
}

void PosTuples::write(std::ostream& out) const {
  bin_put_int(out, stride);
  bin_put_int(out, static_cast<int32_t>(cells.size()));
  // The byte counts assume 4-byte cells and ints, the layout that read expects back.
  out.write(reinterpret_cast<const char*>(cells.data()), cells.size() * 4);
  bin_put_int(out, static_cast<int32_t>(pos_first.size()));
  out.write(reinterpret_cast<const char*>(pos_first.data()), pos_first.size() * 4);
  bin_put_int(out, static_cast<int32_t>(pos_end.size()));
  out.write(reinterpret_cast<const char*>(pos_end.data()), pos_end.size() * 4);
}

void PosTuples::read(std::istream& in, const std::string& source) {
  BinCacheIn bin(in, source);
  const int32_t st = bin.need_int("tuple stride");
  if (st < 1) bin.fail("tuple stride " + std::to_string(st));
  const int32_t ncells = bin.need_int("cell count");
  // A negative count passes this test and is left to need_array, which rejects it.
  if (ncells >= 0 && ncells % st != 0)
    bin.fail("cell count " + std::to_string(ncells) + " not a multiple of stride " +
             std::to_string(st));
  bin.need_array(cells, ncells, "cell");
  stride = st;
  bin.need_array(pos_first, bin.need_int("first count"), "first");
  bin.need_array(pos_end, bin.need_int("end count"), "end");
  const int n = size();
  // n itself is allowed as an end index one past the last tuple: with one tuple, 1 passes and 2 is
  // fatal.
  for (std::vector<int>* v : {&pos_first, &pos_end})
    for (int x : *v)
      if (x < -1 || x > n)
        bin.fail("tuple index " + std::to_string(x) + " outside " + std::to_string(n) + " tuples");
}

// A negative i points at cells.size(), past the last cell, so every negative index gives the same
// end iterator.
PosTupleIter::PosTupleIter(PosTuples& t, int i)
    : stride(t.stride), cell(t.cells.data() + (i >= 0 ? static_cast<std::size_t>(i) * t.stride
                                                      : t.cells.size())) {}

void PosTupleIter::print(std::ostream& out) const {
  out << static_cast<double>(cell[0].prob);
  for (int j = 1; j < stride; ++j) out << '\t' << cell[j].pos;
  out << std::endl;
}
