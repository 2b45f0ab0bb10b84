// Multi-species alignment probabilities: 1-tuples, the up and down joins, the per-position
// keeping of the best joined tuples, and the alignment cache.
//
// Sections: construction and copies; init and the tree walk; one join; the cache.
#include "nucbox/phylomotif/malignprob.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/options.h"
#include "nucbox/phylomotif/bincache.h"
#include "nucbox/pssm.h"

// ---- construction and copies ----

PromoMAlignProb::PromoMAlignProb(SpeciesPhyloPromo& pp, options& opts, const std::string& scope)
    : phylo_promo(pp),
      tuples_per_pos(opts.get_int(scope, "TuplesPerPos", true)),
      slot_count(2 * static_cast<int>(pp.m_parent.size())),
      tuples(slot_count, PosTuples(0)),
      pair_aligners(static_cast<std::size_t>(pp.species_count()) * pp.species_count(), nullptr),
      pair_subopti(opts.get_float(scope, "PairSuboptiFactor", true)),
      best_tuples(opts.get_int(scope, "TuplesPerPos", true)),
      logit(opts.get_int(scope, "Logit", true)) {}

// Takes o's settings, window, gene and built tuples, but fills an aligner table of the same size
// with nulls, so o and the copy never delete the same aligner. cur_tuples, cross_pairs and the
// join bookkeeping start fresh.
PromoMAlignProb::PromoMAlignProb(const PromoMAlignProb& o)
    : phylo_promo(o.phylo_promo), gene(o.gene), motif_len(o.motif_len),
      window_from(o.window_from), window_to(o.window_to), tuples_per_pos(o.tuples_per_pos),
      slot_count(o.slot_count), tuples(o.tuples), pair_aligners(o.pair_aligners.size(), nullptr),
      pair_subopti(o.pair_subopti), best_tuples(o.best_tuples), logit(o.logit) {}

// phylo_promo is a reference and cannot be rebound, so it keeps naming this object's own set.
// Self-assignment returns at once and keeps this object's aligners.
PromoMAlignProb& PromoMAlignProb::operator=(const PromoMAlignProb& o) {
  if (this == &o) return *this;
  // This object's own aligners are deleted before the table is refilled with nulls, which would
  // otherwise drop the only pointers to them.
  delete_aligners();
  gene = o.gene;
  motif_len = o.motif_len;
  window_from = o.window_from;
  window_to = o.window_to;
  tuples_per_pos = o.tuples_per_pos;
  slot_count = o.slot_count;
  tuples = o.tuples;
  pair_aligners.assign(o.pair_aligners.size(), nullptr);
  pair_subopti = o.pair_subopti;
  best_tuples = o.best_tuples;
  logit = o.logit;
  // cur_tuples pointed into the tuples vector that was just replaced, so it is cleared; the next
  // join_subtrees sets it again.
  cur_tuples = nullptr;
  return *this;
}

PromoMAlignProb::~PromoMAlignProb() { delete_aligners(); }

// Each entry is nulled after its delete, so a later call (the destructor after init) deletes
// nothing twice.
void PromoMAlignProb::delete_aligners() {
  for (SeqPairAlignProb*& a : pair_aligners) {
    delete a;
    a = nullptr;
  }
}

// Reads the stored promoter of the current gene, so gene must be set by init or read before any
// aligner or check uses it.
const DnaSequence& PromoMAlignProb::promoter(int species) const {
  return phylo_promo.promoters[species].get_promoter(gene).get_sequence();
}

// Slots 0..N-1 hold the species below node v, and slots N..2N-1 the species outside it, where N is
// the node count. With 7 nodes, slot 11 is the outside of node 4.
const std::vector<int>& PromoMAlignProb::slot_species(int slot) const {
  const int N = slot_count / 2;
  return slot < N ? phylo_promo.m_sub_species[slot] : phylo_promo.m_out_species[slot - N];
}

// ---- init and the tree walk ----

