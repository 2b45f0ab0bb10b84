// Log-add: the sum of two probabilities held as natural logarithms, in single precision.
//
// Shared by the Bayesian networks (joint distributions, Gibbs weights) and the hidden Markov
// models (forward and backward decoding, EM). Log 0 is the most negative finite float; an operand
// of -infinity counts as log 0 too, so the other operand comes back unchanged.
#pragma once

// The larger operand plus logf(1 + expf(smaller - larger)): a + logf(expf(b - a) + 1) when a is
// strictly larger, else b + logf(expf(a - b) + 1) (also when either is not a number). Two operands
// of log 0 give log 0.
float log_add(float a, float b);
