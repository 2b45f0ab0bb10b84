// Test helpers of the gene-network layer: small universes, fixed local logics and an event
// recorder subscribed to a network model. Used only by the model tests.
#pragma once

#include <string>
#include <vector>

#include "base/options.h"
#include "model/netmodel.h"
#include "model/netstate.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "util/callback.h"

// A universe of n generated genes over a value space of k + 1 states (0 .. k).
struct TestUniverse {
  explicit TestUniverse(int n, int k = 2) : space(opts, "VS", k), univ(&space) {
    univ.init_idspace(n);
  }
  options opts;
  ValSpaceK space;
  VarUniverse univ;
};

// next value = table[value of the regulator] (a constant when reg is -1).
class TableLogic : public LocalLogicBase {
 public:
  TableLogic(int reg, std::vector<float> table) : reg(reg), table(std::move(table)) {}
  float eval(const NetworkState& st) override {
    ++calls;
    return reg < 0 ? table[0] : table[(int)st.values[reg]];
  }
  int reg;
  std::vector<float> table;
  int calls = 0;
};

// Records every event of a dispatching model as "e<id>:<a>,<b>" (edge ends or the regulator).
struct EventLog {
  explicit EventLog(NetworkModelDispatch& m) : model(m) {
    for (int e : {0, 1, 4, 5})
      handles.push_back(m.m_dispatch.subscribe(
          e, CBMemberTranslator1<int, EventLog, void (EventLog::*)(int)>(*this, &EventLog::on)));
  }
  ~EventLog() {
    const int ev[] = {0, 1, 4, 5};
    for (int i = 0; i < 4; ++i) model.m_dispatch.unsubscribe(ev[i], handles[i]);
  }
  void on(int e) {
    if (e >= 4)
      log.push_back("e" + std::to_string(e) + ":" + std::to_string(model.m_edge_source) + "," +
                    std::to_string(model.m_edge_dest));
    else
      log.push_back("e" + std::to_string(e) + ":" + std::to_string(model.m_regul) + "," +
                    std::to_string(model.node_out_edges_num(model.m_regul)));
  }
  NetworkModelDispatch& model;
  std::vector<int> handles;
  std::vector<std::string> log;
};
