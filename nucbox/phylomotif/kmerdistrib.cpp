// Reading the k-mer background table.
#include "nucbox/phylomotif/kmerdistrib.h"

#include <cmath>

#include "base/tabletokens.h"

void KMerDistrib::read(std::istream& in, int columns) {
  TableTokens tok(in, "k-mer background");
  std::string word;
  while (tok.next(word)) {
    float sum = 0.0f;
    for (int c = 0; c < columns; ++c) sum += tok.need_float("weight");
    log_probs[word] = std::log(sum);
  }
}
