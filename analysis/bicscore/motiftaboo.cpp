// Taboo search over degenerate promoter patterns: construction, the improvement rule, the climb,
// the taboo ring with its force and avoid patterns, and the global best.
#include "analysis/bicscore/motiftaboo.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

#include "base/error.h"
#include "base/tablereader.h"
#include "base/options.h"

namespace {

// A floor that any real score beats: improves(s, kNoScore, eps) holds for every s above -FLT_MAX +
// eps, and for a negative s also through the ratio rule, since s / kNoScore is close to zero.
constexpr double kNoScore = -static_cast<double>(FLT_MAX);

// The base set at pos of a packed pattern; every read writes the "0 char " trace line.
int read_set(const Dna8MerPattern& p, int pos) {
  PatternEditOps<Dna8MerPattern>::trace_word(p);
  // The mask keeps the four low bits, the set of letters with one bit each (1, 2, 4, 8), so a set
  // holding the 2 and 8 letters reads as 10.
  return PatternEditOps<Dna8MerPattern>::char_at(p, pos).code() & 15;
}

// Only log lines use this.
char letter(int set) { return DnaSeqDegChar(set).get_char_encoding(); }

// A period of 0 would leave taboo_list empty and make cur_time % taboo_period in update_taboo
// divide by zero, so it is rejected before the ring is sized.
int checked_period(options& opts, const std::string& scope) {
  const int p = opts.get_int(scope, "TabooPeriod", true);
  if (p < 1) FATAL("TabooPeriod must be at least 1, " << scope << " has " << p);
  return p;
}

}  // namespace

// Initialisers run in the header's declaration order, which puts taboo_period before taboo_list
// and pat_iter before force_pat and avoid_pat; the two pointers address the iterator's own force
// and avoid patterns, so editing them steers the neighbourhood.
BicMotifTaboo::BicMotifTaboo(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                             AssocPatternHashDense& search, options& opts,
                             const std::string& scope)
    : assoc(search),
      pat_iter(opts, opts.get_str(scope, "PatIterScope", true)),
      min_genes(opts.get_int(scope, "MinNumberOfGenes", true)),
      pat_score(graph, scheme, search, opts, opts.get_str(scope, "ScoreScope", true)),
      glob_best_genes(0),
      taboo_max_time(opts.get_int(scope, "TabooMaxTime", true)),
      taboo_period(checked_period(opts, scope)),
      taboo_list(static_cast<size_t>(taboo_period)),
      force_pat(&pat_iter.get_force_chars()),
      avoid_pat(&pat_iter.get_avoid_chars()),
      verify_score(opts.get_int(scope, "VerifyScore", true) != 0),
      verify_assoc(opts.get_int(scope, "VerifyAssoc", true) != 0),
      logit(opts.get_int(scope, "Logit", true) != 0) {
  const std::string stat_name = opts.get_str("Tables", "score_tab", true);
  std::ifstream stat;
  // Without statistics every score would be measured against zeros.
  if (!open_table_file(stat, stat_name)) FATAL("cannot open score table " << stat_name);
  // The global table is optional: a stream that failed to open is still handed on, and only an
  // open one has its byte order mark skipped.
  std::ifstream glob(opts.get_str("Tables", "glob_score_tab", true));
  if (glob) skip_byte_order_mark(glob);
  pat_score.read_score_stat(stat, glob, stat_name);
  epsilon = static_cast<double>(opts.get_float(scope, "Epsilon", true));
  if (epsilon < 0) FATAL("Epsilon must not be negative, " << scope << " has " << epsilon);
}

bool BicMotifTaboo::improves(double x, double y, double eps) {
  if (std::isnan(x) || std::isnan(y)) return false;
  // Example with eps 1: x -1 against y -2 fails the first test (-1 > -1 is false) but passes the
  // ratio test (0.5 < 0.9); x -1.8 gives a ratio of 0.9 and does not improve.
  return x > y + eps || (x < 0 && y < 0 && x / y < 0.9);
}

std::string BicMotifTaboo::cur_pattern_line() const {
  const Dna8MerPattern& p = assoc.get_pattern();
  std::ostringstream o;
  o << p.m_str << " (" << p.m_from_range << "," << p.m_to_range << ") ";
  return o.str();
}

// update_taboo relies on best_modif from the last local_search of the climb, the best neighbour of
// the local optimum, so climb, offer and taboo must run in this order.
void BicMotifTaboo::optimize() {
  init();
  while (!should_stop()) {
    hill_climb();
    update_glob_best();
    update_taboo();
    ++cur_time;
    if (logit) {
      std::cerr << "BMTaboo new time " << cur_time << std::endl;
      std::cerr << "BMTaboo current avoid " << avoid_pat->m_str << std::endl;
      std::cerr << "BMTaboo current force " << force_pat->m_str << std::endl;
    }
  }
}

