// How likely a number of star coincidences is by chance alone.
//
// Laid on a star list of density rho (stars per square pixel), each of n
// other stars falls within radius r of some listed star by chance with
// probability p = 1 - exp(-rho pi r^2). The chance that k or more of them
// do is the binomial tail. A search that tried many essentially different
// solutions had as many chances: the tail times that number is the
// probability that the best solution found is a chance one.
#pragma once

namespace velmora::stars {

// log10 of P(X >= k) for X binomial(n, p); 0 for k <= 0.
double Log10BinomialTail(int n, int k, double p);

// The chance that one star lands within radius of a star of a list of the
// given density.
double CoincidenceProbability(double density, double radius);

// The search space of a similarity solution, in units the match radius can
// tell apart: shifts within +-maxShift on each axis, turns within
// +-maxTurnRadians and scales within +-scaleTolerance, seen over a lever of
// `lever` pixels (the farthest star from the turning point). log10 of the
// number of distinct solutions, at least 0.
double Log10DistinctSolutions(double maxShift, double maxTurnRadians, double scaleTolerance,
                              double lever, double radius);

}  // namespace velmora::stars
