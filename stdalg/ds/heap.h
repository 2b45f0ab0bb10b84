// Indexed min-heaps of (int id, double key) entries.
//
// HeapBase is the abstract heap: the smallest key, and, with an id table, finding an entry by id to
// read, change or remove its key. HeapBin is its one implementation, a binomial heap whose nodes come
// from the block pool (pool.h). Greedy optimisers, best-N keepers (nbest.h), the composite heap
// (compheap.h), shortest paths and spanning trees keep their candidates in a HeapBin.
//
// The minimum is cached in `min` (null = not known or empty) and found again lazily by find_min.
// Fast paths check nothing: value, change and remove need a table and a present id.
// verify() walks the whole structure and reports the first fault on the error stream (tests only).
#pragma once

#include <iosfwd>
#include <vector>

#include "stdalg/ds/pool.h"

class HeapBase {
 public:
  struct Node {
    Node() = default;
    Node(int i, double v) : id(i), value(v) {}
    virtual ~Node() = default;
    virtual void printon(std::ostream& os) const;
    virtual void print(std::ostream& os) const;

    int id = -1;
    double value = 0.0;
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
  struct Node : HeapBase::Node {
    Node(int i, double v) : HeapBase::Node(i, v) {}
    // Destroys the child and sibling chains too, so deleting the first root frees a whole heap.
    ~Node() override;
    static void* operator new(std::size_t size);
    static void operator delete(void* p);

    Node* parent = nullptr;
    Node* child = nullptr;
    Node* sibling = nullptr;
    int degree = 0;
  };

  explicit HeapBin(bool use_table);
  // A copy always has an id table; it is rebuilt by insertion, root list in order, each node
  // before its children.
  HeapBin(const HeapBin& other);
  // Empties this heap and inserts every entry of other; this heap keeps its own table setting.
  HeapBin& operator=(const HeapBin& other);
  ~HeapBin() override;

  void reset(int unused) override;
  void find_min() const override;
  void remove_min() override;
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
  virtual void connect(Node* n);
  virtual void promote(Node* n);
  virtual void attach(Node* c, Node* p);
  virtual bool verify_node(const Node* n) const;

  Node* roots = nullptr;

 private:
  static Node* merge(Node* a, Node* b);
  void combine(Node* list);
  void insert_all(const Node* list);
  bool verify_list(const Node* list, const Node* parent, bool& saw_min) const;
  Node* min_node() const { return static_cast<Node*>(min); }
};

// The process-wide pool that HeapBin nodes come from; built on first use, which registers its
// release at exit.
Pool<sizeof(HeapBin::Node)>& heapbin_node_pool();
