// Symbol sequences: the two code tables, FASTA body reading and writing, the DNA text
// constructor and the multi-record protein reader and writer.
#include "protein/symbseq.h"

#include <array>
#include <cctype>
#include <string>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

namespace {

// Letter to code for the 22 amino-acid letters, either case (soft-masked files mark regions in
// lower case); everything else 23.
constexpr char kAaLetters[] = "ABCDEFGHIKLMNPQRSTVWYZ";

constexpr std::array<char, 256> make_aa_table() {
  std::array<char, 256> t{};
  for (auto& c : t) c = ProteinSequence::kOtherCode;
  for (int i = 0; kAaLetters[i] != 0; ++i) {
    t[static_cast<unsigned char>(kAaLetters[i])] = char(i + 1);
    t[static_cast<unsigned char>(kAaLetters[i] - 'A' + 'a')] = char(i + 1);
  }
  return t;
}
constexpr std::array<char, 256> kAaCode = make_aa_table();

constexpr std::array<char, 256> make_nuc_table() {
  std::array<char, 256> t{};
  for (auto& c : t) c = DnaCodeSequence::kOtherCode;
  t['T'] = 0;
  t['C'] = 1;
  t['G'] = 2;
  t['A'] = 3;
  return t;
}
constexpr std::array<char, 256> kNucCode = make_nuc_table();

// A line without its trailing carriage return ("\r\n" reads as "\n").
void drop_cr(std::string& line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// The FASTA body reader of both alphabets. Each body line (any length) is coded character by
// character; a character without a code of its own is reported with `unknown` and gets
// `other`. Stops after consuming the next record's '>' or at the end of the input. When line is
// given it counts the line ends consumed.
template <typename Code>
void read_body(std::istream& in, std::string& seq, Code code, char other, const char* unknown,
               LineNo* line = nullptr) {
  seq.clear();
  if (in.fail()) return;
  std::string text;
  for (;;) {
    // White space before the line's first character, blank lines included.
    int first = in.get();
    while (first != std::char_traits<char>::eof() && std::isspace(first)) {
      if (first == '\n' && line != nullptr) ++*line;
      first = in.get();
    }
    if (first == std::char_traits<char>::eof() || first == '>') return;
    std::getline(in, text);  // the rest of the line, newline consumed
    if (line != nullptr && !in.eof()) ++*line;
    drop_cr(text);
    text.insert(text.begin(), static_cast<char>(first));
    for (char ch : text) {
      const char c = code(ch);
      if (c == other) std::cerr << unknown << ch << "\n";
      seq.push_back(c);
    }
    std::cerr << "read next line\n";
  }
}

template <typename Decode>
void write_body(std::ostream& out, const std::string& seq, Decode decode) {
  for (size_t i = 0; i < seq.size(); ++i) {
    if (i > 0 && i % 60 == 0) out << '\n';
    out << decode(seq[i]);
  }
  out << '\n';
}

}  // namespace

// ---- amino acids ----

char ProteinSequence::decode_aa(char code) const {
  const int c = static_cast<signed char>(code);
  if (c >= 1 && c <= 22) return kAaLetters[c - 1];
  return 'X';
}

char ProteinSequence::code_aa(char letter) { return kAaCode[static_cast<unsigned char>(letter)]; }

void ProteinSequence::read_fasta(std::istream& in) {
  read_body(in, *this, code_aa, char(kOtherCode), "Unkown AA code ");
}

void ProteinSequence::write_fasta(std::ostream& out) const {
  write_body(out, *this, [this](char c) { return decode_aa(c); });
}

// ---- nucleotides ----

DnaCodeSequence::DnaCodeSequence(const std::string& text) {
  size_t start = 0;
  while (start < text.size() && text[start] == '\0') ++start;
  reserve(text.size() - start);
  for (size_t i = start; i < text.size(); ++i) {
    const char c = code_nuc(text[i]);
    if (c == kOtherCode) std::cerr << "Unkown nuc code " << text[i] << "\n";
    push_back(c);
  }
  std::cerr << "init dna code string with " << size() << " chars" << std::endl;
}

char DnaCodeSequence::decode_nuc(char code) const {
  switch (static_cast<signed char>(code)) {
    case 0: return 'T';
    case 1: return 'C';
    case 2: return 'G';
    case 3: return 'A';
    default: return 'X';
  }
}

char DnaCodeSequence::code_nuc(char letter) { return kNucCode[static_cast<unsigned char>(letter)]; }

void DnaCodeSequence::read_fasta(std::istream& in) {
  read_body(in, *this, code_nuc, char(kOtherCode), "Unkown nuc code ");
}

void DnaCodeSequence::write_fasta(std::ostream& out) const {
  write_body(out, *this, [this](char c) { return decode_nuc(c); });
}

// ---- sets ----

const std::string& SymbolSequenceSet::get_sequence_name(int) const {
  static const std::string none;
  return none;
}

void ProteinSequenceSet::read_fasta_file(std::istream& in, const std::string& source) {
  clear();
  m_names.clear();
  LineNo line = 0;  // line ends consumed
  // Only white space may come before the first header.
  int c = in.get();
  while (c != std::char_traits<char>::eof() && c != '>') {
    if (!std::isspace(c)) FATAL(source << " line " << line + 1 << ": sequence text before the first header line");
    if (c == '\n') ++line;
    c = in.get();
  }
  if (in.bad()) FATAL(source << " line " << line + 1 << ": read error");
  if (c != '>') FATAL(source << ": no FASTA record (no header line starting with '>')");
  ProteinSequence body;
  for (int i = 0; in.good(); ++i) {
    std::string header;
    std::getline(in, header);
    if (!in.eof()) ++line;
    drop_cr(header);
    m_names.push_back(header);
    std::cerr << "read prot " << i << " descriptor " << m_names[i] << "\n";
    read_body(in, body, ProteinSequence::code_aa, char(ProteinSequence::kOtherCode), "Unkown AA code ", &line);
    push_back(SymbolSequence(body));
  }
  if (in.bad()) FATAL(source << " line " << line + 1 << ": read error");
}

void ProteinSequenceSet::write_fasta_file(std::ostream& out) const {
  ProteinSequence body;
  for (size_t i = 0; i < size(); ++i) {
    out << '>' << (i < m_names.size() ? m_names[i] : std::string()) << '\n';
    body.assign((*this)[i]);
    body.write_fasta(out);
  }
  out.flush();
  if (!out) FATAL("Cannot write the FASTA records: the output stream failed");
}