void PromoMAlignProb::init(int g, int mlen, int from, int to) {
  gene = g;
  motif_len = mlen;
  window_from = from;
  window_to = to;
  const SpeciesPhyloPromo& pp = phylo_promo;
  const int S = pp.species_count();
  const int N = slot_count / 2;
  // The parameter table is indexed a * S + b over ordered species pairs, so it must have all S * S
  // entries before any aligner is built.
  if (pp.pair_params.size() != static_cast<std::size_t>(S) * S)
    FATAL("Pair alignment parameters not set up for " << S << " species");
  // Leaf slots come first because every join reads slots that are already built.
  init_species_1tups();

  // Up pass: a node is joined once both children's slots are complete, in FIFO order.
  std::vector<bool> complete(N, false), queued(N, false);
  std::deque<int> queue;
  // Marks v complete and queues its parent once both children are complete. queued keeps a parent
  // from entering the queue twice, and the root (parent -1) has no parent to queue.
  auto completed = [&](int v) {
    complete[v] = true;
    const int p = pp.m_parent[v];
    if (p >= 0 && !queued[p] && complete[pp.m_left[p]] && complete[pp.m_right[p]]) {
      queued[p] = true;
      queue.push_back(p);
    }
  };
  // Species ids are the leaf node ids 0..S-1, so marking them complete seeds the queue with every
  // node whose two children are both leaves.
  for (int s = 0; s < S; ++s) completed(s);
  if (logit) std::cerr << "going up " << std::endl;
  while (!queue.empty()) {
    const int v = queue.front();
    queue.pop_front();
    int c = pp.m_left[v], d = pp.m_right[v];
    // The first slot of a join must hold the smaller first species. That species becomes rep_a,
    // whose positions key the target's groups, and the merge in attempt_add puts its position
    // first in every target tuple.
    if (pp.m_sub_species[d][0] < pp.m_sub_species[c][0]) std::swap(c, d);
    join_subtrees(v, c, d);
    completed(v);
  }

  // Down pass: the root's children see each other; deeper nodes join their parent's outside
  // with their sibling.
  if (logit) std::cerr << "going down " << std::endl;
  const int root = pp.m_root_node;
  const int f = pp.m_left[root], g2 = pp.m_right[root];
  // Each root child's outside is exactly the other child's subtree, so that slot is copied rather
  // than joined. The root's own outside slot, 2N-1, is never built.
  tuples[N + f] = tuples[g2];
  tuples[N + g2] = tuples[f];
  std::deque<int> down;
  // Leaves have no children. The queue is breadth first, so a node is popped only after its
  // parent's outside slot N + p has been filled.
  auto push_children = [&](int v) {
    if (pp.m_is_inner[v]) {
      down.push_back(pp.m_right[v]);
      down.push_back(pp.m_left[v]);
    }
  };
  push_children(g2);
  push_children(f);
  while (!down.empty()) {
    const int n = down.front();
    down.pop_front();
    const int p = pp.m_parent[n];
    // s is n's sibling, and the outside of n is the outside of p joined with s's subtree. In
    // ((0,(1,2)),3), for n = 4, p = 5 and s = 0, the outside of 5 begins with species 3 and the
    // subtree of 0 with species 0, so the join is (11, 0, 12).
    const int s = pp.m_left[p] == n ? pp.m_right[p] : pp.m_left[p];
    if (pp.m_out_species[p][0] < pp.m_sub_species[s][0])
      join_subtrees(N + n, N + p, s);
    else
      join_subtrees(N + n, s, N + p);
    push_children(n);
  }
  // The gene's aligners are needed only while joining. They are freed here, and another init
  // builds them again from the parameters.
  delete_aligners();
  if (logit) print(std::cerr);
}

void PromoMAlignProb::init_species_1tups() {
  if (logit) std::cerr << "init specie 1 tups" << std::endl;
  const int S = phylo_promo.species_count();
  for (int s = 0; s < S; ++s) {
    PosTuples& t = tuples[s];
    // Stride 2 means one score cell and one position cell per tuple.
    t.stride = 2;
    const int len = static_cast<int>(promoter(s).size());
    // Positions stay inside the stored promoter: a window that runs past a short (or missing)
    // promoter is cut at its end.
    const int end = std::min(window_to, len);
    const int start = window_from;
    // An empty or inverted window leaves the species' slot without tuples.
    if (start >= end) continue;
    // All positions are equally likely. A window of 0..8 on a promoter of 5 characters gives 5
    // tuples, each with score log(1/5).
    const float score = static_cast<float>(std::log(1.0 / (end - start)));
    for (int p = start; p < end; ++p) {
      // The index tables grow on demand, and -1 marks positions with no group, such as those
      // before window_from.
      if ((int)t.pos_first.size() < p + 1) t.pos_first.resize(p + 1, -1);
      t.pos_first[p] = t.size();
      t.add_tuple({p}, score);
      if ((int)t.pos_end.size() < p + 1) t.pos_end.resize(p + 1, -1);
      t.pos_end[p] = t.size();
    }
  }
  if (logit) std::cerr << "done init specie 1 tups" << std::endl;
}

