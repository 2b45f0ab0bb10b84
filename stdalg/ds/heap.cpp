// Indexed binomial heap: root-list merging and consolidation, key changes by moving entries between
// nodes, removal by id, copying, verification and printing. Nodes come from the heap's own store.
//
// Sections: node store; HeapBase; HeapBin structure (merge, combine, connect, promote); key changes
// and removal; copying; verification and printing.
#include "stdalg/ds/heap.h"

#include <cmath>
#include <algorithm>
#include <iostream>
#include <utility>

#include "base/error.h"

// ---- node store ----

static_assert(sizeof(void*) != 8 || sizeof(HeapBin::Node) == 40,
              "a heap node should stay 40 bytes: degree fills the base's tail padding");

HeapBin::Node* HeapBin::new_node(int id, double key) {
  Node* n = free_list;
  if (n != nullptr) {
    free_list = n->sibling;
  } else {
    if (block < blocks.size() && used == block_size(block)) {
      ++block;
      used = 0;
    }
    if (block == blocks.size()) blocks.push_back(std::make_unique<Node[]>(block_size(block)));
    n = &blocks[block][used++];
  }
  *n = Node(id, key);
  return n;
}

void HeapBin::free_node(Node* n) {
  n->sibling = free_list;
  free_list = n;
}

void HeapBin::clear_store() {
  block = 0;
  used = 0;
  free_list = nullptr;
}

std::size_t HeapBin::store_capacity() const {
  std::size_t n = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) n += block_size(b);
  return n;
}

bool HeapBin::save(Image& image) const {
  if (free_list != nullptr) return false;
  image.nodes.clear();
  image.bases.clear();
  for (std::size_t b = 0; b < blocks.size() && b <= block; ++b) {
    const std::size_t n = b < block ? block_size(b) : used;
    image.bases.push_back(blocks[b].get());
    image.nodes.insert(image.nodes.end(), blocks[b].get(), blocks[b].get() + n);
  }
  image.roots = roots;
  image.min = min_node();
  image.block = block;
  image.used = used;
  return true;
}

bool HeapBin::can_restore(const Image& image) const {
  if (image.bases.size() > blocks.size()) return false;
  for (std::size_t b = 0; b < image.bases.size(); ++b)
    if (image.bases[b] != blocks[b].get()) return false;
  return true;
}

bool HeapBin::restore(const Image& image) {
  reset(-1);
  if (!can_restore(image)) return false;
  std::size_t i = 0;
  for (std::size_t b = 0; b < image.bases.size(); ++b) {
    const std::size_t n = b < image.block ? block_size(b) : image.used;
    Node* nodes = blocks[b].get();
    std::copy(image.nodes.begin() + static_cast<std::ptrdiff_t>(i),
              image.nodes.begin() + static_cast<std::ptrdiff_t>(i + n), nodes);
    i += n;
    if (use_table)
      for (std::size_t k = 0; k < n; ++k) base_connect(&nodes[k]);
  }
  roots = image.roots;
  min = image.min;
  block = image.block;
  used = image.used;
  return true;
}

// ---- HeapBase ----

void HeapBase::Node::printon(std::ostream& os) const {
  os << " node " << id << " {\n";
  print(os);
  os << " }\n";
}

void HeapBase::Node::print(std::ostream& os) const { os << "  Value: " << value << "\n"; }

void HeapBase::reset(int) {
  min = nullptr;
  if (use_table) table.clear();
}

bool HeapBase::is_used(int id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= table.size()) return false;
  return table[id] != nullptr;
}

int HeapBase::extract_min() {
  if (min == nullptr) find_min();
  if (min == nullptr) return -1;
  const int id = min->id;
  remove_min();
  return id;
}

int HeapBase::extract_min(int& key) {
  if (min == nullptr) find_min();
  if (min == nullptr) return -1;
  key = static_cast<int>(min->value);
  return extract_min();
}

int HeapBase::extract_min(float& key) {
  if (min == nullptr) find_min();
  if (min == nullptr) return -1;
  key = static_cast<float>(min->value);
  return extract_min();
}

int HeapBase::extract_min(double& key) {
  if (min == nullptr) find_min();
  if (min == nullptr) return -1;
  key = min->value;
  return extract_min();
}

void HeapBase::base_connect(Node* n) {
  if (!use_table) return;
  if (static_cast<std::size_t>(n->id) >= table.size()) table.resize(n->id + 1, nullptr);
  table[n->id] = n;
}

void HeapBase::swap(Node* a, Node* b) {
  if (!use_table) return;
  table[a->id] = a;
  table[b->id] = b;
}

void HeapBase::disconnect(Node* n) {
  if (use_table) table[n->id] = nullptr;
}

void HeapBase::remove_min() {
  disconnect(min);
  min = nullptr;
}

