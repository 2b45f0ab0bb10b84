// Indexed min-heaps of (int id, double key) entries.
//
// HeapBase is the abstract heap: the smallest key, and, with an id table, finding an entry by id to
// read, change or remove its key. HeapBin is its one implementation, a binomial heap whose nodes
// come from its own node store. Greedy optimisers, best-N keepers (nbest.h), the composite heap
// (compheap.h), shortest paths and spanning trees keep their candidates in a HeapBin.
//
// The node store keeps a heap's nodes together in a few large blocks and, after a reset, hands them
// out again from the first one on, so a heap refilled in id order finds its entries side by side
// in memory. A greedy optimiser re-keys thousands of entries of one heap per move; with nodes
// scattered over the general allocator most of that time went to cache misses.
//
// The minimum is cached in `min` (null = not known or empty) and found again lazily by find_min.
// Fast paths check nothing: value, change and remove need a table and a present id. A key that is
// not a number is fatal in insert, change and rekey: it orders against nothing, so a node under
// it, or above it, could be taken for the minimum and the root list left behind.
// verify() walks the whole structure and reports the first fault on the error stream (tests only).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <vector>

class HeapBase {
 public:
  // Plain data, without virtual functions: small nodes keep more of a large heap in the cache.
  struct Node {
    Node() = default;
    Node(int i, double v) : value(v), id(i) {}
    void printon(std::ostream& os) const;
    void print(std::ostream& os) const;

    double value = 0.0;
    int id = -1;
  };

  explicit HeapBase(bool use_table) : use_table(use_table) {}
  HeapBase(const HeapBase&) = delete;
  HeapBase& operator=(const HeapBase&) = delete;
  virtual ~HeapBase() = default;

  void no_table() {
    use_table = false;
    table.clear();
  }

  virtual void reset(int unused);
  virtual bool is_used(int id) const;
  virtual double value(int id) const { return table[id]->value; }
  // Removes the minimum and returns its id (-1 on an empty heap, out-parameter untouched). The key
  // goes out truncated toward zero, rounded to float, or as it is.
  virtual int extract_min();
  virtual int extract_min(int& key);
  virtual int extract_min(float& key);
  virtual int extract_min(double& key);
  virtual void base_connect(Node* n);
  virtual void swap(Node* a, Node* b);
  // Clears n's table entry; the implementation then gives the node back to its store.
  virtual void disconnect(Node* n);
  virtual void find_min() const = 0;
  virtual void remove_min();
  virtual void clear() const;
  virtual bool base_verify_node(const Node* n) const;
  virtual bool verify() const;
  virtual void print(std::ostream& os) const;

  std::vector<Node*> table;   // id -> node holding it, null when absent
  bool use_table;
  mutable Node* min = nullptr;
  mutable std::vector<bool> marks;  // verification only
};

class HeapBin : public HeapBase {
 public:
  // degree comes first so that it fills the base's tail padding: a node is 40 bytes.
  struct Node : HeapBase::Node {
    Node() = default;
    Node(int i, double v) : HeapBase::Node(i, v) {}

    int degree = 0;
    Node* parent = nullptr;
    Node* child = nullptr;
    Node* sibling = nullptr;  // also the link of the store's free list
  };

  explicit HeapBin(bool use_table);
  // A copy always has an id table; it is rebuilt by insertion, root list in order, each node
  // before its children.
  HeapBin(const HeapBin& other);
  // Empties this heap and inserts every entry of other; this heap keeps its own table setting.
  HeapBin& operator=(const HeapBin& other);
  ~HeapBin() override;

  // Empties the heap; the id table keeps its length (all entries absent).
  void reset(int unused) override;
  void find_min() const override;
  void remove_min() override;
  void disconnect(HeapBase::Node* n) override;
  bool verify() const override;
  void print(std::ostream& os) const override;

  virtual void insert(int id, int key) { insert(id, static_cast<double>(key)); }
  virtual void insert(int id, float key) { insert(id, static_cast<double>(key)); }
  virtual void insert(int id, double key);
  // Removes any entry by id and returns the key it had.
  virtual double remove(int id);
  // Gives a present id a new key and returns the old one.
  virtual double change(int id, int key) { return change(id, static_cast<double>(key)); }
  virtual double change(int id, float key) { return change(id, static_cast<double>(key)); }
  virtual double change(int id, double key);
  // change, for callers that re-key many entries in a row: the cases that move no entry (a raised
  // key on a node without children, a lowered key not below its parent's) are handled inline. A
  // key that is not a number fails both comparisons and goes on to change, which refuses it.
  double rekey(int id, double x) {
    Node* n = static_cast<Node*>(table[id]);
    const double k = n->value;
    if (x < k) {
      if (n->parent == nullptr || !(n->parent->value > x)) {
        n->value = x;
        if (min != nullptr && min->value > x) min = n;
        return k;
      }
    } else if (x > k && n->child == nullptr) {
      n->value = x;
      if (n == min) min = nullptr;
      return k;
    }
    return HeapBin::change(id, x);
  }
  virtual void connect(Node* n);
  virtual void promote(Node* n);
  virtual void attach(Node* c, Node* p);
  virtual bool verify_node(const Node* n) const;

  Node* roots = nullptr;

  // Nodes the store holds, in use or free (for tests and diagnostics).
  std::size_t store_capacity() const;

  // Empty with every node of the store fresh: as after a reset, before any insertion.
  bool pristine() const {
    return roots == nullptr && block == 0 && used == 0 && free_list == nullptr;
  }

  // The whole state of a heap (entries, tree links, minimum and the store's use) for a heap that
  // is refilled with the same entries after every reset: restoring it is one copy of the nodes
  // instead of the insertions, and gives the very structure they would give. An image holds
  // addresses of the heap's own blocks, so it restores only into the heap it was taken from.
  struct Image {
    std::vector<Node> nodes;       // the nodes handed out, in store order
    std::vector<const Node*> bases;  // the blocks they lie in
    Node* roots = nullptr;
    Node* min = nullptr;
    std::size_t block = 0;
    std::size_t used = 0;
  };
  // False (image untouched) while a freed node waits in the store.
  bool save(Image& image) const;
  // Whether restore would take the image: it was saved from this heap's blocks.
  bool can_restore(const Image& image) const;
  // Empties the heap and brings back the saved state; false (heap left empty) when can_restore
  // would be false.
  bool restore(const Image& image);

 private:
  // The store: blocks of 64, 128, ... nodes (at most 8,192 each), used in order from `block`,
  // `used`; freed nodes are reused first, last freed first. A reset makes every node fresh again.
  Node* new_node(int id, double key);
  void free_node(Node* n);
  void clear_store();
  static std::size_t block_size(std::size_t b) { return std::size_t{64} << (b < 7 ? b : 7); }

  static Node* merge(Node* a, Node* b);
  void combine(Node* list);
  void insert_all(const Node* list);
  bool verify_list(const Node* list, const Node* parent, bool& saw_min) const;
  Node* min_node() const { return static_cast<Node*>(min); }

  std::vector<std::unique_ptr<Node[]>> blocks;
  std::size_t block = 0;  // the block fresh nodes come from
  std::size_t used = 0;   // fresh nodes taken from it
  Node* free_list = nullptr;
};
