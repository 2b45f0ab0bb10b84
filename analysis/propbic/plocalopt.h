// The local optimiser of one property bicluster, as the hash-seeded search and the cross-species
// analyses see it: `grow` changes the given bicluster in place into a locally optimal one and leaves
// its weight current. Optimisers are destroyed through their own class, never through this base.
#pragma once

class PropVarBiclust;

class PBicLocalOpt {
 public:
  virtual void grow(PropVarBiclust& bic) = 0;

 protected:
  PBicLocalOpt() = default;
  PBicLocalOpt(const PBicLocalOpt&) = default;
  PBicLocalOpt& operator=(const PBicLocalOpt&) = default;
  ~PBicLocalOpt() = default;
};