void HeapBase::clear() const {
  if (!use_table) return;
  marks.assign(table.size(), false);
}

bool HeapBase::base_verify_node(const Node* n) const {
  if (!use_table) {
    std::cerr << "no table\n";
    return true;
  }
  const std::size_t id = static_cast<std::size_t>(n->id);
  if (id >= marks.size()) marks.resize(id + 1, false);
  if (marks[id]) {
    std::cerr << "node " << n->id << " appears twice\n";
    return false;
  }
  marks[id] = true;
  return true;
}

bool HeapBase::verify() const {
  if (!use_table) return true;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Node* n = table[i];
    if (n != nullptr) {
      const std::size_t id = static_cast<std::size_t>(n->id);
      if (id >= marks.size() || !marks[id]) {
        std::cerr << "entry " << i << " in table has disappeared\n";
        return false;
      }
      if (id != i) {
        std::cerr << "entry " << i << " in table is corrupted\n";
        return false;
      }
    } else if (i < marks.size() && marks[i]) {
      std::cerr << "entry " << i << " in table has disappeared\n";
      return false;
    }
  }
  return true;
}

void HeapBase::print(std::ostream& os) const {
  if (min == nullptr) find_min();
  if (min != nullptr) os << " Min: " << min->id << "\n";
}

// ---- HeapBin structure ----

HeapBin::HeapBin(bool use_table) : HeapBase(use_table) {}

HeapBin::HeapBin(const HeapBin& other) : HeapBase(true) { insert_all(other.roots); }

HeapBin& HeapBin::operator=(const HeapBin& other) {
  if (this == &other) return *this;
  reset(-1);
  insert_all(other.roots);
  return *this;
}

HeapBin::~HeapBin() = default;

// The id table keeps its length: only the entries of nodes handed out since the last reset are
// cleared (a freed node's entry is clear already or is cleared again for a later node of its id).
// A greedy optimiser resets and refills heaps whose ids run to tens of thousands at every growth;
// clearing and regrowing each table cost more than the refill itself.
void HeapBin::reset(int) {
  if (use_table) {
    for (std::size_t b = 0; b < blocks.size() && b <= block; ++b) {
      const std::size_t n = b < block ? block_size(b) : used;
      const Node* nodes = blocks[b].get();
      for (std::size_t i = 0; i < n; ++i) table[nodes[i].id] = nullptr;
    }
  }
  roots = nullptr;
  min = nullptr;
  clear_store();
}

void HeapBin::disconnect(HeapBase::Node* n) {
  HeapBase::disconnect(n);
  free_node(static_cast<Node*>(n));
}

void HeapBin::find_min() const {
  Node* best = roots;
  for (Node* r = roots; r != nullptr; r = r->sibling)
    if (r->value < best->value) best = r;
  min = best;
}

// Interleaves two root lists by increasing degree; on equal degree b's root goes first.
HeapBin::Node* HeapBin::merge(Node* a, Node* b) {
  Node head(-1, 0.0);
  Node* tail = &head;
  while (a != nullptr && b != nullptr) {
    if (b->degree <= a->degree) {
      tail->sibling = b;
      b = b->sibling;
    } else {
      tail->sibling = a;
      a = a->sibling;
    }
    tail = tail->sibling;
  }
  tail->sibling = a != nullptr ? a : b;
  return head.sibling;
}

// Merges list into the root list, then links trees of equal degree so that degrees are distinct.
// When two trees meet, the later root becomes the parent if its key is not greater (or either key
// is not a number), which decides the order of equal keys.
void HeapBin::combine(Node* list) {
  roots = merge(roots, list);
  Node* prev = nullptr;
  Node* x = roots;
  while (x != nullptr) {
    Node* next = x->sibling;
    if (next == nullptr) break;
    if (x->degree != next->degree ||
        (next->sibling != nullptr && next->sibling->degree == x->degree)) {
      prev = x;
      x = next;
    } else if (!(next->value > x->value)) {
      if (prev != nullptr) prev->sibling = next; else roots = next;
      if (min == x) min = next;
      attach(x, next);
      x = next;
    } else {
      x->sibling = next->sibling;
      attach(next, x);
    }
  }
}

void HeapBin::attach(Node* c, Node* p) {
  c->parent = p;
  c->sibling = p->child;
  p->child = c;
  ++p->degree;
}

void HeapBin::connect(Node* n) {
  if (min != nullptr) {
    if (n->value < min->value) min = n;
  } else if (roots == nullptr) {
    min = n;
  }
  combine(n);
  base_connect(n);
}

void HeapBin::insert(int id, double key) {
  if (std::isnan(key)) FATAL("HeapBin: a key that is not a number for id " << id);
  connect(new_node(id, key));
}

void HeapBin::promote(Node* n) {
  Node* p = n->parent;
  std::swap(n->id, p->id);
  std::swap(n->value, p->value);
  swap(n, p);
}

