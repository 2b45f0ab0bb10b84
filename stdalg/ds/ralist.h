// Random-access lists: doubly linked lists whose elements are addressed by small integer ids.
//
// Every element lives in a slot of one growable array; the slot's index is the element's id and the
// links are ids, so insertion, removal and membership by id take constant time and ids stay stable
// while other elements come and go. The node web, the web graph, the flow network and the max-flow
// solvers keep their nodes, edges and root lists here. RaPartitionList adds numbered subsets, each a
// contiguous run of the one list. Ids are never recycled by the list itself, and the id space never
// shrinks except through reserve. Nothing is checked: callers pass member ids.
//
// The int instances are compiled once in ralist.cpp; other element types instantiate from here.
#pragma once

#include <iostream>
#include <vector>

template <class T>
struct RaListNode {
  T value{};
  int id = -1;  // own index while a member, -1 when free
  int next = -1;
  int prev = -1;
};

template <class T>
class RaListIter;

template <class T>
class RaList {
 public:
  explicit RaList(int n) : nodes(n) { std::cerr << "RaList with " << n << "\n"; }

  int get_free_id() const { return static_cast<int>(nodes.size()); }

  int push_front(const T& value, int id = -1) {
    id = claim(id);
    nodes[id] = RaListNode<T>{value, id, front_id, -1};
    if (front_id != -1) nodes[front_id].prev = id; else back_id = id;
    front_id = id;
    ++size;
    return id;
  }

  int push_back(const T& value, int id = -1) {
    id = claim(id);
    nodes[id] = RaListNode<T>{value, id, -1, back_id};
    if (back_id != -1) nodes[back_id].next = id; else front_id = id;
    back_id = id;
    ++size;
    return id;
  }

  int insert_after(const T& value, int after, int id = -1) {
    id = claim(id);
    const int succ = nodes[after].next;
    nodes[id] = RaListNode<T>{value, id, succ, after};
    nodes[after].next = id;
    if (succ != -1) nodes[succ].prev = id;
    if (after == back_id) back_id = id;
    ++size;
    return id;
  }

  void remove(int id) {
    RaListNode<T>& n = nodes[id];
    --size;
    n.id = -1;
    if (size == 0) {
      front_id = back_id = -1;
      return;
    }
    if (n.prev != -1) nodes[n.prev].next = n.next; else front_id = n.next;
    if (n.next != -1) nodes[n.next].prev = n.prev; else back_id = n.prev;
  }

  bool is_member(int id) const {
    return static_cast<unsigned>(id) < nodes.size() && nodes[id].id != -1;
  }

  T& operator[](int id) { return nodes[id].value; }
  const T& operator[](int id) const { return nodes[id].value; }
  T& get_front() { return nodes[front_id].value; }
  const T& get_front() const { return nodes[front_id].value; }
  T& get_back() { return nodes[back_id].value; }
  const T& get_back() const { return nodes[back_id].value; }
  int get_front_id() const { return front_id; }
  int get_back_id() const { return back_id; }
  int get_size() const { return size; }
  int get_id_space_size() const { return static_cast<int>(nodes.size()); }
  int get_next_id(int id) const { return nodes[id].next; }
  int get_prev_id(int id) const { return nodes[id].prev; }

  // Sets the id space to exactly n slots; n must lie above every member id.
  void reserve(int n) { nodes.resize(n); }

  void clear() {
    for (auto& n : nodes) n.id = -1;
    front_id = back_id = -1;
    size = 0;
  }

  RaListIter<T> begin();
  RaListIter<T> end();

  std::vector<RaListNode<T>> nodes;
  int front_id = -1;
  int back_id = -1;
  int size = 0;

 private:
  // The id for a new element: the next free id when none is given; the id space grows to cover it.
  int claim(int id) {
    if (id == -1) id = get_free_id();
    if (static_cast<std::size_t>(id) >= nodes.size()) nodes.resize(id + 1);
    return id;
  }
};

// Walks a list by its links; cur_id -1 means past either end.
template <class T>
class RaListIter {
 public:
  explicit RaListIter(RaList<T>& l) : list(&l), node(nullptr), cur_id(-1) {}

