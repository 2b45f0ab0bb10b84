// Property subset hash: chunk tables against an enumeration of every candidate subset, degree
// bounds, the raw-value keeper and forced groups, the filters and the guards on sizes and ids.
#include "analysis/propbic/pneighash.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "analysis/propbic/phash_testing.h"

using namespace phash_test;

namespace {

using Key = std::array<int, 6>;

// The hash options with the given sizes and bounds.
std::string hash_opts(int min_deg, int max_deg, int min_size, int max_size, int mb, int top,
                      int rand_size = 0) {
  std::ostringstream s;
  s << "[H]\nMinHashDegree = " << min_deg << "\nMaxHashDegree = " << max_deg
    << "\nMaxHashSize = " << max_size << "\nMinHashSize = " << min_size
    << "\nMaxHashSizeMB = " << mb << "\nTopValNonForcedNeigToSamp = " << top
    << "\nRandomPropSubsetSize = " << rand_size << "\n";
  return s.str();
}

Key key_of(const SmallPropSet& s) {
  Key k;
  for (int i = 0; i < 6; ++i) k[i] = s.slots[i] == SmallPropSet::kEmpty ? -1 : s.slots[i];
  return k;
}

std::map<Key, float> table_of(const PNeigHash& h) {
  std::map<Key, float> t;
  for (const auto& [s, w] : h.m_hash_table) t[key_of(s)] = w;
  return t;
}

// One subset credit: the gene node, the subset in list order, the summed weight.
struct Credit {
  int gene;
  Key key;
  double w;
};

// Written from the description of the hash, independently of it: the candidate lists (forced
// first, then what a keeper of `top` slots takes by raw value, in slot order) and every subset of
// min..max list positions, a subset before its extensions.
struct Reference {
  struct In {
    int p;
    float w, raw;
  };
  std::map<int, std::vector<In>> in_edges;  // per gene node, in insertion order
  std::vector<int> gene_order;
  std::vector<bool> forced_group, excluded_prop;
  std::vector<bool> excluded_gene;
  const PropVarGraphBase* g = nullptr;
  int min_deg, max_deg, min_size, max_size, top;

  std::vector<int> candidates(int v) const {
    std::vector<int> forced;
    std::vector<std::pair<int, float>> slots;  // (property, raw)
    float thresh = -FLT_MAX;
    for (const In& e : in_edges.at(v)) {
      if (excluded_prop[e.p] || !(e.w > 0.0f)) continue;
      if (forced_group[g->node_group[e.p]]) {
        forced.push_back(e.p);
        continue;
      }
      if (e.raw < thresh) continue;
      if (static_cast<int>(slots.size()) < top) {
        slots.emplace_back(e.p, e.raw);
      } else {
        std::size_t lo = 0;
        for (std::size_t s = 1; s < slots.size(); ++s)
          if (slots[s].second < slots[lo].second) lo = s;
        slots[lo] = {e.p, e.raw};
      }
      thresh = FLT_MAX;
      for (const auto& s : slots) thresh = std::min(thresh, s.second);
    }
    for (const auto& s : slots) forced.push_back(s.first);
    return forced;
  }

  float weight(int v, int p) const {
    for (const In& e : in_edges.at(v))
      if (e.p == p) return e.w;
    return 0.0f;
  }

  std::vector<Credit> credits(int start) const {
    std::vector<Credit> out;
    for (int v : gene_order) {
      if (v < start || excluded_gene[v]) continue;
      const int deg = static_cast<int>(in_edges.at(v).size());
      if (deg < min_deg || deg > max_deg) continue;
      const std::vector<int> c = candidates(v);
      Key k;
      k.fill(-1);
      std::function<void(std::size_t, int, double)> rec = [&](std::size_t next, int depth,
                                                               double w) {
        if (depth >= min_size) out.push_back({v, k, w});
        if (depth >= max_size) return;
        for (std::size_t q = next; q < c.size(); ++q) {
          k[depth] = c[q];
          rec(q + 1, depth + 1, w + weight(v, c[q]));
          k[depth] = -1;
        }
      };
      rec(0, 0, 0.0);
    }
    return out;
  }

