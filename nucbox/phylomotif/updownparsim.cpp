// Up/down parsimony of motif variants: leaf set-up, the reduced tree, the Fitch passes and the
// weighted enumeration of resolutions booked per virtual branch.
#include "nucbox/phylomotif/updownparsim.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "base/error.h"
#include "nucbox/phylomotif/disttree.h"
#include "nucbox/phylomotif/vbranches.h"

// Copies the letters and zero-fills the rest, so equality and ordering over all 12 bytes see only
// the letters; more than 12 letters is fatal before any byte changes.
void ShortPat::init_str(const std::string& s) {
  if (s.size() > bytes.size()) FATAL("Overflow when init short pat, s length = " << s.size());
  bytes.fill(0);
  std::memcpy(bytes.data(), s.data(), s.size());
}

// The comparison runs over the zero-padded bytes: "AG" has a 0 where "AGG" has 'G', so a proper
// prefix always sorts first.
bool operator<(const ShortPat& a, const ShortPat& b) {
  return std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()) < 0;
}

std::ostream& operator<<(std::ostream& os, const ShortPat& p) {
  for (unsigned char c : p.bytes) {
    // A full 12-letter motif has no zero byte, so the loop then ends at the array's end.
    if (c == 0) break;
    os << static_cast<char>(c);
  }
  return os;
}

static void reset_window(DnaSeqPattern& p) {
  p.m_to_range = -1;
  p.m_from_range = 0;
  p.m_mismatch = 0;
}

UpDownParsimAncest::UpDownParsimAncest(DistTree& tree, TreeVBranches& vbranches, float min_weight,
                                       int max_subst, bool keep_substs, bool no_gaps, bool verbose,
                                       int first_mot_id)
    : tree(tree),
      vbranches(vbranches),
      next_mot_id(first_mot_id),
      min_weight(min_weight),
      max_subst(max_subst),
      keep_substs(keep_substs),
      no_gaps(no_gaps),
      vbranch_num(static_cast<int>(vbranches.vbranch_lens.size())),
      verbose(verbose) {
  if (first_mot_id < 0) FATAL("Up/down parsimony: negative first motif id " << first_mot_id);
  tree.check_binary("Up/down parsimony", true);
  const size_t n = static_cast<size_t>(tree.node_count());
  // Every per-node table is sized once by the node count, and each predict reuses it.
  pats.resize(n);
  reduced_second.assign(n, -1);
  reduced_first.assign(n, -1);
  reduced_vbranch.assign(n, -1);
  is_void.assign(n, false);
  informative_.assign(n, 0);
}

// The order is required: go_down refines the sets go_up built, and collect_subst reads the final
// sets. With fewer than two informative leaves nothing after init runs, and every result table
// keeps its contents.
void UpDownParsimAncest::predict(const std::vector<std::string>& strings, bool reset) {
  if (!init(strings, reset)) return;
  go_up(reduced_root);
  go_down(reduced_root);
  collect_subst(reduced_root);
}

bool UpDownParsimAncest::init(const std::vector<std::string>& strings, bool reset) {
  const int n = tree.node_count();
  // Strings past the node count are ignored, and the strings of internal nodes are never read.
  if (static_cast<int>(strings.size()) < n)
    FATAL("Up/down parsimony: " << strings.size() << " strings for " << n << " tree nodes");
  std::fill(is_void.begin(), is_void.end(), false);
  int informative = 0;
  int len = -1;
  for (int i = 0; i < n; ++i) {
    DnaSeqPattern& p = pats[i];
    if (tree.internal[i]) {
      // Internal nodes start empty; go_up fills the ones that are kept.
      p.init_str("");
      reset_window(p);
      continue;
    }
    const std::string& s = strings[i];
    p.init_str(s);
    reset_window(p);
    if (verbose) std::cerr << "will set " << i << " to " << s << " done " << p.m_str << std::endl;
    // An empty string, or one holding any gap, marks the leaf void: it counts for nothing below
    // and takes no part in the length check.
    if (s.empty() || s.find('-') != std::string::npos) {
      is_void[i] = true;
      if (verbose) std::cerr << "is void " << std::endl;
      continue;
    }
    ++informative;
    if (len == -1) len = p.length();
    else if (p.length() != len)
      FATAL("Up/down parsimony: leaf " << i << " has a motif of " << p.length()
                                       << " letters, other leaves " << len);
  }
  // This return skips both the clearing of substs and the reset, so a site with one informative
  // leaf leaves all results of the previous site in place.
  if (informative < 2) return false;
  calc_cur_subtree();
  substs.clear();
  // Reset zeroes mot_time and empties each transition map, but leaves mot_ids, mots and
  // mot_branch_w as they are; no size shrinks.
  if (reset) {
    std::fill(mot_time.begin(), mot_time.end(), 0.0f);
    for (auto& m : mot_trans) m.clear();
  }
  return true;
}

