// Binary relation layers: the table reader, the randomisation, the degree bins and the weights.
#include "analysis/propbic/binrel.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "base/tablereader.h"
#include "stdalg/alg/random.h"

// ---- relation graph layers

BinRelGraphLayers::BinRelGraphLayers() : GraphWeb(0, false) {}

BinRelGraphLayers::~BinRelGraphLayers() = default;

void BinRelGraphLayers::read_tables(std::istream& layer_key, std::istream& relations,
                                    int genes_num, const std::string& key_source,
                                    const std::string& relations_source) {
  // Key rows are a layer id in [0, kMaxLayerId] and a name. The table grows to the largest id plus
  // 1, so unlisted ids get empty names and a repeated id keeps its last name.
  TableReader key(layer_key, key_source);
  while (key.more()) {
    const int id = key.int_field("a layer id", 0, kMaxLayerId);
    const std::string name = key.word("a layer name");
    if (id >= static_cast<int>(layer_names.size()))
      key.alloc("the layer table", [&] { layer_names.resize(static_cast<std::size_t>(id) + 1); });
    layer_names[id] = name;
  }
  const int L = static_cast<int>(layer_names.size());
  // Each layer gets one graph, total weight, edge weight list, global edge map and per-gene weight
  // row; a negative genes_num gives empty rows.
  key.alloc("the layer tables", [&] {
    layer_graphs.assign(L, GraphWeb(0, false));
    layer_weights.assign(L, 0.0f);
    layer_edge_weights.assign(L, {});
    layer_glob_edge.assign(L, {});
    layer_node_weights.assign(L, std::vector<float>(genes_num > 0 ? genes_num : 0, 0.0f));
  });

  // glob maps an ordered gene pair to its global edge. A pair listed in several layers gets one
  // global edge, while (a, b) and (b, a) are separate keys.
  std::map<std::pair<int, int>, int> glob;
  TableReader rel(relations, relations_source);
  while (rel.more()) {
    const int l = rel.int_field("a layer id");
    const int a = rel.int_field("a gene id", 0, genes_num - 1);
    const int b = rel.int_field("a gene id", 0, genes_num - 1);
    const float w = rel.float_field("a relation weight", TableReader::Domain::nonneg);
    // The unsigned compare rejects negative ids as well as ids of L or more.
    if (static_cast<unsigned>(l) >= static_cast<unsigned>(L))
      FATAL_AT("BinRelGraphLayers", 43,
               "Binary relation refer to layer "
                   << l << " which is missing from the given layer key table (" << rel.where()
                   << ")");
    const int e = layer_graphs[l].insert_edge(a, b, -1);
    auto [it, fresh] = glob.try_emplace({a, b}, 0);
    if (fresh) it->second = insert_edge(a, b, -1);
    // Both per-layer lists are indexed by the layer edge id e just returned.
    layer_glob_edge[l].resize(e + 1, 0);
    layer_glob_edge[l][e] = it->second;
    layer_edge_weights[l].resize(e + 1, 0.0f);
    layer_edge_weights[l][e] = w;
    // Both genes gain w and the layer total gains w once. Relations (1, 2, 0.5) and (2, 3, 1) give
    // genes 1, 2, 3 the weights 0.5, 1.5, 1 and give the layer 1.5.
    layer_node_weights[l][a] += w;
    layer_node_weights[l][b] += w;
    layer_weights[l] += w;
  }
}

