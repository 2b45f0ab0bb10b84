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
// seen every event before the observers do.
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

class AllCondSeperTrack : public BicChangeObsBase {
 public:
  AllCondSeperTrack() = default;
  AllCondSeperTrack(const AllCondSeperTrack&) = delete;
  AllCondSeperTrack& operator=(const AllCondSeperTrack&) = delete;
  ~AllCondSeperTrack() override;

  // For a freshly constructed tracker. No condition of another class than the focus is fatal.
  void attach(DynBiclust& bic, const ExpClasses& classes, int focus_class);
  void update_seper();
  void unsubscribe_all();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_exp(int);
  void on_del_exp(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  const ExpClasses* classes = nullptr;
  int focus_class = -1;
  std::vector<float> values;  // per condition node
  std::list<CondTracker> in_list;
  std::list<CondTracker> out_list;
  float seper = 0.0f;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_reset = -1;
  GraphBaseEdgeIter* edge_iter = nullptr;

 private:
  void move_scores(float sign);
};

class AllVarSeperTrack : public BicChangeObsBase {
 public:
  AllVarSeperTrack() = default;
  AllVarSeperTrack(const AllVarSeperTrack&) = delete;
  AllVarSeperTrack& operator=(const AllVarSeperTrack&) = delete;
  ~AllVarSeperTrack() override;

  // For a freshly constructed tracker; genes is indexed by gene id. A focus holding every gene
  // (no comparison node) is fatal.
  void attach(DynBiclust& bic, const ds_bitvec& genes);
  void update_seper();
  void unsubscribe_all();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_exp(int);
  void on_del_exp(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  std::vector<float> values;  // per node id; gene nodes only
  std::list<VarTracker> in_list;
  std::list<VarTracker> out_list;
  float seper = 0.0f;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_reset = -1;
  GraphBaseEdgeIter* edge_iter = nullptr;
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
