// Promoter FASTA reading, length forcing and shuffling for letter and packed promoter tables.
#include "nucbox/promoters.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

namespace {

// Hands a stream's characters on in chunks and knows the line of the next unread one, so that the
// character loops of the FASTA readers can name the line of a bad record.
class LineCountingBuf : public std::streambuf {
 public:
  explicit LineCountingBuf(std::streambuf* src) : src_(src) {}
  // The 1-based line of the next character to be read. Each character is counted once, however
  // often this is asked.
  LineNo line() {
    done_ += std::count(scanned_, static_cast<const char*>(gptr()), '\n');
    scanned_ = gptr();
    return done_ + 1;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    done_ += std::count(scanned_, static_cast<const char*>(egptr()), '\n');
    const std::streamsize got = src_->sgetn(buf_, sizeof buf_);
    setg(buf_, buf_, buf_ + (got > 0 ? got : 0));
    scanned_ = buf_;
    return got > 0 ? traits_type::to_int_type(buf_[0]) : traits_type::eof();
  }

 private:
  std::streambuf* src_;
  char buf_[1 << 16];
  const char* scanned_ = nullptr;  // line ends before it are counted in done_
  LineNo done_ = 0;
};

// Length forcing for the two sequence types.
int seq_length(const DnaSequence& s) { return static_cast<int>(s.size()); }
int seq_length(const DnaDenseSequence& s) { return s.m_length; }

void add_filler(DnaSequence& s, int n, bool front) {
  if (front) s.insert(0, static_cast<size_t>(n), '\0');
  else s.append(static_cast<size_t>(n), '\0');
}
void add_filler(DnaDenseSequence& s, int n, bool front) {
  std::vector<unsigned char> codes = s.unpack();
  codes.insert(front ? codes.begin() : codes.end(), static_cast<size_t>(n),
               static_cast<unsigned char>(DnaDenseSequence::filler));
  s.pack(codes);
}

void keep_last(DnaSequence& s, int len) { s.erase(0, s.size() - static_cast<size_t>(len)); }
void keep_last(DnaDenseSequence& s, int len) {
  std::vector<unsigned char> codes = s.unpack();
  codes.erase(codes.begin(), codes.end() - len);
  s.pack(codes);
}

}  // namespace

template <class S>
bool DnaSeqPromoter<S>::read_fasta(VarUniverse& univ, std::istream& in, bool use_synonyms) {
  int c = in.get();
  if (c == std::char_traits<char>::eof()) return false;
  std::string name;
  if (c != '>') {
    name.push_back(static_cast<char>(c));
  } else if (in.peek() == ' ') {
    name.push_back(static_cast<char>(in.get()));  // a blank right after '>' starts the name
  }
  bool at_blank = false;
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    if (c == '\n') break;
    if (c == ' ') {
      at_blank = true;
      break;
    }
    name.push_back(static_cast<char>(c));
  }
  if (at_blank) in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  if (!name.empty() && name.back() == '\r') name.pop_back();  // CRLF files

  m_gene_var_id = use_synonyms ? univ.id_of_synonym(name) : univ.id_of_alias(name);
  if (m_gene_var_id < 0) {
    m_gene_var_id = -1;
    std::cerr << "unkown gene, the name is " << name << '\n';
  }
  m_seq.read_fasta(in);
  m_eff_len = seq_length(m_seq);
  m_empty = false;
  return true;
}

template <class S>
void DnaSeqPromoter<S>::push_slack(int len) {
  m_eff_len = seq_length(m_seq);
  if (len > m_eff_len) add_filler(m_seq, len - m_eff_len, true);
}

template <class S>
void DnaSeqPromoter<S>::push_post_slack(int len) {
  m_eff_len = seq_length(m_seq);
  if (len > m_eff_len) add_filler(m_seq, len - m_eff_len, false);
}

template <class S>
void DnaSeqPromoter<S>::pre_prune(int len) {
  m_eff_len = len;
  if (seq_length(m_seq) > len) keep_last(m_seq, len);
}

template <class S>
void DnaSeqGenomePromoters<S>::read_fasta(int len, VarUniverse& univ, std::istream& in,
                                          bool use_synonyms, bool post_slack,
                                          const std::string& source) {
  if (len < 0) FATAL("promoter length must be at least 0, got " << len);
  m_zero_offset = -len;
  m_promoters.resize(static_cast<size_t>(univ.num_vars()));
  // A stream that failed before the read (a file its caller could not open and reported) gives no
  // records; every gene is reported below.
  const bool readable = static_cast<bool>(in);
  LineCountingBuf counted(in.rdbuf());
  std::istream text(&counted);
  if (!readable) text.setstate(std::ios::failbit);
  // The first line that holds anything must be a header: sequence text before it belongs to no
  // gene, and reading it as a name would lose it silently.
  for (int c = text.peek(); c != std::char_traits<char>::eof(); c = text.peek()) {
    if (c == '>') break;
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
      FATAL(source << " line " << counted.line() << ": sequence text before the first header");
    text.get();
  }
  int records = 0, matched = 0;
  DnaSeqPromoter<S> rec;  // scratch record reused from record to record
  while (text) {
    const LineNo header_line = counted.line();  // the body before consumed this header's '>'
    if (!rec.read_fasta(univ, text, use_synonyms)) break;
    ++records;
    const int id = rec.m_gene_var_id;
    if (id == -1) {
      std::cerr << "unkown gene\n" << std::endl;
      continue;
    }
    if (id >= id_space_size())
      FATAL(source << " line " << header_line << ": promoter record of gene id " << id
                   << " beyond the universe of " << id_space_size());
    ++matched;
    const int n = seq_length(rec.m_seq);
    if (n < len) {
      if (post_slack) rec.push_post_slack(len);
      else rec.push_slack(len);
    } else if (n > len) {
      rec.pre_prune(len);
    }
    m_promoters[id] = rec;
  }
  if (readable && records == 0) FATAL(source << ": no promoter record");
  if (readable && matched == 0)
    FATAL(source << ": none of its " << records << " promoter records names a gene");
  for (int id = 0; id < id_space_size(); ++id)
    if (m_promoters[id].m_empty)
      std::cerr << "no promoter seq for " << id << " " << univ.get_name(id) << '\n';
}

template <class S>
void DnaSeqGenomePromoters<S>::randomize() {
  for (int i = id_space_size() - 1; i > 0; --i) {
    const int j = rand_index(i + 1);
    if (j != i) std::swap(m_promoters[i], m_promoters[j]);
  }
}

template class DnaSeqPromoter<DnaSequence>;
template class DnaSeqPromoter<DnaDenseSequence>;
template class DnaSeqGenomePromoters<DnaSequence>;
template class DnaSeqGenomePromoters<DnaDenseSequence>;