void BicMotifTaboo::init() {
  cur_time = 0;
  // Default slots have type 0, which update_taboo lifts as nothing.
  std::fill(taboo_list.begin(), taboo_list.end(), TabooFeature());
  for (Dna8MerPattern* p : {avoid_pat, force_pat}) {
    p->init_str("");
    p->m_to_range = -1;
    p->m_from_range = 0;
    p->m_mismatch = 0;
  }
  // Both taboo patterns get one empty set per position of the current pattern, so read_set and
  // set_deg_char can address every position.
  for (int i = 0; i < assoc.get_pattern().length(); ++i) {
    avoid_pat->push_back(DnaSeqDegChar(0));
    force_pat->push_back(DnaSeqDegChar(0));
  }
  // The starting pattern becomes the global best without the min_genes check that look_at applies.
  glob_best_score = pat_score.score(nullptr, -1);
  glob_best_pat = assoc.get_pattern();
  pat_score.get_conds(glob_best_conds, glob_best_cond_groups);
  glob_best_genes.copy(assoc.get_genes());
  if (logit) std::cerr << "BMTaboo init score " << glob_best_score << std::endl;
}

void BicMotifTaboo::local_search() {
  using Mod = PatternModification<Dna8MerPattern>;
  using Ops = PatternEditOps<Dna8MerPattern>;
  // With kNoScore as the bar, the first neighbour that has enough genes is always recorded.
  step_score = kNoScore;
  // A local search that reaches no neighbour leaves no move to take.
  best_modif = PatternModification<Dna8MerPattern>();
  // Extensions are never taboo, but the iterator tests an extension's letters after A against
  // the taboo sets of the focus's last position: the letters it drops are offered here, each
  // right after the letter before it, so every extension comes with A, G, C and T in that order.
  bool dropped[16] = {};
  // On an empty pattern last is -1, and set_at gives the empty set, as it does for a position past
  // the end of a taboo pattern.
  const int last = Ops::length(assoc.get_pattern()) - 1;
  auto set_at = [last](const Dna8MerPattern* p) {
    return last >= 0 && last < Ops::length(*p) ? Ops::char_at(*p, last) : DnaSeqDegChar(0);
  };
  DnaDegCharIter offered;
  offered.restart(DnaSeqDegChar(0), set_at(avoid_pat), set_at(force_pat));
  offered.restart_null();
  // G, C and T start as dropped, and each one the iterator still yields after its first value is
  // cleared, which leaves only the letters it skips.
  for (int c : {2, 4, 8}) dropped[c] = true;
  for (++offered; offered.valid(); ++offered) dropped[offered.current().code()] = false;

  for (pat_iter.restart(assoc); pat_iter.is_valid(); ++pat_iter) {
    // The record keeps the fields of other move types, as the iterator writes only its own.
    if (look_at()) pat_iter.get_cur_modification(best_modif);
    Mod m;
    pat_iter.get_cur_modification(m);
    const bool front = m.get_type() == Mod::GapFront;
    if (!front && m.get_type() != Mod::GapBack) continue;
    const int pos = front ? 0 : Ops::length(assoc.get_pattern()) - 1;
    // Tries the dropped letters that directly follow the offered one: with A offered and G and C
    // dropped, c is 2 and then 4, and the loop stops at 8 because the iterator offers T itself.
    for (int c = m.get_gap_char().code() * 2; c <= 8 && dropped[c]; c *= 2) {
      // The iterator's next step sets this position again or reverts the search.
      assoc.change_char(pos, DnaSeqDegChar(c));
      if (!look_at()) continue;
      // Overwrites the recorded move with this extension and its letter.
      if (front)
        best_modif.init_gap_front(m.get_gap(), DnaSeqDegChar(c));
      else
        best_modif.init_gap_back(m.get_gap(), DnaSeqDegChar(c));
    }
  }
}

bool BicMotifTaboo::look_at() {
  if (verify_assoc) assoc.verify();
  if (verify_score) pat_score.verify();
  const int n = static_cast<int>(assoc.get_genes().on_bits());
  // Neighbours with too few matching genes are never scored and never become the move.
  if (n < min_genes) return false;
  const double s = pat_score.score(nullptr, -1);
  // Only strict improvement replaces step_score, so among equal scores the first neighbour seen
  // keeps the move.
  const bool better = improves(s, step_score, epsilon);
  if (better) step_score = s;
  if (logit)
    std::cerr << "BMTaboo ITER " << cur_pattern_line() << " genes " << n << " score " << s
              << std::endl;
  return better;
}

