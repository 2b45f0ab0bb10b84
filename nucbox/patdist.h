// Distances between degenerate patterns: containment, a letter-agreement distance that also
// weighs how the search windows relate, and a best-offset distance with half costs for wildcards
// and overhangs. Used to tell whether two motifs found by the searches are the same or nested.
// The forms taking two packed patterns pass each pattern's text, m_from_range and m_to_range.
#pragma once

#include <string>

#include "nucbox/pattern8.h"

// The first pattern lies inside the second: its window [from1, to1] within [from2, to2] (plain
// signed comparisons, so a -1 end counts as the smallest), and at some offset every character
// equal to, or a base subset of, the one it lies against (letter-pattern table).
bool is_subpat(Dna8MerPattern& a, Dna8MerPattern& b);
bool is_subpat(const std::string& s1, int from1, int to1, const std::string& s2, int from2,
               int to2);

// min(|s1|, |s2|) minus the most exactly equal characters of s1 at any offset against s2 padded
// with four "*" on each side (never below 0), plus 1 for windows that overlap without nesting and
// 10 for disjoint windows. Writes the compared texts on standard error.
float calc_dist(Dna8MerPattern& a, Dna8MerPattern& b);
float calc_dist(const std::string& s1, int from1, int to1, const std::string& s2, int from2,
                int to2);

// Texts expanded (a character below "A" is that many "*"), then the cheapest ungapped overlay:
// equal characters 0, a pair with a "*" 0.5, other pairs 1, every overhanging character 0.5.
// Smallest offset on ties; the offsets and the best are written on standard error. Two empty
// texts give the largest finite float.
float no_gap_dist(const std::string& s1, const std::string& s2);