void BinRelGraphLayers::randomize(int factor) {
  std::cerr << "will randomize bin rel" << std::endl;
  const int E = edges_id_space_size();
  std::cerr << "max edge = " << E << std::endl;
  long long moves = 0;
  // factor rotations are tried per global edge id; a T of 0 or less runs none.
  const long long T = static_cast<long long>(E) * factor;
  // A rotation whose (e2, e3) draws keep failing is given up after this many attempts, and the
  // randomisation with it: a graph without an admissible triple would otherwise never finish.
  const int max_failed_draws = 10000;
  if (T > 0 && E < 3) {
    std::cerr << "fewer than three relations, not randomized" << std::endl;
  } else {
    auto draw = [&]() {
      // Dividing by the largest 32-bit unsigned value puts u in [0, 1]. Scaling by E - 0.5 and
      // truncating gives 0 to E - 1; for E = 10 and u = 1 that is 9.
      const float u = static_cast<float>(static_cast<double>(Random::bits()) / 4294967295.0);
      int k = static_cast<int>((static_cast<double>(E) - 0.5) * static_cast<double>(u));
      return k >= E ? E - 1 : k;
    };
    for (long long t = 0; t < T; ++t) {
      const int e1 = draw();
      const int s1 = edge_source(e1), d1 = edge_dest(e1);
      int e2 = -1, e3 = -1, s2 = 0, d2 = 0, s3 = 0, d3 = 0;
      bool found = false;
      for (int attempt = 0; attempt < max_failed_draws && !found; ++attempt) {
        e2 = draw();
        e3 = draw();
        // The three edges must be distinct, and none of the new pairs s1->d2, s2->d3, s3->d1 may
        // already be an edge.
        if (e1 == e2 || e2 == e3 || e1 == e3) continue;
        s2 = edge_source(e2);
        d2 = edge_dest(e2);
        s3 = edge_source(e3);
        d3 = edge_dest(e3);
        found = get_edge(s1, d2) == -1 && get_edge(s2, d3) == -1 && get_edge(s3, d1) == -1;
      }
      // One rotation without an admissible triple ends the whole randomisation; moves counts
      // completed rotations only.
      if (!found) {
        std::cerr << "no rotation of relation " << e1 << " after " << max_failed_draws
                  << " draws, giving up" << std::endl;
        break;
      }
      ++moves;
      if (moves % 100 == 0) std::cerr << "count " << moves << std::endl;
      // Each source keeps one outgoing and each destination one incoming edge, so node degrees
      // stay as they were. The new edges are inserted under the ids just removed.
      remove_edge(e1);
      remove_edge(e2);
      remove_edge(e3);
      insert_edge(s1, d2, e1);
      insert_edge(s2, d3, e2);
      insert_edge(s3, d1, e3);
    }
  }
  std::cerr << "changed " << moves << " times" << std::endl;
}

// ---- relation degree bins

BRLayerGraphBins::BRLayerGraphBins(const BinRelGraphLayers& g, options& opts,
                                   const std::string& scope)
    : graph(g) {
  const GraphWeb& glob = g.get_glob_graph();
  const int N = opts.get_int(scope, "NumOfBinsPerLayer", true);
  if (N < 1) FATAL(scope << "::NumOfBinsPerLayer must be at least 1, not " << N);
  const int ids = glob.nodes_id_space_size();
  node_bin.assign(ids, 0);
  const float min_interval = static_cast<float>(opts.get_int(scope, "MinInterval", true));
  if (min_interval < 0.0f)
    FATAL(scope << "::MinInterval must not be negative, not " << min_interval);
  const int L = g.get_layers_num();
  // Starting largest at MinInterval * N keeps each interval at least MinInterval wide. With N = 2,
  // MinInterval 3 and weights up to 4, the interval is 3, so weights 0 to 2 share class 0.
  std::vector<float> largest(L, min_interval * static_cast<float>(N));
  for (int i = 0; i < ids; ++i)
    if (glob.node_use(i))
      for (int l = 0; l < L; ++l)
        if (g.get_layer_node_weight(l, i) > largest[l]) largest[l] = g.get_layer_node_weight(l, i);
  std::vector<float> interval(L);
  for (int l = 0; l < L; ++l) interval[l] = largest[l] / static_cast<float>(N);
  // A bin is one distinct vector of per-layer classes, and bin ids follow the map's order of those
  // vectors. With one layer, N = 2 and weights 0, 1, 2, the interval is 1 and there are three
  // bins.
  std::map<std::vector<int>, std::vector<int>> members;
  std::vector<int> key(L);
  for (int i = 0; i < ids; ++i) {
    // Unused node ids keep bin 0.
    if (!glob.node_use(i)) continue;
    for (int l = 0; l < L; ++l)
      // The quotient is taken in double: a float interval rounded upward then keeps the largest
      // weight just below the top class (N = 7, largest 10: class 6).
      key[l] = interval[l] > 0.0f
                   ? static_cast<int>(static_cast<double>(g.get_layer_node_weight(l, i)) /
                                      static_cast<double>(interval[l]))
                   : 0;
    members[key].push_back(i);
  }
  bins_num = static_cast<int>(members.size());
  std::cerr << "VNBinGIndeg max bin = " << bins_num << std::endl;
  bin_layer_degree.resize(bins_num, L, 0.0f);
  bin_size.assign(bins_num, 0);
  int b = 0;
  for (const auto& [k, nodes] : members) {
    bin_size[b] = static_cast<int>(nodes.size());
    std::cerr << "bin " << b << " size " << bin_size[b] << std::endl;
    for (int n : nodes) {
      for (int l = 0; l < L; ++l) bin_layer_degree[b][l] += g.get_layer_node_weight(l, n);
      node_bin[n] = b;
    }
    for (int l = 0; l < L; ++l) {
      // Each bin stores its members' mean weight per layer; every bin has at least one member, so
      // the divisor is at least 1.
      bin_layer_degree[b][l] /= static_cast<float>(bin_size[b]);
      std::cerr << "layer " << l << " indeg " << static_cast<double>(bin_layer_degree[b][l])
                << std::endl;
    }
    ++b;
  }
}