SeqPairAlignProb* PromoMAlignProb::get_align_pair(int a, int b) {
  std::cerr << "promo 1 length " << promoter(a).size() << std::endl;
  const int S = phylo_promo.species_count();
  // The cache is indexed by the ordered pair, so (a, b) and (b, a) are separate aligners. The
  // reference lets a newly built aligner be stored in place.
  SeqPairAlignProb*& e = pair_aligners[a * S + b];
  if (e == nullptr) {
    PairAlignParams& params = phylo_promo.pair_params[a * S + b];
    e = new SeqPairAlignProb(promoter(a), params, params);
    std::cerr << "will compute prob align of " << a << " " << b << std::endl;
    // Computes the posteriors of promoter a against promoter b, then keeps each row's best pairs
    // under pair_subopti. join_subtrees reads these through row_first, row_end and best_pairs.
    e->compute(promoter(b), false);
    e->compute_best(pair_subopti);
  }
  return e;
}

// ---- one join ----

void PromoMAlignProb::prepare_subtrees_pairs(int a, int b) {
  if (logit) std::cerr << "prep " << a << " " << b << std::endl;
  const std::vector<int>& La = slot_species(a);
  const std::vector<int>& Lb = slot_species(b);
  cur_sp_a_ = &La;
  cur_sp_b_ = &Lb;
  rep_a = La[0];
  rep_b = Lb[0];
  if (logit) std::cerr << "rep spids " << rep_a << " " << rep_b << std::endl;
  const int na = static_cast<int>(La.size()), nb = static_cast<int>(Lb.size());
  // The representative of one side pairs with every species of the other, and the other side's
  // representative pairs with each remaining species: na + nb - 1 cross pairs in place of all na *
  // nb. With La = {0} and Lb = {1, 2}, this gives (0,1) at indexes (0,0) and (0,2) at (0,1).
  cross_pairs.assign(na + nb - 1, PairComputeParams{});
  for (int j = 0; j < nb; ++j) {
    cross_pairs[j] = {get_align_pair(rep_a, Lb[j]), 0, j};
    if (logit) std::cerr << "join pair " << rep_a << " " << Lb[j] << std::endl;
  }
  for (int i = 1; i < na; ++i) {
    cross_pairs[nb + i - 1] = {get_align_pair(La[i], rep_b), i, 0};
    if (logit) std::cerr << "join pair " << La[i] << " " << rep_b << std::endl;
  }
  // Each side's own pairs, and the cross pairs standing in for all na * nb, share the weight of
  // the (na + nb choose 2) pairs of the joined group.
  float pa = static_cast<float>(na * (na - 1) / 2);
  float pb = static_cast<float>(nb * (nb - 1) / 2);
  // A side with one species has no pairs but still weighs as one. For na = nb = 2: pa = pb = 1, P
  // = 6, w_a = w_b = 1/6, and three cross pairs at 4/18 each add up to 4/6, so the weights total
  // 1. With na = nb = 1, all three weights are 1.
  if (pa == 0) pa = 1;
  if (pb == 0) pb = 1;
  const float P = static_cast<float>((na + nb) * (na + nb - 1) / 2);
  w_a = pa / P;
  w_b = pb / P;
  w_cross = static_cast<float>(na * nb) / ((na + nb - 1) * P);
}

