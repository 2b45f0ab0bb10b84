// Network model: variables as nodes, the per-variable tables, and the event-publishing variant
// whose edge and variable operations announce every change.
#include "model/netmodel.h"

#include "base/error.h"
#include "model/varuniverse.h"

// The single avoid set is sized to the universe and never filled, so get_avoid returns the same
// empty set for every variable.
ForbiddenDepsTriv::ForbiddenDepsTriv(const VarUniverse& universe)
    : ForbiddenDepsBase(universe), avoid(universe.num_vars()) {}

NetworkModel::NetworkModel(VarUniverse& univ, int max_indeg)
    : GraphWeb(0, false),
      m_univ(&univ),
      m_logic(univ.num_vars(), nullptr),
      m_max_indeg(max_indeg),
      m_regul_mask(univ.num_vars()),
      m_required(univ.num_vars()),
      m_no_forbidden(univ),
      m_forbidden(&m_no_forbidden) {}

void NetworkModel::add_var(int var, int regul, LocalLogicBase* logic) {
  if (var < 0 || var >= num_vars())
    FATAL("Variable " << var << " is not in the universe of the network (" << num_vars()
                      << " variables)");
  // A repeated call keeps the node and its edges; regul only ever sets the mask bit, and a null
  // logic keeps the one already stored.
  if (!node_use(var)) insert_node(var);
  if (logic) m_logic[var] = logic;
  if (regul) m_regul_mask.set_ind(var);
}

void NetworkModel::del_var(int var) {
  if (!node_use(var)) FATAL("Variable " << var << " is no node of the network");
  // Edges go before the node; in NetworkModelDispatch each of them is removed through remove_edge
  // and publishes its own edge event.
  rm_node_edges(var);
  GraphWeb::remove_node(var);
  if (var < num_vars()) m_regul_mask.clr_ind(var);
}

NetworkModelDispatch::NetworkModelDispatch(VarUniverse& univ, int max_indeg)
    : NetworkModel(univ, max_indeg), m_dispatch(ev_del_edge + 1) {}

int NetworkModelDispatch::insert_edge(int source, int dest, int id) {
  const int e = GraphWeb::insert_edge(source, dest, id);
  // The ends are stored after the graph change and before invoke, so every callback reads the edge
  // just inserted.
  m_edge_source = source;
  m_edge_dest = dest;
  m_dispatch.invoke(ev_add_edge);
  return e;
}

int NetworkModelDispatch::insert_edge_at(int source, int dest, int id) {
  const int e = GraphWeb::insert_edge_at(source, dest, id);
  m_edge_source = source;
  m_edge_dest = dest;
  m_dispatch.invoke(ev_add_edge);
  return e;
}

void NetworkModelDispatch::remove_edge(int id) {
  // The ends are read while the edge still exists; after removal the id no longer names them.
  const int source = edge_source(id);
  const int dest = edge_dest(id);
  GraphWeb::remove_edge(id);
  m_edge_source = source;
  m_edge_dest = dest;
  m_dispatch.invoke(ev_del_edge);
}

void NetworkModelDispatch::rm_side(int node, int axis) {
  if (!node_use(node)) return;
  // The head is fetched again each round because remove_edge unlinks the current one; the loop
  // ends when the side has no edge left (-1).
  for (int e = web().root_head(axis, node); e != -1; e = web().root_head(axis, node))
    remove_edge(e);
}

void NetworkModelDispatch::rm_node_out_edges(int node) { rm_side(node, 0); }
void NetworkModelDispatch::rm_node_in_edges(int node) { rm_side(node, 1); }

void NetworkModelDispatch::remove_node(int id) {
  rm_node_edges(id);
  GraphWeb::remove_node(id);
}

void NetworkModelDispatch::clear() {
  GraphBaseNodeIter* nodes = new_node_iter();
  // Removing the out-edges of every node reaches each edge exactly once, so clear publishes one
  // removal per edge before GraphWeb::clear drops the nodes.
  for (int v = nodes->first(); v != -1; v = ++*nodes) rm_node_out_edges(v);
  delete nodes;
  GraphWeb::clear();
}

void NetworkModelDispatch::add_var(int var, int regul, LocalLogicBase* logic) {
  // Taken before the base call, so only a change from non-regulator to regulator is announced; the
  // range test keeps a bad id off the mask until the base call reports it.
  const bool was_regul = var >= 0 && var < num_vars() && m_regul_mask.get_ind(var);
  NetworkModel::add_var(var, regul, logic);
  if (regul && !was_regul) {
    m_regul = var;
    m_dispatch.invoke(ev_add_regul);
  }
}

void NetworkModelDispatch::del_var(int var) {
  if (!node_use(var)) FATAL("Variable " << var << " is no node of the network");
  if (var < num_vars() && m_regul_mask.get_ind(var)) {
    m_regul = var;
    m_dispatch.invoke(ev_del_regul);
  }
  NetworkModel::del_var(var);
}
