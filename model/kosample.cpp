// Knock-out samplers: trajectory simulation, majority states, measurement noise and the
// input/output variant.
#include "model/kosample.h"

#include <climits>
#include <cstdint>
#include <iostream>
#include <memory>

#include "base/error.h"
#include "base/options.h"
#include "model/datasetbv.h"
#include "model/netmodel.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

namespace {

// Both sampler constructors call this, so a missing value space or fewer than 2 states stops them
// before any simulation.
int states_of(const NetworkModel& model) {
  const ValSpaceBase* vs = model.m_univ->get_val_space();
  if (!vs) FATAL("Knock-out sampling needs a value space for the model's universe");
  const int K = vs->num_states();
  // A false positive gives states from 1 up: a space of one state has none to give.
  if (K < 2) FATAL("Knock-out sampling needs at least 2 states, the value space has " << K);
  return K;
}

// A false positive: 1 + trunc((K - 1.5) u), never above K - 1.
int false_pos_state(int K) {
  // For K = 3, 1.5u truncates to 0 below u = 2/3 and to 1 from there, giving state 1 or 2; for K =
  // 2 the state is always 1.
  const float u = rand_uniform();
  return 1 + (int)((double)(K - 1.5) * (double)u);
}

// Checked before the id indexes the state vectors and the counter rows.
void check_node(const NetworkModel& model, int v) {
  if (v < 0 || v >= model.num_vars())
    FATAL("Network node " << v << " is outside the universe of " << model.num_vars());
}

// Only nodes the perturbation does not hold are evaluated, so a held node needs no logic.
LocalLogicBase* logic_of(const NetworkModel& model, int v) {
  LocalLogicBase* logic = model.m_logic[v];
  if (!logic) FATAL("Variable " << v << " has no local logic to simulate");
  return logic;
}

// The counter row of a value: the state it truncates to, which must be one of the K states.
int row_of(float x, int v, int K) {
  // The negated test also rejects NaN. With K = 2 the value 1.5 counts in row 1, while 2 or 3 is
  // fatal.
  if (!(x >= 0.0f && x < (float)K))
    FATAL("Variable " << v << " takes value " << x << ", not one of the " << K << " states");
  return (int)x;
}

}  // namespace

// Keeps only the model; the derived constructors read the options.
StateDataSetRndBase::StateDataSetRndBase(const NetworkModel& model, options&, const std::string&)
    : m_model(model) {}

// ---- steady-state knock-outs ----

StateDataSetRndKnockouts::StateDataSetRndKnockouts(const NetworkModel& model,
                                                   PerturbSetGenBase& gen, options& opts,
                                                   const std::string& scope)
    : StateDataSetRndBase(model, opts, scope),
      m_gen(gen),
      m_state(model.m_univ),
      m_prev_state(model.m_univ),
      m_traj_count(states_of(model), std::vector<int>(model.m_univ->num_vars(), 0)),
      m_false_pos(opts.get_float(scope, "FalsePosNoise", true)),
      m_false_neg(opts.get_float(scope, "FalseNegNoise", true)),
      m_avg_steps(opts.get_int(scope, "NoOfAvgSteps", true)),
      m_dump_traj(opts.get_int(scope, "DumpTraj", true) != 0),
      m_dump_full_traj(opts.get_int(scope, "DumpFullTraj", true) != 0) {
  // Without a step no counter rises and no state could be chosen.
  if (m_avg_steps < 1) FATAL("NoOfAvgSteps must be at least 1, not " << m_avg_steps);
}

// The generator appends to m_pert, which persists across calls, so each call sizes the data set to
// all perturbations so far and simulates each one again.
void StateDataSetRndKnockouts::randomize(StateDataSetBV& ds) {
  std::unique_ptr<GraphBaseNodeIter> nodes(m_model.new_node_iter());
  m_gen.generate(m_pert);
  const int P = (int)m_pert.size();
  std::cerr << "m_pert size " << P << "\n";
  ds.set_max_eid(P, false);
  const int K = (int)m_traj_count.size();
  for (int e = 0; e < P; ++e) {
    const ModelPerturb& pert = m_pert[e];
    pert.gen_init_state(m_state);
    if (m_dump_traj) {
      std::cerr << "Traj at ko " << e << "\n";
      pert.print(std::cerr);
      std::cerr << "\n";
    }
    // Counters restart for each perturbation, so its experiment reflects only its own trajectory.
    for (std::vector<int>& row : m_traj_count) row.assign(row.size(), 0);
    for (int t = 0; t < m_avg_steps; ++t) {
      // Every logic reads this snapshot, which makes the update synchronous: without it, nodes
      // visited later would see values already changed in this step.
      m_prev_state.values = m_state.values;
      bool unchanged = true;
      for (int v = nodes->first(); v != -1; v = ++*nodes) {
        check_node(m_model, v);
        float x = m_state.values[v];
        // A held node keeps its value but is still counted, so its majority state is the value it
        // is held at.
        if (!pert.var_states.count(v)) {
          x = logic_of(m_model, v)->eval(m_prev_state);
          if (x != m_state.values[v]) unchanged = false;
          m_state.values[v] = x;
        }
        ++m_traj_count[row_of(x, v, K)][v];
      }
      // The fixed-point state is counted once by the step loop and then NoOfAvgSteps more times:
      // with 5 steps, a node at 1 through steps 0 to 3 ends with 4 + 5 = 9 in row 1.
      if (unchanged) {
        // A fixed point stands for the rest of the trajectory: it weighs NoOfAvgSteps steps.
        for (int v = nodes->first(); v != -1; v = ++*nodes)
          m_traj_count[row_of(m_state.values[v], v, K)][v] += m_avg_steps;
        if (m_dump_traj) std::cerr << "one traj : break out at t = " << t << "\n";
        break;
      }
      if (m_dump_traj && m_dump_full_traj) {
        m_state.print(std::cerr, false, nullptr);
        std::cerr << "t was " << t << "\n";
      }
    }
    if (m_dump_traj) std::cerr << "Trajectory counters :\n";
    for (int v = nodes->first(); v != -1; v = ++*nodes) {
      if (m_dump_traj) std::cerr << "nid " << v;
      // The most frequent state; the lowest one among equal counts.
      int state = -1, best = 0;
      for (int r = 0; r < K; ++r) {
        if (m_dump_traj) std::cerr << " " << m_traj_count[r][v];
        // Strict comparison keeps the lowest row on a tie; each node was counted at least once, so
        // some row beats 0.
        if (m_traj_count[r][v] > best) {
          state = r;
          best = m_traj_count[r][v];
        }
      }
      // One draw per node, held nodes included: a non-zero state falls to 0 with probability
      // FalseNegNoise, and a 0 turns into a false positive with probability FalsePosNoise.
      if (state != 0) {
        if (rand_uniform() < m_false_neg) state = 0;
      } else if (rand_uniform() < m_false_pos) {
        state = false_pos_state(K);
      }
      if (m_dump_traj) std::cerr << "-> " << state << "\n";
      // The written state is the row index, not the simulated value; variables that are no node
      // are not written.
      ds.set_var_s_state(e, v, (float)state);
    }
  }
  if (!ds.verify()) FATAL_AT("StateDataSetRndKnockouts", 128, "Bad dataset");
}

