// Multiple alignments: the table of slots (one sequence each) and columns (a position per slot or
// -1 for a gap), and its two builders. StarMultiAlign aligns every sequence of a set with a centre
// by global DP and merges the pairs around the centre (the random-star profile initialiser uses
// it); ProfileHMMMultiAlign lines up selected sequences by the match and insert states of their
// Viterbi paths through a profile HMM (the sub-family profiler prints each class this way).
#pragma once

#include <iosfwd>
#include <vector>

#include "protein/dynprog.h"
#include "protein/hmmdecode.h"
#include "protein/profilehmm.h"
#include "protein/symbseq.h"

class SeqMultiAlign {
 public:
  // No slot and no column; one slot entry, 0, per sequence of the set.
  explicit SeqMultiAlign(const SymbolSequenceSet& seqs);

  // Removes every column and slot; the slot of each sequence id stays as it was.
  void reset();
  // ncols columns of nslots gaps; the slot table cut or extended (new entries 0) to nslots.
  void reset_align(int nslots, int ncols);
  // Entry slot of column col becomes pos, appending gap columns up to col when needed.
  void set_seq_pos(int slot, int pos, int col);
  // Records sequence id for the slot and the slot for id, extending both tables.
  void set_seq_id(int slot, int id);
  // The single slot of sequence id with one column per position (callers reset first).
  void add_seq(int id);
  // Adds new_id as the new last slot and merges aln (positions of anchor_id, positions of new_id)
  // into the columns: a symbol of the new sequence that the anchor lacks gets a column of its own,
  // or shares an existing gap column of the anchor; the alignment always ends with a gap-only
  // column. An anchor position that disagrees with the columns is fatal.
  void add_by_pair(int anchor_id, int new_id, const SeqAlignment& aln);
  // Slot ids and names, then the columns in blocks of 50 as protein letters; "output " and every
  // cell on standard error.
  void print(std::ostream& out) const;

  int num_slots() const { return static_cast<int>(m_slot_ids.size()); }

  const SymbolSequenceSet& m_seqs;
  std::vector<int> m_slot_ids;
  std::vector<int> m_id_slots;
  std::vector<std::vector<int>> m_columns;
};

class StarMultiAlign : public DynProgAlign {
 public:
  StarMultiAlign(const SymbSubstMat& subs, int gap_score) : DynProgAlign(subs, gap_score) {}

  using DynProgAlign::align;
  // On a reset alignment: the centre first (slot 0), then every other sequence in index order,
  // aligned with the centre and merged.
  void align(const SymbolSequenceSet& set, int centre, SeqMultiAlign& out);
};

class ProfileHMMMultiAlign {
 public:
  explicit ProfileHMMMultiAlign(ProfileHMM& hmm) : m_hmm(hmm), m_viterbi(hmm) {}

  // One slot per selected sequence, in index order; insert symbols of all slots start at the same
  // column, one column per symbol, then one column per match state. Delete states leave gaps.
  void align(const SymbolSequenceSet& set, std::vector<bool>& selected, SeqMultiAlign& out);

  ProfileHMM& m_hmm;
  ViterbiDecode m_viterbi;
};
