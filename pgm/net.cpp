// Variable network (see net.h): variables, edges with their events, blankets, topological order
// and the node-stream reader.
#include "pgm/net.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"

Net::Net() : m_edge_dispatch(0), m_events_on(true), m_next_event(0), m_last_from(-1), m_last_to(-1) {}

int Net::add_rand_var(int vid, int card) {
  // The new variable's dense id is the current count, and every per-variable vector grows by one
  // in step.
  const int n = get_num_rvars();
  m_rvid2vid.resize(n + 1);
  m_parents.resize(n + 1);
  m_children.resize(n + 1);
  m_card.push_back(card);
  // Each variable takes four event ids in order from one counter: variable 0 gets 0 .. 3, variable
  // 1 gets 4 .. 7.
  m_parent_add_event.push_back(m_next_event++);
  m_child_add_event.push_back(m_next_event++);
  m_parent_rm_event.push_back(m_next_event++);
  m_child_rm_event.push_back(m_next_event++);
  // Ids never added name no variable, so the gap is filled with -1.
  if (m_vid2rvid.size() <= static_cast<size_t>(vid)) m_vid2rvid.resize(static_cast<size_t>(vid) + 1, -1);
  m_vid2rvid[vid] = n;
  m_rvid2vid[n] = vid;
  return n;
}

void Net::insert_edge(int from, int to, int) {
  // std::list iterators stay valid under other inserts and erases, so the stored positions let
  // unlink_edge erase this edge in constant time. The edge id is its index in m_edge_live, and a
  // repeated pair overwrites the map entry with the newer id.
  m_children[from].push_back(to);
  m_parents[to].push_back(from);
  m_edge_child_pos.push_back(std::prev(m_children[from].end()));
  m_edge_parent_pos.push_back(std::prev(m_parents[to].end()));
  m_edge_live.push_back(1);
  m_edge_ids[{from, to}] = static_cast<int>(m_edge_live.size()) - 1;
  if (m_events_on) {
    // The endpoints are stored before the events fire, so handlers can read which edge was added.
    m_last_to = to;
    m_last_from = from;
    m_edge_dispatch.invoke(m_parent_add_event[to]);
    m_edge_dispatch.invoke(m_child_add_event[from]);
  }
}

int Net::get_edge_id(int from, int to) const {
  auto it = m_edge_ids.find({from, to});
  return it == m_edge_ids.end() ? -1 : it->second;
}

void Net::unlink_edge(int e) {
  // The parent-side position points into m_parents[to] and holds from; the child-side one holds
  // to. Both are read before the erases invalidate the positions.
  const int from = *m_edge_parent_pos[e];
  const int to = *m_edge_child_pos[e];
  m_children[from].erase(m_edge_child_pos[e]);
  m_parents[to].erase(m_edge_parent_pos[e]);
  // The id is not reused; the slot stays dead, so a second remove_edge(e) is fatal.
  m_edge_live[e] = 0;
  // The map holds one entry per pair: removing any edge of the pair erases it, so a duplicate
  // left in the lists is then removable by its id only.
  m_edge_ids.erase({from, to});
  if (m_events_on) {
    m_last_from = from;
    m_last_to = to;
    m_edge_dispatch.invoke(m_parent_rm_event[to]);
    m_edge_dispatch.invoke(m_child_rm_event[from]);
  }
}

void Net::remove_edge(int e) {
  if (e < 0 || e >= get_num_edges() || !m_edge_live[e])
    FATAL("Tried to remove edge id " << e << " which is not in the network");
  unlink_edge(e);
}

void Net::remove_edge(int from, int to) {
  // The map holds the newest id of the pair, so that edge is the one removed.
  auto it = m_edge_ids.find({from, to});
  if (it == m_edge_ids.end()) FATAL("Tried to remove non existing edge" << "\n");
  unlink_edge(it->second);
}