// ---- input/output knock-outs ----

StateDataSetRndIOKnockouts::StateDataSetRndIOKnockouts(const NetworkModel& model,
                                                       PerturbSetGenBase& gen, options& opts,
                                                       const std::string& scope)
    : StateDataSetRndBase(model, opts, scope),
      m_gen(gen),
      m_card(states_of(model)),
      m_state(model.m_univ),
      m_prev_state(model.m_univ),
      m_false_pos(opts.get_float(scope, "FalsePosNoise", true)),
      m_false_neg(opts.get_float(scope, "FalseNegNoise", true)),
      m_traj_steps(opts.get_int(scope, "NoOfTrajSteps", true)),
      m_dump_traj(opts.get_int(scope, "DumpTraj", true) != 0),
      m_dump_full_traj(opts.get_int(scope, "DumpFullTraj", true) != 0) {
  if (m_traj_steps < 0) FATAL("NoOfTrajSteps must not be negative, not " << m_traj_steps);
}

// One draw per call, so the in and out values of a step are noised independently.
float StateDataSetRndIOKnockouts::add_noise(float value) {
  if (value == 0.0f) {
    if (rand_uniform() < m_false_pos) return (float)false_pos_state(m_card);
    return 0.0f;
  }
  if (rand_uniform() < m_false_neg) return 0.0f;
  return value;
}

void StateDataSetRndIOKnockouts::randomize(StateDataSetBV& ds) {
  std::unique_ptr<GraphBaseNodeIter> nodes(m_model.new_node_iter());
  m_gen.generate(m_pert);
  const int P = (int)m_pert.size();
  std::cerr << "m_pert size " << P << "\n";
  // Formed in 64 bits so the product cannot overflow before the INT_MAX check.
  const int64_t experiments = (int64_t)P * m_traj_steps;
  if (experiments > INT_MAX)
    FATAL(P << " perturbations of " << m_traj_steps << " steps are too many experiments");
  ds.set_max_eid((int)experiments, true);
  // Runs across all perturbations: step t of perturbation e lands in experiment e * NoOfTrajSteps
  // + t.
  int exp = 0;
  for (int e = 0; e < P; ++e) {
    const ModelPerturb& pert = m_pert[e];
    pert.gen_init_state(m_state);
    if (m_dump_traj) {
      std::cerr << "Traj at ko " << e << "\n";
      pert.print(std::cerr);
      std::cerr << "\n";
    }
    // No fixed-point break: every step becomes an experiment even after the state stops changing,
    // and zero steps add nothing.
    for (int t = 0; t < m_traj_steps; ++t, ++exp) {
      m_prev_state.values = m_state.values;
      bool unchanged = true;
      for (int v = nodes->first(); v != -1; v = ++*nodes) {
        check_node(m_model, v);
        // Held nodes neither clear unchanged nor draw noise.
        if (pert.var_states.count(v)) {
          // A held node keeps its value, in and out alike, without noise.
          ds.set_var_in_state(exp, v, m_prev_state.values[v]);
          ds.set_var_out_state(exp, v, m_prev_state.values[v]);
          continue;
        }
        const float x = logic_of(m_model, v)->eval(m_prev_state);
        if (x != m_state.values[v]) unchanged = false;
        m_state.values[v] = x;
        // In is the previous value, out the new one.
        ds.set_var_in_state(exp, v, add_noise(m_prev_state.values[v]));
        ds.set_var_out_state(exp, v, add_noise(x));
      }
      if (unchanged && m_dump_traj) std::cerr << "one traj : dont break out at t = " << t << "\n";
      if (m_dump_traj && m_dump_full_traj) {
        m_state.print(std::cerr, false, nullptr);
        std::cerr << "t was " << t << "\n";
      }
    }
  }
  if (!ds.verify()) FATAL_AT("StateDataSetRndIOKnockouts", 82, "Bad dataset");
}
