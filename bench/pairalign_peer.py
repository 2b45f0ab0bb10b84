#!/usr/bin/env python3
"""Peer timing for pairalign_bench: a reference global pairwise aligner with the same integer
matrix and linear gap score on the same protein pairs, score and first alignment per pair, and the
number of pairs whose score differs from ours. Reads the pairs written by pairalign_bench."""
import sys
import time

try:
    from Bio import Align
    from Bio.Align import substitution_matrices
except ImportError:
    print("peer skipped: python3-biopython is not installed")
    sys.exit(0)

LETTERS = "ACDEFGHIKLMNPQRSTVWY"
CODE = {c: i + 1 for i, c in enumerate("ABCDEFGHIKLMNPQRSTVWYZ")}


def score(s, t):
    return 4 + s % 5 if s == t else ((s + t) * 7 % 11) - 6


def main(path, gap):
    m = substitution_matrices.Array(alphabet=LETTERS, dims=2)
    for x in LETTERS:
        for y in LETTERS:
            m[x, y] = score(CODE[x], CODE[y])
    aligner = Align.PairwiseAligner()
    aligner.mode = "global"
    aligner.substitution_matrix = m
    aligner.open_gap_score = gap
    aligner.extend_gap_score = gap
    pairs = [line.split() for line in open(path)]
    t0 = time.perf_counter()
    scores = []
    for a, b, _ in pairs:
        al = aligner.align(a, b)[0]
        scores.append(al.score)
    t1 = time.perf_counter()
    differ = sum(1 for (a, b, ours), s in zip(pairs, scores) if int(ours) != int(s))
    print("peer global aligner %.3f ms a pair (score and alignment); scores differing from ours: %d of %d"
          % (1000 * (t1 - t0) / len(pairs), differ, len(pairs)))


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]))