// A node is kept when both of its subtrees hold an informative leaf; every kept node is joined to
// the nearest node below each side that is a leaf or kept. Wholly void subtrees are known first,
// so the descent never steps into one.
void UpDownParsimAncest::calc_cur_subtree() {
  const int n = tree.node_count();
  for (int i = 0; i < n; ++i) {  // children have smaller ids than their parent
    if (!tree.internal[i]) {
      informative_[i] = is_void[i] ? 0 : 1;
    } else {
      informative_[i] = informative_[tree.left[i]] + informative_[tree.right[i]];
      // A subtree with no informative leaf is void as a whole.
      if (informative_[i] == 0) is_void[i] = true;
    }
  }
  // A node is kept when it is internal and has informative leaves on both sides, that is, when it
  // is a branching point of the subtree the informative leaves span.
  auto kept = [&](int i) {
    return tree.internal[i] && informative_[tree.left[i]] > 0 && informative_[tree.right[i]] > 0;
  };
  auto link = [&](int j, int i) {
    // The key is (lower, upper) = (reduced child, kept parent); it may span several tree edges,
    // and a missing pair is fatal.
    auto it = vbranches.vbranch_ids.find({j, i});
    if (it == vbranches.vbranch_ids.end())
      FATAL("Up/down parsimony: no virtual branch for the reduced branch from " << j << " to "
                                                                                 << i);
    reduced_vbranch[j] = it->second;
  };
  // Ascending ids visit kept nodes bottom-up, so the last one assigned has the largest id, is the
  // common ancestor of every informative leaf, and is the reduced root. Example: leaves 0 and 1
  // are void under node 4, node 5 is over leaf 2 and node 4, and root 6 is over leaf 3 and node 5.
  // Only node 6 is kept; the walk from node 5 steps to leaf 2.
  for (int i = 0; i < n; ++i) {
    if (!kept(i)) continue;
    reduced_root = i;
    int j = tree.right[i];
    // A non-kept internal node on this walk has exactly one informative side, so following that
    // side never enters a void subtree and stops at a leaf or at a kept node.
    while (tree.internal[j] && !kept(j))
      j = informative_[tree.right[j]] > 0 ? tree.right[j] : tree.left[j];
    reduced_second[i] = j;
    link(j, i);
    j = tree.left[i];
    while (tree.internal[j] && !kept(j))
      j = informative_[tree.left[j]] > 0 ? tree.left[j] : tree.right[j];
    reduced_first[i] = j;
    link(j, i);
  }
}