// ---- relation weight scheme

BinRelWgtSchemeBase::~BinRelWgtSchemeBase() = default;

BinRelWgtSchemeDegree::BinRelWgtSchemeDegree(const BinRelGraphLayers& g, options& opts,
                                             const std::string& scope, bool init)
    : graph(g), bins(g, opts, opts.get_str(scope, "BinningScope", true)) {
  minimum_pu = opts.get_float(scope, "MinimumPU", true);
  const int B = bins.bins_num;
  bins_edge_weight.resize(B, B, 0.0f);
  bins_non_edge_weight.resize(B, B, 0.0f);
  bins_cnc.resize(B, B, 0.0f);
  layer_edge_weight.resize(B, B, 0.0f);
  layer_non_edge_weight.resize(B, B, 0.0f);
  // The edge tables are indexed by global edge id and the bin tables by bin pairs; with init false
  // all weights stay 0 until reinit.
  const int E = g.get_glob_graph().edges_id_space_size();
  edge_weight.assign(E, 0.0f);
  edge_cnc.assign(E, 0.0f);
  logit = opts.get_int(scope, "Logit", true) != 0;
  if (init) reinit(opts, scope);
}

BinRelWgtSchemeDegree::~BinRelWgtSchemeDegree() = default;

void BinRelWgtSchemeDegree::reinit(options& opts, const std::string& scope) {
  limit_neg_pos_ratio = opts.get_float(scope, "LimitNegPosRatio", true) != 0.0f;
  min_neg_weight_ratio = opts.get_float(scope, "MinNegWeightRatio", true);
  // One value per layer, indexed by layer id.
  max_patch_pu = *opts.get_floats(scope, "MaxPatchPU", true);
  model_p = *opts.get_floats(scope, "ModelP", true);
  const int L = graph.get_layers_num();
  if (static_cast<int>(max_patch_pu.size()) < L)
    FATAL(scope << "::MaxPatchPU has " << max_patch_pu.size() << " values for " << L
                << " relation layers");
  if (static_cast<int>(model_p.size()) < L)
    FATAL(scope << "::ModelP has " << model_p.size() << " values for " << L << " relation layers");
  // A second call recomputes rather than adds on top of the first.
  bins_edge_weight.fill(0.0f);
  bins_non_edge_weight.fill(0.0f);
  bins_cnc.fill(0.0f);
  std::fill(edge_weight.begin(), edge_weight.end(), 0.0f);
  std::fill(edge_cnc.begin(), edge_cnc.end(), 0.0f);
  // The bins_ tables accumulate over all layers, while the layer_ tables hold only the current
  // layer, reset by update_layer_weights.
  for (int l = 0; l < L; ++l) {
    update_layer_weights(l);
    if (logit) std::cerr << "will init edges weights lid " << l << std::endl;
    const GraphWeb& lg = graph.get_layer_graph(l);
    const int n = lg.edges_id_space_size();
    std::cerr << "max_edge_id = " << n << std::endl;
    for (int e = 0; e < n; ++e) {
      const int b1 = bins.node_bin[lg.edge_source(e)];
      const int b2 = bins.node_bin[lg.edge_dest(e)];
      const float f = graph.get_layer_edge_weight(l, e);
      const int g = graph.get_glob_edge(l, e);
      const float wE = layer_edge_weight[b1][b2];
      const float wN = layer_non_edge_weight[b1][b2];
      // A pair related in several layers adds each layer's share to its one global edge.
      edge_weight[g] += f * wE + (1.0f - f) * wN;
      edge_cnc[g] += f * wE - f * wN;
    }
  }
}