  // The chunk that starts at start with capacity cap, and the node that `hash` returns.
  std::pair<std::map<Key, double>, int> chunk(int start, std::size_t cap) const {
    std::map<Key, double> t;
    int result = -1;
    int last_gene = -1;
    for (const Credit& c : credits(start)) {
      if (c.gene != last_gene && last_gene != -1 && result == -1 && t.size() >= cap)
        result = last_gene;
      last_gene = c.gene;
      const bool present = t.count(c.key) != 0;
      if ((t.size() < cap && c.w > 0.0) || present) t[c.key] += c.w;
    }
    if (last_gene != -1 && result == -1 && t.size() >= cap) result = last_gene;
    return {t, result};
  }
};

void expect_same_table(const std::map<Key, double>& want, const PNeigHash& h) {
  const std::map<Key, float> got = table_of(h);
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [k, w] : want) {
    auto it = got.find(k);
    ASSERT_TRUE(it != got.end()) << "missing subset starting " << k[0] << " " << k[1];
    EXPECT_NEAR(it->second, w, 1e-4);
  }
}

// 24 genes, six non-forced properties in group 0 and three of a forced group 1; random weights
// (some not positive) and distinct raw values. Gene 5 is filtered out, property 2 too.
struct RandomHashWorld {
  EdgeWorld w{24};
  Reference ref;
  RandomHashWorld(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<int> props;
    for (int p = 0; p < 6; ++p) props.push_back(w.prop(0, p));
    for (int p = 0; p < 3; ++p) props.push_back(w.prop(1, p));
    std::vector<int> genes;
    for (int v = 0; v < 24; ++v) genes.push_back(w.gene(0, v));
    for (int p : props)
      for (int v : genes)
        if (unit(rng) < 0.5f) {
          const float wt = unit(rng) < 0.2f ? -0.3f : 0.1f + unit(rng);
          const float raw = unit(rng);
          w.edge(p, v, wt, raw);
          ref.in_edges[v].push_back({p, wt, raw});
        }
    for (int v : genes) {
      ref.in_edges[v];
      ref.gene_order.push_back(v);
    }
    w.finish(-1.0f);
    ref.g = &w.g;
    ref.forced_group = {false, true};
    ref.excluded_prop.assign(props.size(), false);
    ref.excluded_prop[2] = true;
    ref.excluded_gene.assign(w.g.nodes_id_space_size(), false);
    ref.excluded_gene[genes[5]] = true;
  }
  // A hash over the world with its filters set.
  std::unique_ptr<PNeigHash> make(const std::string& opts) {
    read_options_text(w.o, opts);
    auto h = std::make_unique<PNeigHash>(w.g, w.s, w.o, "H");
    h->m_forced_prop_groups.set_ind(1);
    ds_bitvec props(w.g.max_prop_node);
    props.set(true);
    props.clr_ind(2);
    h->set_prop_filter(props);
    ds_bitvec genes(24);
    genes.set(true);
    genes.clr_ind(5);
    h->set_var_filter(genes);
    return h;
  }
};

TEST(PNeigHash, TableHoldsEveryCandidateSubsetWithItsWeightSum) {
  for (unsigned seed : {1u, 2u, 3u}) {
    RandomHashWorld rw(seed);
    rw.ref.min_deg = 2;
    rw.ref.max_deg = 7;
    rw.ref.min_size = 1;
    rw.ref.max_size = 3;
    rw.ref.top = 3;
    auto h = rw.make(hash_opts(2, 7, 1, 3, 1, 3));
    int r = 0;
    stderr_of([&] { r = h->hash(0); });
    EXPECT_EQ(r, -1);
    expect_same_table(rw.ref.chunk(0, 62500).first, *h);
  }
}

TEST(PNeigHash, SmallCapacityHashesInChunksEachScoredToTheEnd) {
  RandomHashWorld rw(4);
  rw.ref.min_deg = 0;
  rw.ref.max_deg = 100;
  rw.ref.min_size = 2;
  rw.ref.max_size = 3;
  rw.ref.top = 4;
  auto h = rw.make(hash_opts(0, 100, 2, 3, 5, 4));
  h->m_entries_per_mb = 3;  // capacity 15
  int start = 0, chunks = 0, self_filled = 0;
  while (start != -1) {
    const auto [want, next] = rw.ref.chunk(start, 15);
    int got = 0;
    const std::string log = stderr_of([&] { got = h->hash(start); });
    EXPECT_NE(log.find("m_max_hash_table_size = 15\n"), std::string::npos);
    ASSERT_EQ(got, next) << "chunk from " << start;
    expect_same_table(want, *h);
    ASSERT_LT(++chunks, 40);
    // A gene that fills the table on its own is returned for its own chunk: move past it.
    if (got == start) ++self_filled;
    start = got == start ? got + 1 : got;
  }
  EXPECT_GT(chunks, 2);
  EXPECT_GT(self_filled, 0);

  // Capacity 0: nothing is stored and the first hashed gene is returned; past the last node
  // nothing is hashed.
  h->m_max_hash_size_mb = 0;
  int r = 0;
  stderr_of([&] { r = h->hash(0); });
  EXPECT_TRUE(h->m_hash_table.empty());
  EXPECT_EQ(r, rw.w.g.max_prop_node);
  h->m_max_hash_size_mb = 5;
  stderr_of([&] { r = h->hash(rw.w.g.nodes_id_space_size()); });
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(h->m_hash_table.empty());
}