void UpDownParsimAncest::go_up(int n) {
  if (!tree.internal[n]) return;
  // Post-order: both reduced children hold their final up-pass sets before the parent combines
  // them.
  const int a = reduced_first[n];
  const int b = reduced_second[n];
  go_up(a);
  go_up(b);
  DnaSeqPattern& res = pats[n];
  if (is_void[a] && is_void[b]) {
    is_void[n] = true;
    res.init_str("");
    reset_window(res);
    return;
  }
  if (is_void[a] || is_void[b]) {
    res = pats[is_void[a] ? b : a];
    return;
  }
  const DnaSeqPattern& pa = pats[a];
  const DnaSeqPattern& pb = pats[b];
  if (verbose) std::cerr << "up " << pa.m_str << " " << pb.m_str << std::endl;
  res.m_pat.clear();
  res.m_str.clear();
  // All informative leaves share one length, checked in init, so pb has as many positions as pa.
  for (size_t k = 0; k < pa.m_pat.size(); ++k) {
    const unsigned char x = pa.m_pat[k].m_code, y = pb.m_pat[k].m_code;
    // At each position the parent takes the intersection of the two state sets when it is
    // non-empty, and their union otherwise. Example: A and G share no bit, so the result is A|G,
    // written R; G and K share G, so the result is G.
    const DnaSeqDegChar r((x & y) != 0 ? (x & y) : (x | y));
    res.m_pat.push_back(r);
    res.m_str.push_back(r.get_char_encoding());
    if (verbose)
      std::cerr << pa.m_pat[k].get_char_encoding() << " " << pb.m_pat[k].get_char_encoding()
                << " = " << r.get_char_encoding() << " s = " << res.m_str << std::endl;
  }
}

void UpDownParsimAncest::go_down(int n) {
  for (int c : {reduced_first[n], reduced_second[n]}) {
    // Leaves are never refined; only internal reduced nodes take on the parent's set.
    if (!tree.internal[c] || is_void[c]) continue;
    DnaSeqPattern& pc = pats[c];
    const DnaSeqPattern& pn = pats[n];
    for (size_t k = 0; k < pn.m_pat.size(); ++k) {
      // A child narrows to the overlap with its parent's final set, and keeps its own set where
      // there is no overlap. Each parent is updated before the descent, so every child sees its
      // parent's final set.
      const unsigned char m = pc.m_pat[k].m_code & pn.m_pat[k].m_code;
      if (m != 0) {
        pc.m_pat[k] = DnaSeqDegChar(m);
        pc.m_str[k] = pc.m_pat[k].get_char_encoding();
      }
    }
    go_down(c);
  }
}

void UpDownParsimAncest::collect_subst(int n) {
  if (!tree.internal[n]) return;
  for (int c : {reduced_first[n], reduced_second[n]}) {
    if (is_void[c]) continue;
    // Copying the degenerate strings sets each motif's length and zero tail; dive_tran then
    // overwrites the letters in place with one resolution at a time. More than 12 letters is fatal
    // here.
    cur_from.init_str(pats[n].m_str);
    cur_to.init_str(pats[c].m_str);
    if (verbose)
      std::cerr << "tran " << n << "-" << c << " " << pats[n].m_str << " " << pats[c].m_str
                << std::endl;
    // The booking goes to the virtual branch stored for the child, the one running from the child
    // up to n.
    cur_vbranch = reduced_vbranch[c];
    cur_len = vbranches.vbranch_lens[cur_vbranch];
    const std::vector<DnaSeqDegChar>& fp = pats[n].m_pat;
    const std::vector<DnaSeqDegChar>& tp = pats[c].m_pat;
    // Each branch starts at weight 1. Summed over all resolution pairs, the booked weight of a
    // branch is 1 when nothing is pruned or dropped.
    dive_tran(fp.data(), tp.data(), fp.data() + fp.size(), tp.data() + tp.size(),
              cur_from.bytes.data(), cur_to.bytes.data(), 0, 1.0f);
    collect_subst(c);
  }
}

// Bases in resolution order A, C, G, T with their bits.
static const unsigned char kBaseBits[4] = {DnaSeqDegChar::A, DnaSeqDegChar::C, DnaSeqDegChar::G,
                                           DnaSeqDegChar::T};
static const char kBaseLetters[4] = {'A', 'C', 'G', 'T'};

