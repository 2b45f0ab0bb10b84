// Line splitting: one line of a separated-values table read from a stream and broken into fields,
// and a count of (overlapping) occurrences of one string in another. The tab-separated table
// readers of the Bayesian networks and the phylogenetic motif analysis use split_line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Replaces fields by the fields of the next line of in, split at sep. Carriage returns are dropped
// wherever they stand; a line of k separators gives k + 1 fields; a last line without a newline is
// split like any other; at the end of input fields is left empty.
void split_line(std::istream& in, std::vector<std::string>& fields, char sep);

// Number of positions of text at which pattern occurs, overlaps included; an empty pattern occurs
// at every position 0 .. text.size().
int count_match(const std::string& text, const std::string& pattern);
