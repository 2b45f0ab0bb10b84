// Separation trackers: follow a DynBiclust and keep, for every node of one kind, its score (the
// sum of its pair weights with the members of the other kind), the member nodes of that kind and
// the comparison nodes (those outside the focus) each in ascending score, and the separation:
// the smallest member score minus the largest comparison score.
//
// AllCondSeperTrack scores condition nodes against the member genes; its comparison nodes are the
// conditions of classes other than the focus class. AllVarSeperTrack scores gene nodes against
// the member conditions; its comparison nodes are the genes outside a focus gene set. The
// separation optimisers read the separation as their score, and the separation observers
// (sepeobs.h) price moves by the change of it; the owner attaches the tracker first, so it has
// seen every event before the observers do. Both share SeperTrackBase: the lists, the
// subscriptions and the member removal; each scores its own kind.
#pragma once

#include <list>
#include <vector>

#include "analysis/expbic/observers.h"

class ExpClasses;
class GraphBaseEdgeIter;
class WgtSchemeBase;
class AllCondSeperTrack;
class AllVarSeperTrack;

struct CondTracker {
  const AllCondSeperTrack* owner;
  int node;
  bool operator<(const CondTracker& o) const;
};

struct VarTracker {
  const AllVarSeperTrack* owner;
  int node;
  int bin;
  bool operator<(const VarTracker& o) const;
};

// What both trackers share: the scores, the two sorted lists, the separation, the subscriptions
// and the edge iterator. Track is the tracker of one kind, whose five handlers are subscribed;
// Elem is the element of its lists.
template <class Track, class Elem>
class SeperTrackBase : public BicChangeObsBase {
 public:
  SeperTrackBase() = default;
  SeperTrackBase(const SeperTrackBase&) = delete;
  SeperTrackBase& operator=(const SeperTrackBase&) = delete;
  ~SeperTrackBase() override;

  void unsubscribe_all();

  WgtSchemeBase* wgt_scheme = nullptr;
  std::vector<float> values;  // per node id; only the entries of the tracker's kind are used
  std::list<Elem> in_list;
  std::list<Elem> out_list;
  float seper = 0.0f;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_reset = -1;
  GraphBaseEdgeIter* edge_iter = nullptr;

 protected:
  // The first steps of an attach: releases the old subscriptions, stores the bicluster and its
  // scheme, and makes a new edge iterator.
  void begin_attach(DynBiclust& bic);
  // The last step of an attach: subscribes Track's handlers to events 1, 3, 2, 4 and 0.
  void subscribe(DynBiclust& bic);
  // Removes the first member element of the node, if any; the order stays.
  void drop_member(int node);
  // A reset: no member, every score 0.
  void clear_scores();
};

class AllCondSeperTrack : public SeperTrackBase<AllCondSeperTrack, CondTracker> {
 public:
  // For a freshly constructed tracker. No condition of another class than the focus is fatal.
  void attach(DynBiclust& bic, const ExpClasses& classes, int focus_class);
  void update_seper();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_exp(int);
  void on_del_exp(int);
  void on_reset(int);

  const ExpClasses* classes = nullptr;
  int focus_class = -1;

 private:
  void move_scores(float sign);
};

class AllVarSeperTrack : public SeperTrackBase<AllVarSeperTrack, VarTracker> {
 public:
  // For a freshly constructed tracker; genes is indexed by gene id. A focus holding every gene
  // (no comparison node) is fatal.
  void attach(DynBiclust& bic, const ds_bitvec& genes);
  void update_seper();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_exp(int);
  void on_del_exp(int);
  void on_reset(int);

  bool verbose = false;

 private:
  void move_scores(bool add);
  void dump_in_list() const;
};

inline bool CondTracker::operator<(const CondTracker& o) const {
  return owner->values[node] < owner->values[o.node];
}
inline bool VarTracker::operator<(const VarTracker& o) const {
  return owner->values[node] < owner->values[o.node];
}
