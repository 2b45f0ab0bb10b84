// Node web: list maintenance, ordered insertion through cached positions, consistency checks and
// printing. The template is instantiated here for the two-axis web of the web graph.
#include "stdalg/ds/nodeweb.h"

#include <atomic>
#include <iostream>

#include "base/error.h"

std::ostream& operator<<(std::ostream& os, const RootNode& r) {
  os << "head : " << r.head << "\n";
  os << "tail : " << r.tail << "\n";
  os << "how_many : " << r.how_many << "\n";
  return os;
}

// Each axis prints as one level, in axis order, with the node's root and its two neighbours on
// that axis.
template <int N>
std::ostream& operator<<(std::ostream& os, const WebNode<N>& n) {
  for (int a = 0; a < N; ++a) {
    os << "level " << a << ":" << "\n";
    os << "root : " << n.ax[a].root << "\n";
    os << "next : " << n.ax[a].next << "\n";
    os << "prev : " << n.ax[a].prev << "\n";
  }
  return os;
}

// One empty root list per axis; built before the node-id list, as the "RaList with" trace shows.
template <int N>
static std::vector<RaList<RootNode>> make_root_lists() {
  std::vector<RaList<RootNode>> roots;
  roots.reserve(N);
  for (int a = 0; a < N; ++a) roots.emplace_back(0);
  return roots;
}

// The last stamp handed out, by any web.
static std::atomic<unsigned long long> last_web_stamp{0};