void BinRelWgtSchemeDegree::update_layer_weights(int l) {
  layer_edge_weight.fill(0.0f);
  layer_non_edge_weight.fill(0.0f);
  std::map<std::pair<int, int>, float> memo;
  std::cerr << "upd layer " << l << std::endl;
  const int B = bins.bins_num;
  for (int b1 = 0; b1 < B; ++b1) {
    std::cerr << "bin1 = " << b1 << std::endl;
    const int d1 = static_cast<int>(std::ceil(bins.bin_layer_degree[b1][l]));
    for (int b2 = 0; b2 < B; ++b2) {
      std::cerr << "bin2 = " << b2 << std::endl;
      const int d2 = static_cast<int>(std::ceil(bins.bin_layer_degree[b2][l]));
      // E is the layer's total relation weight, truncated. It is raised to one more than d2 or d1
      // when either exceeds it. With total 10, d1 = 3 and d2 = 2, p = 1 - (8/10)(7/9)(6/8), about
      // 0.533.
      int E = static_cast<int>(graph.get_layer_weight(l));
      if (d2 > E) E = d2 + 1;
      if (d1 > E) E = d1 + 1;
      float p = minimum_pu;
      // Within a layer E depends only on d1 and d2, so the key needs no E. Only computed
      // probabilities are stored, not MinimumPU fallbacks.
      auto it = memo.find({d1, d2});
      if (it != memo.end()) {
        p = it->second;
      } else if (E > 0 && d1 > 0 && d2 > 0) {
        p = static_cast<float>(approximate_p(d1, d2, E));
        memo.emplace(std::make_pair(d1, d2), p);
      }
      const float wE = get_p_weight(p, true, l);
      const float wN = get_p_weight(p, false, l);
      if (logit) {
        std::cerr << "p_u " << static_cast<double>(p) << " bin1 " << b1 << " bin1_d " << d1
                  << " bin2 " << b2 << " bin2_d " << d2 << " E " << E << std::endl;
        std::cerr << "wgt = " << static_cast<double>(wE) << std::endl;
        std::cerr << "no wgt = " << static_cast<double>(wN) << std::endl;
      }
      bins_edge_weight[b1][b2] += wE;
      layer_edge_weight[b1][b2] += wE;
      bins_non_edge_weight[b1][b2] += wN;
      layer_non_edge_weight[b1][b2] += wN;
      bins_cnc[b1][b2] += wE - wN;
    }
  }
}

double BinRelWgtSchemeDegree::approximate_p(int a, int b, int c) {
  // a draws from c items, b of them marked; a b of 0 leaves the product 1 and p 0.
  if (a <= 0) return 0.0;
  // Fewer items outside the marked ones than draws: a hit is certain.
  if (static_cast<long long>(a) + b > c) return 1.0;
  long double prod = 1.0L;
  // The guard above keeps every numerator c - b - i at least 1.
  for (int i = 0; i < a; ++i)
    prod *= static_cast<long double>(c - b - i) / static_cast<long double>(c - i);
  return static_cast<double>(1.0L - prod);
}

float BinRelWgtSchemeDegree::get_p_weight(float p, bool edge, int l) {
  const float x = p > max_patch_pu[l] ? max_patch_pu[l] : p;
  const float M = model_p[l];
  const float wE = logf(M) - logf(x);
  float wN = logf(1.0f - M) - logf(1.0f - x);
  // With the limit on, wN is at most -ratio times wE, using the layer's own P and cap.
  if (limit_neg_pos_ratio && min_neg_weight_ratio * wE > -wN) wN = -min_neg_weight_ratio * wE;
  return edge ? wE : wN;
}