  void first() { go(list->front_id); }
  void last() { go(list->back_id); }
  RaListIter& operator++() {
    go(node->next);
    return *this;
  }
  RaListIter& operator--() {
    go(node->prev);
    return *this;
  }
  bool is_valid() const { return cur_id != -1; }
  int get_id() const { return cur_id; }
  T& operator*() const { return node->value; }
  T* operator->() const { return &node->value; }

  RaList<T>* list;
  RaListNode<T>* node;
  int cur_id;

 private:
  void go(int id) {
    cur_id = id;
    node = id != -1 ? &list->nodes[id] : nullptr;
  }
};

template <class T>
RaListIter<T> RaList<T>::begin() {
  return RaListIter<T>(*this);
}

template <class T>
RaListIter<T> RaList<T>::end() {
  RaListIter<T> it(*this);
  it.last();
  return it;
}

// A list split into numbered subsets; the members of one subset form a contiguous run
// front..back of the list.
template <class T>
class RaPartitionList : public RaList<T> {
 public:
  struct PartitionData {
    int front_id = -1;
    int back_id = -1;
    unsigned count = 0;
  };

  explicit RaPartitionList(int n) : RaList<T>(n) {}

  int push_back_subset(unsigned k, const T& value, int id = -1) {
    if (k >= subsets.size()) subsets.resize(k + 1);
    PartitionData& s = subsets[k];
    if (s.count == 0) {
      id = this->push_back(value, id);
      s.front_id = id;
    } else {
      id = this->insert_after(value, s.back_id, id);
    }
    if (static_cast<std::size_t>(id) >= subset_of.size()) subset_of.resize(id + 1, 0);
    subset_of[id] = static_cast<int>(k);
    s.back_id = id;
    ++s.count;
    return id;
  }

  // Takes the subset's back id off the subset; the element stays linked in the list.
  int pop_subset(unsigned k) {
    if (k >= subsets.size() || subsets[k].count == 0) return -1;
    PartitionData& s = subsets[k];
    const int id = s.back_id;
    if (s.count == 1) {
      s.front_id = s.back_id = -1;
    } else {
      s.back_id = this->get_prev_id(id);
    }
    --s.count;
    return id;
  }

  void remove_abs(int id) {
    PartitionData& s = subsets[subset_of[id]];
    if (id == s.front_id) {
      s.front_id = this->get_next_id(id);
    } else if (id == s.back_id) {
      s.back_id = this->get_prev_id(id);
    }
    --s.count;
    this->remove(id);
  }

  void remove_subset(unsigned k) {
    if (k >= subsets.size() || subsets[k].count == 0) return;
    PartitionData& s = subsets[k];
    int id = s.front_id;
    for (unsigned i = 0; i < s.count; ++i) {
      const int next = this->get_next_id(id);
      this->remove(id);
      id = next;
    }
    s.count = 0;
  }

  bool empty_susbset(unsigned k) const { return k >= subsets.size() || subsets[k].count == 0; }
  int get_subset_head(unsigned k) const { return k < subsets.size() ? subsets[k].front_id : -1; }

  std::vector<PartitionData> subsets;
  std::vector<int> subset_of;
};

// Walks one subset front to back.
template <class T>
class RaPartitListIter {
 public:
  RaPartitListIter(RaPartitionList<T>& l, int k) : list(&l), subset(k), end_id(-1), cur_id(-1) {
    if (k != -1) first();
  }

  void restart(int k) {
    subset = k;
    first();
  }
  void first() {
    if (list->empty_susbset(static_cast<unsigned>(subset))) {
      cur_id = -1;
      return;
    }
    const auto& s = list->subsets[subset];
    cur_id = s.front_id;
    end_id = s.back_id;
  }
  RaPartitListIter& operator++() {
    cur_id = cur_id == end_id ? -1 : list->get_next_id(cur_id);
    return *this;
  }
  bool is_valid() const { return cur_id != -1; }
  int get_cur_id() const { return cur_id; }

  RaPartitionList<T>* list;
  int subset;
  int end_id;
  int cur_id;
};

extern template class RaList<int>;
extern template class RaListIter<int>;
extern template class RaPartitionList<int>;
extern template class RaPartitListIter<int>;