void Net::compute_markov_blankets(std::vector<std::list<int> >& blankets) {
  const int n = get_num_rvars();
  blankets.clear();
  std::vector<char> mark(n);
  for (int v = 0; v < n; ++v) {
    // Marks are cleared for each variable before it collects its parents, its children and the
    // children's other parents.
    std::fill(mark.begin(), mark.end(), 0);
    for (int p : m_parents[v]) mark[p] = 1;
    for (int c : m_children[v]) {
      mark[c] = 1;
      for (int p : m_parents[c]) mark[p] = 1;
    }
    // v is unmarked because it is a parent of each of its own children.
    mark[v] = 0;
    blankets.emplace_back();
    std::list<int>& blanket = blankets.back();
    // Scanning ids upward lists each blanket in ascending dense id with no duplicate. Example: if
    // 1 has parent 0 and child 2, and 2 has parents 1 and 3, the blanket of 1 is 0 2 3.
    for (int u = 0; u < n; ++u)
      if (mark[u]) blanket.push_back(u);
    std::cerr << "BN blanket of " << v << " size is " << blanket.size() << std::endl;
    for (int u : blanket) std::cerr << " " << u;
    std::cerr << std::endl;
  }
}

// Depth first over the parent lists with an explicit stack, so long chains do not exhaust the
// call stack. A parent met while still in progress closes a cycle.
void Net::topo_order_dive(std::list<int>& order, int rvid, std::vector<int>& visited) {
  std::vector<std::pair<int, std::list<int>::const_iterator> > stack;
  visited[rvid] = 1;
  stack.emplace_back(rvid, m_parents[rvid].cbegin());
  while (!stack.empty()) {
    const int v = stack.back().first;
    std::list<int>::const_iterator& it = stack.back().second;
    while (it != m_parents[v].cend() && visited[*it] == 2) ++it;
    if (it == m_parents[v].cend()) {
      visited[v] = 2;
      // A variable is appended only after all its parents, so parents come first: with 0 the
      // parent of 1 and 1 the parent of 2, a dive from 2 yields 0 1 2.
      order.push_back(v);
      stack.pop_back();
      continue;
    }
    // The iterator is advanced before the push because emplace_back can reallocate the stack and
    // invalidate the reference it.
    const int p = *it++;
    if (visited[p] == 1) FATAL("Cycle in the parent graph through variable " << p);
    visited[p] = 1;
    stack.emplace_back(p, m_parents[p].cbegin());
  }
}

void Net::compute_topo_order(std::list<int>& order) {
  const int n = get_num_rvars();
  order.clear();
  std::vector<int> visited(n, 0);
  for (int v = 0; v < n; ++v)
    if (!visited[v]) topo_order_dive(order, v, visited);
  std::cerr << "out order:";
  for (int v : order) std::cerr << " " << v;
  std::cerr << std::endl;
  if (static_cast<int>(order.size()) != n)
    FATAL("Topo order length does not equal number of nodes " << order.size() << " " << n);
}

bool read_node_record(TableReader& in, int record, int& vid, int& card) {
  // false marks the end of the stream; a record that starts must be complete and within range, or
  // it fails.
  if (!in.more()) return false;
  const std::string r = "Node record " + std::to_string(record);
  int num = 0;
  // The record's own number is only checked as an int and used in messages, as is the position
  // record.
  std::string text = in.word("a record number");
  if (!parse_int(text, num)) in.fail(r + ": first field \"" + text + "\" is not a whole int");
  const char* const fields[2] = {"external id", "cardinality"};
  int* const values[2] = {&vid, &card};
  for (int f = 0; f < 2; ++f) {
    if (!in.peek(text)) in.fail(r + " is cut short after its first integer " + std::to_string(num));
    text = in.word(fields[f]);
    if (!parse_int(text, *values[f])) in.fail(r + ": " + fields[f] + " \"" + text + "\" is not a whole int");
  }
  if (vid < 0) in.fail(r + " has the negative external id " + std::to_string(vid));
  if (vid > Net::kMaxVarId)
    in.fail(r + ": external id " + std::to_string(vid) + " is above the bound " + std::to_string(Net::kMaxVarId));
  if (card < 0) in.fail(r + " has the negative cardinality " + std::to_string(card));
  // Zero has passed the negative test, so this check reports the allowed range 1 .. kMaxCard.
  if (card == 0 || card > Net::kMaxCard)
    in.fail(r + ": cardinality " + std::to_string(card) + " is outside 1.." + std::to_string(Net::kMaxCard));
  return true;
}

void Net::add_all_nodes(std::istream& in, const std::string& source) {
  TableReader table(in, source);
  int count = 0;
  int vid, card;
  // Dense ids follow the order of the records, not their record numbers or external ids.
  while (read_node_record(table, count + 1, vid, card)) {
    ++count;
    table.alloc("the variable tables", [&] { add_rand_var(vid, card); });
  }
  std::cerr << "read " << count << " nodes " << std::endl;
}