void UpDownParsimAncest::dive_tran(const DnaSeqDegChar* from, const DnaSeqDegChar* to,
                                   const DnaSeqDegChar* from_end, const DnaSeqDegChar* to_end,
                                   unsigned char* from_buf, unsigned char* to_buf, int nsub,
                                   float w) {
  // A pruned resolution is dropped together with its weight; a min_weight of 0 keeps every one.
  if (w < min_weight) return;
  // Phase one resolves every parent position before any child position, so cur_from is complete by
  // the time child letters are compared with it.
  if (from != from_end) {
    // Each resolved character divides the weight by its multiplicity, and a gap in the set counts
    // toward it: a G|gap child books G at 0.5 even when no_gaps drops the gap.
    const float w1 = w / from->get_multip();
    for (int b = 0; b < 4; ++b) {
      if ((from->m_code & kBaseBits[b]) == 0) continue;
      *from_buf = static_cast<unsigned char>(kBaseLetters[b]);
      dive_tran(from + 1, to, from_end, to_end, from_buf + 1, to_buf, nsub, w1);
    }
    if (!no_gaps && (from->m_code & DnaSeqDegChar::Gap) != 0) {
      *from_buf = '-';
      dive_tran(from + 1, to, from_end, to_end, from_buf + 1, to_buf, nsub, w1);
    }
    return;
  }
  // Phase two resolves child positions only while fewer than max_subst of them differ from the
  // parent.
  if (nsub < max_subst && to != to_end) {
    const float w1 = w / to->get_multip();
    // The offset of to_buf in cur_to is the current position, so this is the parent's resolved
    // letter at that position.
    const unsigned char p = cur_from.bytes[to_buf - cur_to.bytes.data()];
    for (int b = 0; b < 4; ++b) {
      if ((to->m_code & kBaseBits[b]) == 0) continue;
      *to_buf = static_cast<unsigned char>(kBaseLetters[b]);
      dive_tran(from_end, to + 1, from_end, to_end, from_buf, to_buf + 1,
                kBaseLetters[b] != p ? nsub + 1 : nsub, w1);
    }
    if (!no_gaps && (to->m_code & DnaSeqDegChar::Gap) != 0) {
      *to_buf = '-';
      dive_tran(from_end, to + 1, from_end, to_end, from_buf, to_buf + 1,
                p != '-' ? nsub + 1 : nsub, w1);
    }
    return;
  }
  // This point is reached when the child is fully resolved or the limit stopped it. A child that
  // reaches max_subst on its last letter is still cut, with all its letters kept. Example with
  // max_subst 1: parent G and child A differ at the only letter, so the pair is booked to id 0.
  const bool cut = nsub >= max_subst;
  // The parent is registered before the child, so a motif first met as a child gets the later id.
  const int from_id = get_id_by_mot(cur_from);
  ShortPat to_mot = cur_to;
  int to_id = 0;
  if (!cut) {
    to_id = get_id_by_mot(cur_to);
  } else {
    // Only the resolved prefix of a cut child is meaningful.
    std::fill(to_mot.bytes.begin() + (to_buf - cur_to.bytes.data()), to_mot.bytes.end(), 0);
  }
  if (verbose)
    std::cerr << "sub " << cur_from << " " << from_id << " to " << to_mot << " " << to_id << " p "
              << w << std::endl;
  // Each transition vector is allocated on its first booking, with one slot per virtual branch.
  std::vector<float>& tr = mot_trans[from_id][to_id];
  if (tr.empty()) tr.assign(static_cast<size_t>(vbranch_num), 0.0f);
  tr[cur_vbranch] += w;
  if (keep_substs) substs.push_back({cur_from, to_mot, w, cur_len});
  mot_branch_w[from_id][cur_vbranch] += w;
  // Time adds weight times branch length over every booking in which the motif is the parent.
  mot_time[from_id] += w * cur_len;
}

int UpDownParsimAncest::get_id_by_mot(ShortPat& p) {
  auto it = mot_ids.find(p);
  if (it != mot_ids.end()) return it->second;
  const int id = next_mot_id;
  mot_ids.emplace(p, id);
  // Ids are handed out upward from first_mot_id, so the vectors only grow, and slots below
  // first_mot_id keep default values.
  const size_t size = static_cast<size_t>(id) + 1;
  // New rows of mot_branch_w arrive zeroed, with one entry per virtual branch.
  mot_branch_w.resize(size, std::vector<float>(static_cast<size_t>(vbranch_num), 0.0f));
  mot_time.resize(size, 0.0f);
  mot_trans.resize(size);
  mots.resize(size);
  mots[id] = p;
  ++next_mot_id;
  return id;
}