void BicMotifTaboo::apply_best() {
  best_modif.apply_mask(assoc, *avoid_pat, *force_pat);
  if (best_modif.get_type() == PatternModification<Dna8MerPattern>::GapFront)
    for (TabooFeature& e : taboo_list)
      if (e.type == PatternModification<Dna8MerPattern>::Char) e.pos += best_modif.get_gap() + 1;
}

void BicMotifTaboo::apply_step() {
  apply_best();
  if (logit) std::cerr << "BMTaboo Step to " << cur_pattern_line() << std::endl;
}

void BicMotifTaboo::hill_climb() {
  // Reset per climb: the first local search's best move is always taken if any neighbour
  // qualifies.
  cur_score = kNoScore;
  while (true) {
    local_search();
    // If no neighbour qualifies, step_score stays kNoScore and the climb ends with best_modif at
    // its default.
    if (!improves(step_score, cur_score, epsilon)) return;
    cur_score = step_score;
    apply_step();
    if (logit)
      std::cerr << "BMTaboo imp step -> " << cur_pattern_line() << " genes "
                << assoc.get_genes().on_bits() << " score " << cur_score << std::endl;
  }
}

void BicMotifTaboo::update_glob_best() {
  // A climb that took no step leaves cur_score at kNoScore, which never replaces the global best.
  if (!improves(cur_score, glob_best_score, epsilon)) return;
  glob_best_score = cur_score;
  glob_best_pat = assoc.get_pattern();
  pat_score.get_conds(glob_best_conds, glob_best_cond_groups);
  glob_best_genes.copy(assoc.get_genes());
  if (logit)
    std::cerr << "BMTaboo New Glob Best " << glob_best_pat.m_str << " val " << glob_best_score
              << std::endl;
}

void BicMotifTaboo::update_taboo() {
  using Mod = PatternModification<Dna8MerPattern>;
  // With period 3, iterations 0, 3 and 6 share slot 0, so each entry lasts three iterations before
  // being lifted here.
  TabooFeature& e = taboo_list[static_cast<size_t>(cur_time % taboo_period)];

  // Lift what the slot held.
  if (e.type == Mod::Char) {
    Dna8MerPattern* m = e.forced ? force_pat : avoid_pat;
    const int set = read_set(*m, e.pos);
    // Clears only the bits this entry added: a force set of 5 at the position with entry bits 4
    // becomes 1.
    m->set_deg_char(e.pos, DnaSeqDegChar(set & ~e.chars.code()));
    if (logit)
      std::cerr << (e.forced ? "BMTaboo rem from force pos " : "BMTaboo rem from avoid pos ")
                << e.pos << " char " << letter(e.chars.code()) << std::endl;
  } else if (e.type != Mod::None) {
    if (logit) std::cerr << "BMTaboo remove range taboo" << std::endl;
    pat_iter.set_range_iter_flag(true);
  }
  if (logit) std::cerr << "BMTaboo least bad modif type " << best_modif.get_type() << std::endl;

  // Record the least bad move: a widened base stays forced, a narrowed one stays avoided.
  if (best_modif.get_type() == Mod::Char) {
    const int p = best_modif.get_pos();
    const int c = best_modif.get_new_char().code() & 15;
    const int o = read_set(assoc.get_pattern(), p);
    if (logit) std::cerr << "BMTaboo old_c " << letter(o) << " c is " << letter(c) << std::endl;
    // The new set contains the old one, so the move widened the base: old 1 and new 5 force the
    // added bit 4, and reverting it is barred.
    if ((o & ~c) == 0) {
      const int a = c & ~o;
      force_pat->set_deg_char(p, DnaSeqDegChar(read_set(*force_pat, p) | a));
      e.pos = p;
      e.chars = DnaSeqDegChar(a);
      e.forced = true;
      if (logit) std::cerr << "BMTaboo add pos " << p << " force char " << letter(a) << std::endl;
    } else {
      // Otherwise the removed bits are avoided: old 5 and new 1 avoid 4.
      const int r = o & ~c;
      avoid_pat->set_deg_char(p, DnaSeqDegChar(read_set(*avoid_pat, p) | r));
      e.pos = p;
      e.chars = DnaSeqDegChar(r);
      e.forced = false;
      if (logit) std::cerr << "BMTaboo add pos " << p << " avoid char " << letter(r) << std::endl;
    }
  } else if (best_modif.get_type() == Mod::Range) {
    if (logit) std::cerr << "BMTaboo on range" << std::endl;
    pat_iter.set_range_iter_flag(false);
  }
  e.type = best_modif.get_type();
  // The move is applied after it is recorded, because read_set above must see the pattern before
  // the change.
  apply_best();
}
