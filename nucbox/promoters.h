// Promoter records and genome promoter tables read from multi-FASTA files.
//
// DnaSeqGenomePromoters<S> is the table of a genome's promoters indexed by gene variable id, S
// being the letter sequence DnaSequence or the packed DnaDenseSequence (the only two
// instantiations). Records are matched to genes through the gene universe's alias map (or its
// synonym map), forced to one length by filler characters in front (or behind) or by cutting their
// head, and the genes without a record are reported. The patterns, k-mer indexes, aggregators,
// association-pattern search and incremental matchers read these tables; the tables belong to the
// caller that built them.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"

class VarUniverse;

template <class S>
class DnaSeqPromoter {
 public:
  const S& get_sequence() const { return m_seq; }
  S& get_sequence() { return m_seq; }
  int get_gene_var_id() const { return m_gene_var_id; }
  int get_from_pos() const { return m_from_pos; }
  int get_to_pos() const { return m_to_pos; }
  bool is_empty() const { return m_empty; }
  int effective_length() const { return m_eff_len; }

  // Reads one record, header and body. Returns false, leaving the promoter as it was, when not
  // even the first character could be read. The name is everything after the '>' up to the first
  // space or newline (a tab does not end it); an unmatched name gets id -1 and a message.
  bool read_fasta(VarUniverse& univ, std::istream& in, bool use_synonyms);

  // Filler characters in front of (push_slack) or behind (push_post_slack) a sequence shorter than
  // len, up to len; pre_prune keeps the last len characters of a longer one. The filler is NUL in
  // a letter sequence and DnaDenseSequence::filler in a packed one.
  void push_slack(int len);
  void push_post_slack(int len);
  void pre_prune(int len);

  S m_seq;
  int m_gene_var_id = -1;
  int m_from_pos = 0;
  int m_to_pos = 0;
  bool m_empty = true;
  int m_eff_len = 0;
};

template <class S>
class DnaSeqGenomePromoters {
 public:
  // Reads a promoter FASTA file into the table, one entry per variable of the universe. Every
  // stored sequence is forced to len characters (len >= 0; a negative len is fatal). A later
  // record of the same gene replaces the earlier one. Genes left without a record are listed on
  // standard error with "no promoter seq for ". Sequence text before the first header, a file
  // without records and one whose records name no gene of the universe are fatal, naming source
  // (the file's name) and, for a record, its line. A stream that has failed before the call (a
  // file the caller could not open) reads as no records and leaves every gene reported.
  void read_fasta(int len, VarUniverse& univ, std::istream& in, bool use_synonyms,
                  bool post_slack, const std::string& source = "promoter FASTA");

  const DnaSeqPromoter<S>& get_promoter(int id) const { return m_promoters[id]; }
  DnaSeqPromoter<S>& get_promoter(int id) { return m_promoters[id]; }
  int id_space_size() const { return static_cast<int>(m_promoters.size()); }
  int get_zero_offset() const { return m_zero_offset; }

  // Uniform random permutation of the whole entries (Fisher-Yates through rand_index); the gene
  // id travels with its sequence, so afterwards an entry's index need not equal its gene id.
  void randomize();

  int m_zero_offset = 0;
  std::vector<DnaSeqPromoter<S>> m_promoters;
};

extern template class DnaSeqPromoter<DnaSequence>;
extern template class DnaSeqPromoter<DnaDenseSequence>;
extern template class DnaSeqGenomePromoters<DnaSequence>;
extern template class DnaSeqGenomePromoters<DnaDenseSequence>;