// fetch_add returns the previous value, so adding 1 gives the value now stored and the first stamp
// is 1. The counter is atomic and shared by every web, so no two calls get the same stamp. Only
// uniqueness is needed, hence the relaxed ordering.
template <int N>
void Web<N>::restamp() {
  m_stamp = last_web_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Node slots start at n (0 for a negative n), and the id list gets n slots only when ids are kept.
// Each axis starts with an empty cache, so unmark_all must follow the adding of roots before mark
// or insert_node_at. The current roots start at -1, which insert_node_at rejects until the owner
// sets them.
template <int N>
Web<N>::Web(int n, bool keep_ids)
    : m_roots(make_root_lists<N>()),
      m_cached_pos(N),
      m_node_ids(keep_ids ? n : 0),
      m_keep_ids(keep_ids),
      m_nodes(n < 0 ? 0 : n),
      m_how_many(0) {
  for (int a = 0; a < N; ++a) m_cur_roots[a] = -1;
  restamp();
}

// The root lists are built fresh and then assigned from other's, which is why a copy writes two
// "RaList with 0" traces and the copied id list writes none. The stamp is copied, so a copy
// matches its original until either changes.
template <int N>
Web<N>::Web(const Web& other)
    : m_roots(make_root_lists<N>()),
      m_cached_pos(other.m_cached_pos),
      m_node_ids(other.m_node_ids),
      m_keep_ids(other.m_keep_ids),
      m_nodes(other.m_nodes),
      m_how_many(other.m_how_many),
      m_stamp(other.m_stamp) {
  for (int a = 0; a < N; ++a) {
    m_roots[a] = other.m_roots[a];
    m_cur_roots[a] = other.m_cur_roots[a];
  }
}

template <int N>
void Web<N>::clear() {
  restamp();
  // A default node has root -1 on every axis, so every slot reads as unused while the node id
  // space keeps its size.
  for (auto& n : m_nodes) n = WebNode<N>();
  m_how_many = 0;
  m_node_ids.clear();
  for (int a = 0; a < N; ++a) {
    RaList<RootNode>& roots = m_roots[a];
    roots.clear();
    // how_many -1 makes each slot look like a root never created; the root id space and the cache
    // vectors keep their sizes.
    for (int r = 0; r < roots.get_id_space_size(); ++r) roots[r] = RootNode();
    for (int& p : m_cached_pos[a]) p = -1;
  }
}

// The fresh root's how_many of 0 is what marks it as created. push_back takes the given id, or the
// next free one for -1, and grows the id space, but the caches are not grown here.
template <int N>
int Web<N>::add_root(int axis, int id) {
  restamp();
  RootNode fresh;
  fresh.how_many = 0;
  return m_roots[axis].push_back(fresh, id);
}

template <int N>
void Web<N>::remove_root(int axis, int id) {
  restamp();
  // A root added since the last unmark_all has no cache entry yet.
  if (id < (int)m_cached_pos[axis].size()) m_cached_pos[axis][id] = -1;
  // The nodes go before the root itself, while their links still lead to this root's head and
  // tail; each removal also unlinks the node on the other axes.
  remove_root_nodes(axis, id);
  m_roots[axis].remove(id);
}

template <int N>
void Web<N>::remove_root_nodes(int axis, int id) {
  if (m_roots[axis][id].how_many == 0) return;
  int n = m_roots[axis][id].head;
  while (n != -1) {
    // next is read first because remove_node resets the node's links to -1.
    int next = m_nodes[n].ax[axis].next;
    remove_node(n);
    n = next;
  }
}

// Resolves the id of a node about to be inserted and makes room for it. An id in use would link
// the node into two lists at once.
template <int N>
int Web<N>::take_id(int id) {
  if (id < -1) FATAL("Bad web node id " << id);
  if (node_in_use(id)) FATAL("Web node " << id << " is already in use");
  if (m_keep_ids) {
    // With kept ids, -1 gets the id list's next free id, its id space size: a list built with 2
    // slots hands out 2, then 3. verify_node then checks each linked node against this list.
    id = m_node_ids.push_front(0, id);
  } else if (id < 0) {
    FATAL("Web node id " << id << " given without an id list");
  }
  // Node slots grow to cover the id, and the skipped ids stay as unused slots.
  if (id >= (int)m_nodes.size()) m_nodes.resize(id + 1);
  return id;
}

template <int N>
int Web<N>::insert_node(int id) {
  id = take_id(id);
  restamp();
  WebNode<N>& node = m_nodes[id];
  // The node is appended at the tail of the current root on each axis, whatever the id order; on
  // an empty root it becomes the head too.
  for (int a = 0; a < N; ++a) {
    int r = m_cur_roots[a];
    RootNode& R = m_roots[a][r];
    node.ax[a].root = r;
    node.ax[a].prev = R.tail;
    node.ax[a].next = -1;
    if (R.how_many == 0)
      R.head = id;
    else
      m_nodes[R.tail].ax[a].next = id;
    R.tail = id;
    ++R.how_many;
  }
  ++m_how_many;
  return id;
}

template <int N>
int Web<N>::insert_node_at(int id) {
  id = take_id(id);
  restamp();
  for (int a = 0; a < N; ++a) {
    int r = m_cur_roots[a];
    if (r < 0 || r >= m_roots[a].get_id_space_size()) FATAL("Try to connect to non existing root");
    RootNode& R = m_roots[a][r];
    if (R.how_many < 0) FATAL("Try to connect to non existing root");
    // Roots added since the last unmark_all have no cached position yet.
    if (r >= static_cast<int>(m_cached_pos[a].size()))
      FATAL("must unmark after adding m_roots and before calling insert_node_at");
    typename WebNode<N>::Link& link = m_nodes[id].ax[a];
    link.root = r;
    // The node goes right after p, the cached position of its root, or to the head when p is -1,
    // and then becomes the cached position, so ids inserted in increasing order each land after
    // the previous one. Example: with list 2,4 and cache 2, inserting 3 gives 2,3,4 and moves the
    // cache to 3, so inserting 1 next fails as 3 > 1.
    int p = m_cached_pos[a][r];
    link.prev = p;
    m_cached_pos[a][r] = id;
    if (p != -1 && p >= id) FATAL("Not ordered : " << p << " > " << id);
    if (p != -1) {
      // remove_node leaves the caches alone, so the cached node may be unused by now or may hang
      // elsewhere; these checks catch that before linking.
      if (!node_in_use(p))
        FATAL(" cahced pos for insert node " << id << " at ax " << a << " is not used = " << p);
      if (m_nodes[p].ax[a].root != r)
        FATAL("The cahcehd pos root (" << m_nodes[p].ax[a].root << ") != the root " << r);
      link.next = m_nodes[p].ax[a].next;
      m_nodes[p].ax[a].next = id;
    } else {
      link.next = R.head;
      R.head = id;
    }
    int q = link.next;
    if (q != -1) {
      if (q <= id) FATAL("Not ordered : " << q << " < " << id);
      m_nodes[q].ax[a].prev = id;
    } else {
      R.tail = id;
    }
    ++R.how_many;
  }
  ++m_how_many;
  return id;
}

template <int N>
void Web<N>::remove_node(int id) {
  restamp();
  if (m_keep_ids) m_node_ids.remove(id);
  WebNode<N>& node = m_nodes[id];
  for (int a = 0; a < N; ++a) {
    typename WebNode<N>::Link& link = node.ax[a];
    RootNode& R = m_roots[a][link.root];
    // The root's head and tail stand in for the missing neighbour at either end; link.root is used
    // as an index, so the node must be in use.
    if (R.head == id)
      R.head = link.next;
    else
      m_nodes[link.prev].ax[a].next = link.next;
    if (R.tail == id)
      R.tail = link.prev;
    else
      m_nodes[link.next].ax[a].prev = link.prev;
    // Root -1 is what node_in_use reads as unused. The cached positions are left as they are.
    link.next = link.prev = link.root = -1;
    --R.how_many;
  }
  --m_how_many;
}

template <int N>
void Web<N>::mark(int id) {
  if (!node_in_use(id)) FATAL("Try to mark unused node " << id);
  // Every axis's cache must span its whole root id space, which holds once unmark_all has run
  // after the last root was added.
  for (int a = 0; a < N; ++a)
    if ((int)m_cached_pos[a].size() != m_roots[a].get_id_space_size())
      FATAL("must unmark after adding m_roots and before calling mark");
  // The node becomes the cached position of its root on every axis, so the next ordered insertion
  // there follows it. Neither mark nor unmark changes the stamp.
  for (int a = 0; a < N; ++a) m_cached_pos[a][m_nodes[id].ax[a].root] = id;
}

template <int N>
void Web<N>::unmark_all() {
  // Each cache is resized to its root id space and filled with -1, so the next ordered insertion
  // on every root goes to the head.
  for (int a = 0; a < N; ++a) m_cached_pos[a].assign(m_roots[a].get_id_space_size(), -1);
}

template <int N>
bool Web<N>::verify() const {
  std::vector<int> visits(m_nodes.size(), 0);
  for (int a = 0; a < N; ++a) {
    int sum = 0;
    for (int r = m_roots[a].get_front_id(); r != -1; r = m_roots[a].get_next_id(r)) {
      const RootNode& R = m_roots[a][r];
      int count = 0;
      for (int n = R.head; n != -1; n = m_nodes[n].ax[a].next) {
        ++count;
        // visits counts the axes that have reached a node. On axis a it must still equal a, so a
        // node met twice on one axis, or missed on an earlier axis, fails here. Example: in list
        // 0,1,2,3, with node 2's axis-0 prev damaged to 0, verify_node(1) finds that 2 does not
        // link back and node 1 is reported.
        if ((unsigned)n >= m_nodes.size() || !verify_node(n) || visits[n]++ != a) {
          std::cerr << "Connections invalid in node " << n << "\n";
          return false;
        }
        if (count > (int)m_nodes.size()) break;  // a cycle; the count check below reports it
      }
      if (count != R.how_many) {
        std::cerr << "Number of nodes for root " << r << " in axis " << a << " is " << count
                  << " instead of " << R.how_many << "\n";
        return false;
      }
      sum += count;
    }
    // The per-root counts must add up to the web's total on every axis, which catches a node that
    // hangs on no root of this axis.
    if (sum != m_how_many) {
      std::cerr << "Number of nodes accessed for axis " << a << " is " << sum << " instead of "
                << m_how_many << "\n";
      return false;
    }
  }
  return true;
}

template <int N>
bool Web<N>::verify_node(int n) const {
  const int size = (int)m_nodes.size();
  for (int a = 0; a < N; ++a) {
    const typename WebNode<N>::Link& link = m_nodes[n].ax[a];
    // The unsigned casts put any negative id other than -1 out of range, along with ids past the
    // end. Each neighbour must link back to n on the same axis.
    const bool next_bad = link.next != -1 && ((unsigned)link.next >= (unsigned)size ||
                                              m_nodes[link.next].ax[a].prev != n);
    const bool prev_bad = link.prev != -1 && ((unsigned)link.prev >= (unsigned)size ||
                                              m_nodes[link.prev].ax[a].next != n);
    if (next_bad || prev_bad) return false;
    if (!root_in_use(a, link.root)) {
      std::cerr << "This node points to non existing root - so," << "\n";
      return false;
    }
  }
  // With kept ids, a linked node must also be a member of the id list.
  if (m_keep_ids && !m_node_ids.is_member(n)) {
    std::cerr << "The node is somehow marked as unused, so," << "\n";
    return false;
  }
  return true;
}

template <int N>
void Web<N>::print_node(std::ostream& os, int id) const {
  os << m_nodes[id];
}

template <int N>
void Web<N>::print_array(std::ostream& os) const {
  for (int i = 0; i < (int)m_nodes.size(); ++i) {
    os << "node id-" << i << "\n";
    os << m_nodes[i];
  }
}

template <int N>
void Web<N>::print_nodes(std::ostream& os, int axis) const {
  os << "Web Nodes ordered by " << axis << " axis" << "\n\n";
  // Nodes come out root by root in the axis's root order, then in list order within each root.
  for (int r = m_roots[axis].get_front_id(); r != -1; r = m_roots[axis].get_next_id(r)) {
    for (int n = m_roots[axis][r].head; n != -1; n = m_nodes[n].ax[axis].next) {
      os << "id : " << n << "\n";
      os << m_nodes[n];
      os << "\n";
    }
  }
}

// RootNode lists are not among the int instances compiled in ralist.cpp, so they are instantiated
// here.
template class RaList<RootNode>;
template class Web<2>;
template std::ostream& operator<<(std::ostream&, const WebNode<2>&);