void PromoMAlignProb::join_subtrees(int target, int a, int b) {
  if (logit) std::cerr << "join stree " << target << " " << a << " " << b << std::endl;
  prepare_subtrees_pairs(a, b);
  cur_tuples = &tuples[target];
  // One score cell, then one position per species of the target's list.
  cur_tuples->stride = static_cast<int>(slot_species(target).size()) + 1;
  // Candidates for row p come from the representatives' aligner: for rep_a's position p, the kept
  // rep_b positions.
  SeqPairAlignProb* pa = get_align_pair(rep_a, rep_b);
  PosTuples& t = *cur_tuples;
  // Normalization below touches only the tuples this join appends.
  const int first_tuple = t.size();
  for (int p = window_from; p < window_to; ++p) {
    // The keeper and the group start are reset per position, so each position keeps its own
    // TuplesPerPos best.
    best_tuples.reset();
    group_start_ = t.size();
    if ((int)t.pos_first.size() < p + 1) t.pos_first.resize(p + 1, -1);
    t.pos_first[p] = group_start_;
    // A row past the aligner's tables, or one marked -1, yields no candidates, leaving an empty
    // group where pos_first equals pos_end.
    if (p < (int)pa->row_first.size() && pa->row_first[p] >= 0)
      for (int e = pa->row_first[p]; e < pa->row_end[p]; ++e)
        attempt_add_pos_pair(target, a, b, p, pa->best_pairs[e].first);
    if ((int)t.pos_end.size() < p + 1) t.pos_end.resize(p + 1, -1);
    t.pos_end[p] = t.size();
  }
  // Summing the slot's log scores and subtracting the total makes the slot's probabilities sum to
  // 1. Starting at -FLT_MAX, the log of 0, means an empty join subtracts nothing.
  float total = -FLT_MAX;
  for (PosTupleIter it(t, first_tuple), end(t, -1); it != end; ++it) log_sum_log(total, it.prob());
  if (logit) std::cerr << "will normalize, total is " << total << std::endl;
  for (PosTupleIter it(t, first_tuple), end(t, -1); it != end; ++it) it.prob() -= total;
}

void PromoMAlignProb::attempt_add_pos_pair(int, int a, int b, int pos_a, int pos_b) {
  PosTuples& ta = tuples[a];
  PosTuples& tb = tuples[b];
  // Looks up a slot's tuple range for one position. A position outside the tables, or one without
  // a group, gives the empty range 0..0, so that pairing adds no candidates.
  auto group = [](const PosTuples& t, int p, int& first, int& end) {
    first = end = 0;
    if (p < 0 || p >= (int)t.pos_first.size() || p >= (int)t.pos_end.size()) return;
    if (t.pos_first[p] < 0 || t.pos_end[p] < 0) return;
    first = t.pos_first[p];
    end = t.pos_end[p];
  };
  int fa, ea, fb, eb;
  group(ta, pos_a, fa, ea);
  group(tb, pos_b, fb, eb);
  for (int i = fa; i < ea; ++i)
    for (int j = fb; j < eb; ++j) attempt_add(PosTupleIter(ta, i), PosTupleIter(tb, j));
}

void PromoMAlignProb::attempt_add(PosTupleIter ta, PosTupleIter tb) {
  // Scores are logs: each part's log probability, plus the log posterior of every cross pair at
  // the two tuples' positions (looked up by the pair's list indexes), using the weights from
  // prepare_subtrees_pairs.
  float s = w_a * ta.prob() + w_b * tb.prob();
  if (logit) std::cerr << "tot0 is " << s << std::endl;
  for (const PairComputeParams& c : cross_pairs) {
    const int p1 = ta.pos(c.idx_a);
    const int p2 = tb.pos(c.idx_b);
    const float lp = c.pair_prob->kmer_align_prob(p1, p2, 0);
    if (logit)
      std::cerr << "lp " << lp << " pos1 " << p1 << " pos2 " << p2 << " " << c.idx_a << " "
                << c.idx_b << std::endl;
    s = s + lp * w_cross;
  }
  PosTuples& t = *cur_tuples;
  // The keeper ranks a score of -inf as log 0 (it refuses anything below that).
  const float key = std::max(s, -FLT_MAX);
  int slot;
  const int in_group = t.size() - group_start_;
  if (in_group < tuples_per_pos) {
    // Room left: the candidate is kept whatever its score. When the group fills up, its tuples
    // enter the keeper in ascending score order, which the keeper always accepts.
    slot = t.size();
    // Appends a new tuple whose cells start at zero.
    t.cells.resize(t.cells.size() + t.stride, ProbPos{0.0f});
    if (in_group + 1 == tuples_per_pos) {
      // The sort below reads cell 0 of every group member, this one included, before the score is
      // written further down, so the score is written here first.
      t.cells[static_cast<std::size_t>(slot) * t.stride].prob = s;
      std::vector<std::pair<float, int>> order;
      for (int i = group_start_; i <= slot; ++i)
        order.emplace_back(std::max(t.cells[static_cast<std::size_t>(i) * t.stride].prob, -FLT_MAX), i);
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      best_tuples.reset();
      for (const auto& [score, i] : order) best_tuples.attempt_insert(i, i, score);
    }
  } else if (key > best_tuples.get_worst_best()) {
    // The worst kept tuple's slot is reused and overwritten below, so the group never grows past
    // TuplesPerPos tuples.
    slot = best_tuples.extract_worst_best().val;
    best_tuples.attempt_insert(slot, slot, key);
  } else {
    return;
  }
  // Cell 0 the score; then a's and b's positions at their species' places in the target list.
  PosTupleIter out(t, slot);
  out.prob() = s;
  const std::vector<int>& La = *cur_sp_a_;
  const std::vector<int>& Lb = *cur_sp_b_;
  int ia = 0, ib = 0, j = 0;
  // Each side has stride - 1 positions. For join (8, 11, 2) in ((0,(1,2)),3), La = {0, 3} and Lb =
  // {2}, so the target {0, 2, 3} receives a's first position, then b's, then a's second.
  const int ka = ta.stride - 1, kb = tb.stride - 1;
  // Both lists are ascending and the target's is their union: merge them.
  while (ia < ka || ib < kb) {
    const bool take_a = ib >= kb || (ia < ka && La[ia] < Lb[ib]);
    out.pos(j++) = take_a ? ta.pos(ia++) : tb.pos(ib++);
  }
}