// Gene nodes of in-degree 1 to 4 (property 0 up to property 3); which ones `hash` visits.
TEST(PNeigHash, DegreeBoundsAreInclusiveAndCountEveryIncomingEdge) {
  EdgeWorld w(4);
  std::vector<int> p;
  for (int k = 0; k < 4; ++k) p.push_back(w.prop(0, k));
  std::vector<int> v;
  for (int k = 0; k < 4; ++k) v.push_back(w.gene(0, k));
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j <= k; ++j) w.edge(p[j], v[k], j == 0 ? -1.0f : 1.0f);  // one non-positive
  w.finish(-1.0f);
  struct Case {
    int min_deg, max_deg;
    std::vector<int> degrees;
  };
  for (const Case& c : {Case{2, 3, {2, 3}}, Case{1, 1, {1}}, Case{0, 9, {1, 2, 3, 4}},
                        Case{5, 9, {}}, Case{3, 2, {}}}) {
    read_options_text(w.o, hash_opts(c.min_deg, c.max_deg, 2, 2, 1, 5));
    PNeigHash h(w.g, w.s, w.o, "H");
    const std::string log = stderr_of([&] { h.hash(0); });
    std::string want;
    for (int d : c.degrees)
      want += "hasing v " + std::to_string(v[d - 1]) + " vid " + std::to_string(d - 1) + " sz " +
              std::to_string(d - 1) + " forced 0\n";
    std::string got;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("hasing v ", 0) == 0) got += line + "\n";
    EXPECT_EQ(got, want) << c.min_deg << ".." << c.max_deg;
    // The degree-2 gene has one candidate, fewer than MinHashSize: it adds nothing.
    if (c.degrees == std::vector<int>{1}) {
      EXPECT_TRUE(h.m_hash_table.empty());
    }
  }
}

TEST(PNeigHash, ForcedGroupsJoinWhileTheKeeperTakesRawValuesItDoesNotRefuse) {
  EdgeWorld w(2);
  std::vector<int> p;
  for (int k = 0; k < 5; ++k) p.push_back(w.prop(0, k));
  const int f0 = w.prop(1, 0), f1 = w.prop(1, 1);
  const int a = w.gene(0, 0), b = w.gene(0, 1);
  // Gene a: raw values 5, 3, 7, 4 and a zero-weight edge, then the two forced properties.
  w.edge(p[0], a, 1.0f, 5.0f);
  w.edge(p[1], a, 1.0f, 3.0f);
  w.edge(p[2], a, 1.0f, 7.0f);
  w.edge(p[3], a, 1.0f, 4.0f);
  w.edge(p[4], a, 0.0f, 9.0f);
  w.edge(f1, a, 0.5f);
  w.edge(f0, a, 0.25f);
  // Gene b: p2 before p0, the other order.
  w.edge(p[2], b, 2.0f);
  w.edge(p[0], b, 2.0f);
  w.finish(-1.0f);
  read_options_text(w.o, hash_opts(0, 10, 1, 2, 1, 3));
  PNeigHash h(w.g, w.s, w.o, "H");
  h.m_forced_prop_groups.set_ind(1);
  const std::string log = stderr_of([&] { h.hash(0); });
  EXPECT_NE(log.find("hasing v " + std::to_string(a) + " vid 0 sz 4 forced 2\n"),
            std::string::npos);
  const std::map<Key, float> t = table_of(h);
  auto has = [&](std::initializer_list<int> m) {
    Key k;
    k.fill(-1);
    int i = 0;
    for (int x : m) k[i++] = x;
    return t.count(k) != 0 ? t.at(k) : -1.0f;
  };
  // a's list: f1, f0, then the kept 5 (p0) and 7 (p2); 3 and 4 came below the kept 5.
  EXPECT_FLOAT_EQ(has({f1, f0}), 0.75f);
  EXPECT_FLOAT_EQ(has({f1, p[0]}), 1.5f);
  EXPECT_FLOAT_EQ(has({p[0], p[2]}), 2.0f);  // a alone: b lists them the other way round
  EXPECT_FLOAT_EQ(has({p[2], p[0]}), 4.0f);
  EXPECT_EQ(has({p[1]}), -1.0f);
  EXPECT_EQ(has({p[3]}), -1.0f);
  EXPECT_EQ(has({p[4]}), -1.0f);
  EXPECT_FLOAT_EQ(has({p[2]}), 3.0f);
  EXPECT_EQ(t.size(), 11u);  // a: 4 + 6 subsets; b adds (p2, p0)
}

