// One strand of a PSSM window, shared by the single-PSSM and the mixture regressions: the product
// of the window's weights in every column but the open one, and the weight-row entry (A 1, G 2,
// C 3, T 4) of the letter that faces the open column.
#pragma once

namespace pssm_window {

// Columns hold a weight for character codes 0 to kColumns - 1.
constexpr int kColumns = 85;

// Weight-row entry of a letter read on the forward strand: A 1, G 2, C 3, T 4; 0 otherwise.
inline int forward_entry(unsigned char c) {
  switch (c) {
    case 'A': return 1;
    case 'G': return 2;
    case 'C': return 3;
    case 'T': return 4;
    default: return 0;
  }
}

// The entry of the complement of a letter read on the reverse strand.
inline int reverse_entry(unsigned char c) {
  switch (c) {
    case 'A': return 4;
    case 'C': return 2;
    case 'G': return 3;
    case 'T': return 1;
    default: return 0;
  }
}

// The product, from p, of the weights of the K characters at w in every column but pos. The
// forward strand reads character j against column j (N, '*' and a character without a column
// weight weigh 0.25); the reverse strand reads character k against column K-1-k, complemented (N
// and '*' weigh 0.25, any other character 1). The character facing column pos goes to letter. A
// NUL (padding) ends the window with the product 0.
template <bool Reverse, class Cols>
inline double strand_product(const Cols& cols, const unsigned char* w, int K, int pos, double p,
                             unsigned char& letter) {
  for (int k = 0; k < K; ++k) {
    const unsigned char c = w[k];
    const int j = Reverse ? K - 1 - k : k;
    if (c == 0) return 0.0;
    if (j == pos) {
      letter = c;
      continue;
    }
    if constexpr (Reverse) {
      switch (c) {
        case 'A': p *= cols[j]['T']; break;
        case 'C': p *= cols[j]['G']; break;
        case 'G': p *= cols[j]['C']; break;
        case 'T': p *= cols[j]['A']; break;
        case 'N':
        case '*': p *= 0.25; break;
        default: break;
      }
    } else {
      p *= (c == 'N' || c == '*' || c >= kColumns) ? 0.25 : double(cols[j][c]);
    }
  }
  return p;
}

}  // namespace pssm_window