// ---- the cache ----

void PromoMAlignProb::write(std::ostream& out) const {
  // Slot count first: read rejects any cache whose count differs from this tree's 2N.
  bin_put_int(out, slot_count);
  bin_put_int(out, gene);
  for (const PosTuples& t : tuples) t.write(out);
}

void PromoMAlignProb::read(std::istream& in, const std::string& source) {
  BinCacheIn bin(in, source);
  int32_t count = -1;
  // An empty or truncated header reads as -1, which no slot count equals, so the message reports
  // -1.
  if (!bin.try_int(count)) count = -1;
  if (count != slot_count)
    FATAL_AT("PromoMAlignProb", 390,
             "Trying to read incompatible prob multi aligned file, should have max spid "
                 << slot_count << " but file have " << count << " header (" << source << ")");
  // A missing gene id fails the read with a message naming it.
  gene = bin.need_int("gene id");
  for (int slot = 0; slot < slot_count; ++slot) {
    PosTuples& t = tuples[slot];
    t.read(in, source);
    // A score is a log probability: -inf (log 0) is what the builder gives a tuple through slack,
    // but NaN or +inf would turn every sum of the gene into NaN.
    for (int i = 0; i < t.size(); ++i) {
      const float p = t.cells[static_cast<std::size_t>(i) * t.stride].prob;
      if (std::isnan(p) || p == std::numeric_limits<float>::infinity())
        bin.fail("slot " + std::to_string(slot) + " tuple " + std::to_string(i) + ": score " +
                 std::to_string(p) + " is not a log probability");
    }
  }
}

void PromoMAlignProb::check_tuples(int min_pos, int max_pos, const std::string& source) const {
  for (int slot = 0; slot < slot_count; ++slot) {
    const std::vector<int>& L = slot_species(slot);
    const PosTuples& t = tuples[slot];
    if (t.stride != static_cast<int>(L.size()) + 1)
      FATAL("stale or corrupt cache " << source << ": slot " << slot << " has stride " << t.stride
                                      << " for " << L.size() << " species");
    const int k = t.stride - 1;
    // Each tuple takes stride cells: cell 0 is the score, and cells 1..k are positions in the
    // order of the slot's species list.
    for (std::size_t c = 0; c < t.cells.size(); c += t.stride)
      for (int j = 0; j < k; ++j) {
        const int p = t.cells[c + 1 + j].pos;
        const int len = static_cast<int>(promoter(L[j]).size());
        // The reported bound is the smaller of max_pos and the promoter length, because both limit
        // a position.
        if (p < min_pos || p >= max_pos || p >= len)
          FATAL("stale or corrupt cache " << source << ": slot " << slot << " position " << p
                                          << " of species " << L[j] << " outside [" << min_pos
                                          << ", " << std::min(max_pos, len) << ")");
      }
  }
}

// Dumps every slot, including the empty root complement; init calls it when Logit is set.
void PromoMAlignProb::print(std::ostream& out) {
  for (int s = 0; s < slot_count; ++s) {
    out << "Tuples for stid " << s << std::endl;
    tuples[s].print(out);
    out << std::endl;
  }
}
