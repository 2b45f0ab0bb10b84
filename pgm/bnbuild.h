// Network builders from logic: complete a network whose variables are in place from a node stream
// and a builder attribute stream, giving every variable a distribution derived from its logic tree.
//
// The direct network makes each variable's regulators its parents; its distribution is a table
// filled from the tree (when c^(1 + parents) exceeds 10000 and it has at most 9 parents) or a
// soft-logic distribution. The consistency network adds, for each variable i of n, a two-valued
// consistency variable n + i (parents: i and i's regulators) scoring whether i agrees with its
// tree, and a copy variable 2n + i, a noisy copy of i; i keeps a uniform table. In both, the prior
// of a variable is the probability that it disagrees with its logic.
//
// Caller's order: the network with the node stream's variables added (Net::add_all_nodes), its
// dispatching state, the logic set read for the network, an empty distribution set, then a builder
// with a fresh copy of the node stream. The distribution set owns what the builder makes; the
// logic set must outlive it.
//
// Builder attribute stream: records "vid name value value value" (single words). Names used:
// regulator0, regulator1, ... (variable ids, numbered without gaps), in_logic (the root's logic id,
// required), uniform_prior (a probability; default_prior when absent). Both streams are read to
// their end, named in messages by their sources; a record that is not one, a variable id not in
// the network and a used value out of its range are fatal, naming file and line.
#pragma once

#include <iosfwd>
#include <string>

#include "pgm/bnet.h"
#include "pgm/localdist.h"
#include "pgm/logicset.h"

void build_bnet_from_logic_with_disp_ldtabs(BNet<int>& net, BNStateDispatch<int>& state,
                                            std::istream& nodes, const std::string& nodes_source,
                                            std::istream& attrs, const std::string& attrs_source,
                                            float default_prior, LocalLogicSet& logic,
                                            LocalDistSet<int>& ldists);

void build_fbn_from_logic_with_disp_ldtabs(BNet<int>& net, BNStateDispatch<int>& state,
                                           std::istream& nodes, const std::string& nodes_source,
                                           std::istream& attrs, const std::string& attrs_source,
                                           float default_prior, float copy_prob,
                                           LocalLogicSet& logic, LocalDistSet<int>& ldists);
