// Symbol sequences: strings of small integer codes, the amino-acid and nucleotide alphabets, and
// the protein sequence set read from multi-record FASTA.
//
// Every HMM, profile and alignment algorithm of the protein library works on codes, used directly
// as indices into emission vectors and substitution tables. Letters become codes when a body is
// read and letters again only when it is written. Amino acids: A 1, B 2, C 3, ... Z 22 (the 22
// letters with a code of their own, read in either case, table in symbseq.cpp), everything else
// 23; models over them need symbol slots 0 .. 23. Nucleotides: T 0, C 1, G 2, A 3, everything
// else (lower case included) 4. The phylogenetic motif analysis codes its promoters with
// DnaCodeSequence(text).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// One code per character; codes index tables as signed char values.
class SymbolSequence : public std::string {
 public:
  SymbolSequence() = default;
  explicit SymbolSequence(const std::string& codes) : std::string(codes) {}
  SymbolSequence(const SymbolSequence&) = default;
  SymbolSequence(SymbolSequence&&) = default;
  SymbolSequence& operator=(const SymbolSequence&) = default;
  SymbolSequence& operator=(SymbolSequence&&) = default;
  virtual ~SymbolSequence() = default;

  // What to print for a code; the base prints the code itself.
  virtual char decode_char(char code) const { return code; }
};

class ProteinSequence : public SymbolSequence {
 public:
  static constexpr int kOtherCode = 23;

  char decode_char(char code) const override { return decode_aa(code); }
  // Codes 1 .. 22 to their letters, anything else to 'X'.
  char decode_aa(char code) const;
  // The code of a letter, upper or lower case; 23 for a character without one of its own.
  static char code_aa(char letter);

  // Replaces the codes with the body of one FASTA record: lines up to the next '>' (consumed) or
  // the end of input. Blank lines are skipped; a character without a code is reported
  // ("Unkown AA code ") and stored as 23.
  void read_fasta(std::istream& in);
  // The body in letters, 60 a line, ending with a newline; no header.
  void write_fasta(std::ostream& out) const;
};

class DnaCodeSequence : public SymbolSequence {
 public:
  static constexpr int kOtherCode = 4;

  DnaCodeSequence() = default;
  // Codes the text after its leading NUL characters, one code per character, and reports the
  // count ("init dna code string with N chars") on standard error.
  explicit DnaCodeSequence(const std::string& text);

  char decode_char(char code) const override { return decode_nuc(code); }
  // 0 T, 1 C, 2 G, 3 A, anything else 'X'.
  char decode_nuc(char code) const;
  // The code of a letter; 4 for a character without one of its own (lower case included).
  static char code_nuc(char letter);

  void read_fasta(std::istream& in);
  void write_fasta(std::ostream& out) const;
};

// Sequences without names of their own; the protein set adds them.
class SymbolSequenceSet : public std::vector<SymbolSequence> {
 public:
  virtual ~SymbolSequenceSet() = default;
  // The name of sequence i; the plain set has none and gives an empty name.
  virtual const std::string& get_sequence_name(int i) const;
};

// Protein records read from FASTA; sequences hold protein codes as plain SymbolSequence values,
// names the header text after '>'. Both vectors stay parallel.
class ProteinSequenceSet : public SymbolSequenceSet {
 public:
  // Replaces the set with every record of the stream; source names it in messages. Sequence text
  // before the first header and a stream without any record are fatal, naming file and line.
  void read_fasta_file(std::istream& in, const std::string& source);
  // Every record: '>', the name and a newline, then the body as ProteinSequence::write_fasta
  // writes it. A failed stream after the last record is fatal.
  void write_fasta_file(std::ostream& out) const;
  const std::string& get_sequence_name(int i) const override { return m_names[i]; }

  std::vector<std::string> m_names;
};