TEST(PNeigHash, GroupRestrictionsAndRandomSubsetsChooseTheCandidates) {
  EdgeWorld w(3);
  const int p0 = w.prop(0, 0), p1 = w.prop(0, 1), q0 = w.prop(1, 0);
  const int a = w.gene(0, 0), b = w.gene(1, 1);
  for (int p : {p0, p1, q0})
    for (int v : {a, b}) w.edge(p, v, 1.0f);
  w.finish(-1.0f);
  read_options_text(w.o, hash_opts(0, 10, 1, 1, 1, 5, 99));
  PNeigHash h(w.g, w.s, w.o, "H");
  auto singles = [&] {
    stderr_of([&] { h.hash(0); });
    std::map<int, float> s;
    for (const auto& [k, v] : table_of(h)) s[k[0]] = v;
    return s;
  };
  EXPECT_EQ(singles(), (std::map<int, float>{{p0, 2}, {p1, 2}, {q0, 2}}));
  h.m_restrict_prop_groups = 1;
  h.m_active_prop_groups.set_ind(1);
  h.m_restrict_var_groups = 1;
  h.m_active_var_groups.set_ind(0);
  EXPECT_EQ(singles(), (std::map<int, float>{{q0, 1}}));
  h.m_restrict_prop_groups = h.m_restrict_var_groups = 0;

  // More draws than property nodes allow them all; none excludes them all.
  h.randomize_prop_subset();
  EXPECT_EQ(h.m_prop_excluded, (std::vector<int>{0, 0, 0}));
  h.m_random_prop_subset_size = 0;
  h.randomize_prop_subset();
  EXPECT_EQ(h.m_prop_excluded, (std::vector<int>{1, 1, 1}));
  int r = 0;
  const std::string log = stderr_of([&] { r = h.hash(0); });
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(h.m_hash_table.empty());
  EXPECT_NE(log.find(" sz 0 forced 0\n"), std::string::npos);
  h.m_random_prop_subset_size = 2;
  h.randomize_prop_subset();
  EXPECT_EQ(h.m_prop_excluded[0] + h.m_prop_excluded[1] + h.m_prop_excluded[2], 1);

  ds_bitvec only_p1(3);
  only_p1.set_ind(p1);
  h.set_prop_filter(only_p1);
  ds_bitvec gene_b(3);
  gene_b.set_ind(1);
  h.set_var_filter(gene_b);
  EXPECT_EQ(singles(), (std::map<int, float>{{p1, 1}}));
}

TEST(PNeigHashDeath, SizesAndIdsBeyondTheKeyAreFatal) {
  EdgeWorld w(2);
  w.prop(0, 0);
  w.gene(0, 0);
  w.finish(-1.0f);
  read_options_text(w.o, hash_opts(0, 10, 3, 2, 1, 5));
  EXPECT_DEATH(PNeigHash(w.g, w.s, w.o, "H"), "Min hash 3 larger than max hash size 2");
  read_options_text(w.o, hash_opts(0, 10, 1, 7, 1, 5));
  EXPECT_DEATH(PNeigHash(w.g, w.s, w.o, "H"), "MaxHashSize 7 does not fit");
  // Six slots, the most a key holds, and equal smallest and largest sizes are accepted.
  read_options_text(w.o, hash_opts(0, 10, 2, 6, 1, 5));
  PNeigHash six(w.g, w.s, w.o, "H");
  read_options_text(w.o, hash_opts(0, 10, 2, 2, 1, 5));
  PNeigHash equal(w.g, w.s, w.o, "H");
  read_options_text(w.o, hash_opts(0, 10, 1, 2, 1, 5));
  PNeigHash h(w.g, w.s, w.o, "H");
  ds_bitvec wide(4);
  wide.set_ind(3);
  EXPECT_DEATH(h.set_prop_filter(wide), "Property filter bit 3 lies beyond the 1 property nodes");
  ds_bitvec next(2);
  next.set_ind(1);
  EXPECT_DEATH(h.set_prop_filter(next), "Property filter bit 1 lies beyond the 1 property nodes");
  w.g.max_prop_node = 65536;  // as many property nodes as the 16-bit slots cannot hold
  EXPECT_DEATH(h.hash(0), "Cannot hash 65536 property nodes");
  w.g.max_prop_node = 1;
  read_options_text(w.o, "[M]\nMinHashDegree = 1\n");
  EXPECT_DEATH(PNeigHash(w.g, w.s, w.o, "M"), "option does not exists: M::MaxHashDegree");
}

}  // namespace