void HeapBin::remove_min() {
  Node* m = min_node();
  // Unlink m from the root list.
  if (roots == m) {
    roots = m->sibling;
  } else {
    Node* r = roots;
    while (r->sibling != m) r = r->sibling;
    r->sibling = m->sibling;
  }
  // Its children, in decreasing degree, become a root list in increasing degree.
  Node* rev = nullptr;
  for (Node* c = m->child; c != nullptr;) {
    Node* next = c->sibling;
    c->parent = nullptr;
    c->sibling = rev;
    rev = c;
    c = next;
  }
  m->child = nullptr;
  m->sibling = nullptr;
  m->degree = 0;
  combine(rev);
  HeapBase::remove_min();
}

// ---- key changes and removal ----

double HeapBin::change(int id, double x) {
  if (std::isnan(x)) FATAL("HeapBin: a key that is not a number for id " << id);
  Node* n = static_cast<Node*>(table[id]);
  const double k = n->value;
  if (x == k) return k;
  n->value = x;
  if (x < k) {
    // Sift up: the entry rises while its parent's key is strictly greater.
    while (n->parent != nullptr && n->parent->value > x) {
      promote(n);
      n = n->parent;
    }
    if (min != nullptr && min->value > x) min = n;
  } else {
    // Sift down: the entry sinks below the smallest child
    // (the first one among equal keys) while that child's key is not greater.
    if (n == min) min = nullptr;
    while (n->child != nullptr) {
      Node* best = n->child;
      for (Node* c = best->sibling; c != nullptr; c = c->sibling)
        if (c->value < best->value) best = c;
      if (!(best->value <= x)) break;
      promote(best);
      n = best;
    }
  }
  return k;
}

// An entry that is not the minimum is carried to the root of its tree, where it is the unique
// minimum a lowered key would make it, and removed there. Carrying it without comparing keys
// gives the same tree as lowering its key below the minimum m, and still works when m is -inf,
// where no key lies below m.
double HeapBin::remove(int id) {
  if (min == nullptr) find_min();
  Node* n = static_cast<Node*>(table[id]);
  const double k = n->value;
  if (n != min) {
    while (n->parent != nullptr) {
      promote(n);
      n = n->parent;
    }
    min = n;
  }
  extract_min();
  return k;
}

// ---- copying ----

void HeapBin::insert_all(const Node* list) {
  for (const Node* n = list; n != nullptr; n = n->sibling) {
    insert(n->id, n->value);
    insert_all(n->child);
  }
}

// ---- verification and printing ----

bool HeapBin::verify() const {
  clear();
  if (roots == nullptr) return true;
  if (min == nullptr) find_min();
  if (min == nullptr) {
    std::cerr << "non-empty heap cannot find minimum\n";
    return false;
  }
  bool saw_min = false;
  if (!verify_list(roots, nullptr, saw_min)) return false;
  if (!saw_min) {
    std::cerr << "minimum node is not in top of heap\n";
    return false;
  }
  return HeapBase::verify();
}

// Checks one sibling list whose parent is `parent` (null for the root list), recursively.
bool HeapBin::verify_list(const Node* list, const Node* parent, bool& saw_min) const {
  if (parent != nullptr && list != nullptr && list->degree != parent->degree - 1) {
    std::cerr << "degree is not descending\n";
    return false;
  }
  if (parent != nullptr && list == nullptr && parent->degree != 0) {
    std::cerr << "degree is not descending\n";
    return false;
  }
  for (const Node* n = list; n != nullptr; n = n->sibling) {
    if (n == min) {
      if (parent != nullptr) {
        std::cerr << "minimum node is not in top of heap\n";
        return false;
      }
      saw_min = true;
    }
    if (!verify_node(n)) return false;
    if (n->parent != parent) {
      std::cerr << "tree structure is corrupted\n";
      return false;
    }
    if (!verify_list(n->child, n, saw_min)) return false;
  }
  return true;
}

bool HeapBin::verify_node(const Node* n) const {
  if (n->parent == nullptr) {
    if (n->sibling != nullptr && n->sibling->degree <= n->degree) {
      std::cerr << "degree is not increasing\n";
      return false;
    }
    if (n->value < min->value) {
      std::cerr << "min is not minimal\n";
      return false;
    }
  } else {
    const int d = n->degree;
    const bool bad = d > 0 ? (n->sibling == nullptr || n->sibling->degree != d - 1)
                           : n->sibling != nullptr;
    if (bad) {
      std::cerr << "degree is not decreasing\n";
      return false;
    }
    if (n->value < n->parent->value) {
      std::cerr << "value is not increasing\n";
      return false;
    }
  }
  return base_verify_node(n);
}

void HeapBin::print(std::ostream&) const { std::cerr << "NYI\n"; }
