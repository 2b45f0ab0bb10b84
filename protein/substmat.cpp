// Substitution matrix: the options form and the stream reader with its row-sum test.
#include "protein/substmat.h"

#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "base/tablereader.h"

SymbSubstMat::SymbSubstMat(options& opt, const std::string& scope) {
  m_mat = *opt.get_floats(scope, "Matrix", true);
  m_max_symbol_id = opt.get_int(scope, "MaxSymbolID", true);
}

void SymbSubstMat::read(std::istream& in, const std::string& source) {
  // The row length R is the max symbol id itself; entry b of row a sits at a * R + b, so R = 4 and
  // 16 entries give four rows.
  const int r_len = m_max_symbol_id;
  // Checked before anything is read, so the modulo tests below never divide by zero.
  if (r_len < 1) FATAL_AT("SymbSubstMat", __LINE__, "Bad row length " << r_len << " of the symb mat");
  std::cerr << "init symb mat, max_sybm " << r_len << std::endl;
  // Entries from the options form or an earlier read are dropped first; any later error is fatal,
  // so no partial matrix is left in use.
  m_mat.clear();
  TableReader table(in, source);
  int row = 0;
  float sum = 0;
  while (table.more()) {
    const float v = table.float_field("a substitution probability", TableReader::Domain::prob);
    table.alloc("the substitution matrix", [&] { m_mat.push_back(v); });
    sum += v;
    // A row ends when the entry count reaches a multiple of R, whatever the line breaks; with R =
    // 2, "0.9\n0.1 0.2\n0.8" gives rows 0.9 + 0.1 and 0.2 + 0.8.
    if (m_mat.size() % r_len == 0) {
      // Both bounds are exclusive. A row 0.1 0.2 0.3 0.395 sums to 0.995 and passes; with 0.38 it
      // sums to 0.98 and stops here.
      if (!(sum > 0.99 && sum < 1.01))
        FATAL_AT("SymbSubstMat", __LINE__, "bad sum " << sum << " at symb " << row << " (" << table.where() << ")");
      // Counts completed rows from 0 and is used only in the message.
      ++row;
      sum = 0;
    }
  }
  // Tested before the remainder, so an empty or blank stream gets its own message.
  if (m_mat.empty()) FATAL(source << ": the substitution matrix holds no entry");
  // With R = 4, 18 entries leave 18 % 4 = 2, reported as "2 of its 4 entries".
  if (m_mat.size() % r_len != 0) {
    table.fail("the last row holds " + std::to_string(m_mat.size() % r_len) + " of its " +
               std::to_string(r_len) + " entries");
  }
}
