// Reading the k-mer background table.
#include "nucbox/phylomotif/kmerdistrib.h"

#include <cmath>

#include "base/tablereader.h"

void KMerDistrib::read(std::istream& in, const std::string& source, int columns) {
  TableReader tr(in, source);
  while (tr.more()) {
    const std::string word = tr.word("a word");
    float sum = 0.0f;
    for (int c = 0; c < columns; ++c) sum += tr.float_field("a weight", TableReader::Domain::nonneg);
    tr.check(sum, "the summed weight", TableReader::Domain::nonneg);
    // The stored value is the natural log of the summed weights: weights 0.25 and 0.5 give log
    // 0.75, about -0.288, and a record whose weights are all 0 gives -inf.
    log_probs[word] = std::log(sum);
  }
}
