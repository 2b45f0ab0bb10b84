// Reading the annotation class table from its key and membership tables.
//
// The key table fixes the number of classes (one more than its largest id); the membership table
// then fills the member vectors and the per-gene class lists. Genes off the chip are left out so
// that every count made on the table is a count over chip genes.
//
// Both tables are read through one buffer refilled from the stream and walked in place: lines as
// TableReader gives them (numbered from 1 in 64 bits, a byte-order mark at the file's start
// dropped, a NUL fatal, one "\r" before the line end dropped, any other "\r" fatal, lines of
// blanks and TABs skipped), fields as string views, numbers through parse_int. The membership
// table of the genome-scale case (2.1 million records, 22 MB) reads in 0.17 s this way against
// 0.56 s through a string per line and per field. A table read into an empty one is left marked
// as checked: its gene lists and member vectors are filled record by record together, so that
// sync_gene_classes need not compare them again.
#include "kudu/varclasses.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string_view>
#include <exception>
#include <thread>

#include "base/error.h"
#include "base/tablereader.h"
#include "base/numparse.h"

namespace {
// Class ids index dense tables of member vectors: an id beyond any real ontology would only
// exhaust memory.
constexpr int kMaxClassId = 10000000;

// The records of a table line by line, read through one buffer that is refilled from the stream
// and lengthened only for a line longer than itself.
class BufferLines {
 public:
  BufferLines(std::istream& in, const std::string& source)
      : in_(in), buf_(kChunk), p_(buf_.data()), end_(p_), source_(source),
        strip_mark_(mark_left_for_first_line(in)) {}

  // Moves to the next line holding anything but blanks and TABs; false at the end.
  bool next() {
    while (true) {
      const char* nl = static_cast<const char*>(std::memchr(p_, '\n', end_ - p_));
      if (!nl && !at_eof_) {
        refill();
        continue;
      }
      if (p_ == end_) return false;  // at the end, after the last line end
      begin_ = p_;
      stop_ = nl ? nl : end_;
      p_ = nl ? nl + 1 : end_;
      ++number_;
      if (strip_mark_) {  // the opener left the mark to the first line (a pipe's first bytes)
        strip_mark_ = false;
        std::string_view first(begin_, static_cast<std::size_t>(stop_ - begin_));
        drop_byte_order_mark(first);
        begin_ = first.data();
      }
      if (std::memchr(begin_, '\0', static_cast<std::size_t>(stop_ - begin_)))
        FATAL(where() << ": " << kNulByte);
      if (stop_ != begin_ && stop_[-1] == '\r') --stop_;
      if (std::memchr(begin_, '\r', static_cast<std::size_t>(stop_ - begin_)))
        FATAL(where() << ": " << kLoneCarriageReturn);
      for (const char* c = begin_; c != stop_; ++c)
        if (*c != ' ' && *c != '\t') return true;
    }
  }

  // "source line N", the position of the current record.
  std::string where() const { return source_ + " line " + std::to_string(number_); }
  LineNo number() const { return number_; }

  // The fields of the current line split at runs of blanks and TABs: the first `max` go to out;
  // returns how many there are.
  int words(std::string_view* out, int max) const {
    int n = 0;
    const char* c = begin_;
    while (true) {
      while (c != stop_ && (*c == ' ' || *c == '\t')) ++c;
      if (c == stop_) return n;
      const char* from = c;
      while (c != stop_ && *c != ' ' && *c != '\t') ++c;
      if (n < max) out[n] = std::string_view(from, static_cast<std::size_t>(c - from));
      ++n;
    }
  }

  // The same split at every TAB.
  int tab_fields(std::string_view* out, int max) const {
    int n = 0;
    const char* from = begin_;
    for (const char* c = begin_;; ++c) {
      if (c == stop_ || *c == '\t') {
        if (n < max) out[n] = std::string_view(from, static_cast<std::size_t>(c - from));
        ++n;
        if (c == stop_) return n;
        from = c + 1;
      }
    }
  }

  // The field as an int; fatal naming the position, the field's role and its text otherwise.
  int to_int(std::string_view text, const char* what) const {
    int v;
    if (!parse_int(text, v)) FATAL(where() << ": \"" << excerpt(text) << "\" is not " << what);
    return v;
  }

 private:
  static constexpr std::size_t kChunk = std::size_t(1) << 18;

  // Keeps the unread rest, moved to the front, and appends what the stream gives; the buffer
  // doubles when the rest fills it. The end of the stream is noted when it gives nothing.
  void refill() {
    const std::size_t rest = static_cast<std::size_t>(end_ - p_);
    if (rest != 0 && p_ != buf_.data()) std::memmove(buf_.data(), p_, rest);
    if (buf_.size() - rest < kChunk / 2) buf_.resize(2 * buf_.size());
    in_.read(buf_.data() + rest, static_cast<std::streamsize>(buf_.size() - rest));
    const std::size_t got = static_cast<std::size_t>(in_.gcount());
    // A read error is not the end of the table: what follows would be lost without a word.
    if (in_.bad()) FATAL("cannot read " << source_ << " after line " << number_);
    if (got == 0) at_eof_ = true;
    p_ = buf_.data();
    end_ = p_ + rest + got;
  }

  std::istream& in_;
  std::vector<char> buf_;
  const char* p_;    // the unread rest of the buffer
  const char* end_;
  bool at_eof_ = false;
  const char* begin_ = nullptr;  // the current line, without its line end
  const char* stop_ = nullptr;
  const std::string& source_;
  LineNo number_ = 0;
  bool strip_mark_;  // the first line may begin with a byte-order mark to drop
};

// Lengthens the member vectors to len empty vectors of n bits; false when there is no memory for
// them. Making them is mostly the kernel's first touch of their pages (60 MB, 15,000 page faults
// on the genome-scale case); from 16 MB on, up to four threads share it, each allocating its
// block of classes from its own allocator arena, so that their page faults are served at once
// (the genome-scale run reaches the end of its key table after 0.15 s against 0.29 s).
bool grow_members(std::vector<ds_bitvec>& members, std::size_t len, int n) {
  const std::size_t from = members.size();
  if (len <= from) return true;
  constexpr std::size_t kThreadedBytes = std::size_t(16) << 20;
  const std::size_t bytes = (len - from) * ((static_cast<std::size_t>(n) + 31) / 32) * 4;
  const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
  try {
    if (bytes < kThreadedBytes || threads < 2) {
      members.resize(len, ds_bitvec(n));
      return true;
    }
    members.resize(len);  // vectors of no bits: nothing allocated yet
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t block = (len - from + threads - 1) / threads;
  std::atomic<bool> failed{false};
  auto fill = [&](unsigned t) {
    try {
      const std::size_t end = std::min(len, from + (t + 1) * block);
      for (std::size_t i = from + t * block; i < end; ++i) members[i] = ds_bitvec(n);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  };
  // A thread that cannot start (std::system_error, or std::bad_alloc for its start-up state or
  // the pool) leaves its block and those after it to this thread; an exception leaving here
  // with threads running would end the program through std::terminate.
  std::vector<std::thread> pool;
  unsigned started = 1;
  try {
    pool.reserve(threads - 1);
    for (; started < threads; ++started) pool.emplace_back(fill, started);
  } catch (const std::exception&) {
  }
  for (unsigned t = started; t < threads; ++t) fill(t);  // blocks of threads that did not start
  fill(0);
  for (std::thread& th : pool) th.join();
  return !failed;
}

}  // namespace

double VarClasses::member_bytes(int n_classes, int n) {
  return static_cast<double>(n_classes) * (static_cast<double>(n / 32 + (n % 32 != 0)) * 4.0 +
                                           static_cast<double>(sizeof(ds_bitvec)));
}

bool VarClasses::read(const std::string& key_file, const std::string& data_file, int n,
                      const ds_bitvec* chip, const std::function<void(int)>& before_members) {
  std::ifstream key;
  std::string why;
  if (!open_table_file(key, key_file, &why)) {
    std::cerr << "Cannot open annok file " << excerpt(key_file) << (why.empty() ? "" : ": " + why)
              << std::endl;
    return false;
  }
  std::ifstream data;
  if (!open_table_file(data, data_file, &why)) {
    std::cerr << "Cannot open annod file " << excerpt(data_file) << (why.empty() ? "" : ": " + why)
              << std::endl;
    return false;
  }
  read(key, data, n, chip, key_file, data_file, before_members);
  return true;
}

void VarClasses::read(std::istream& key, std::istream& data, int n, const ds_bitvec* chip,
                      const std::string& key_name, const std::string& data_name,
                      const std::function<void(int)>& before_members) {
  if (n < 0) FATAL("Negative gene count " << n << " for the class table");
  // A table read into an empty one has its two views in step by construction: it needs no check.
  const bool fresh = m_members.empty() && m_gene_classes.empty();
  m_gene_classes.resize(n);

  // Key table, one record a line: id, key, description, an integer, TAB-separated. The first
  // record always sets the length, so a table read twice is cut to the classes of the second key
  // table. Ids are checked before they size anything. The member vectors of the classes the key
  // table adds are made once it is read, all at once.
  BufferLines keys(key, key_name);
  int cur_len = -1;     // the length so far
  LineNo len_line = 0;  // the line of the record that set it
  // The line of the record that gave each id in this table (0: none yet), for the warnings on
  // repeated ids and keys; a repeat is kept (the later record wins) but the user hears of it.
  std::vector<LineNo> id_line;
  while (keys.next()) {
    std::string_view f[4];
    const int n_fields = keys.tab_fields(f, 4);
    if (n_fields != 4)
      FATAL(keys.where() << ": a class key record is 4 TAB-separated fields (id, key, "
                         << "description, integer); found " << n_fields);
    const int id = keys.to_int(f[0], "a class id (field 1)");
    if (id < 0 || id > kMaxClassId)
      FATAL(keys.where() << ": class id " << id << " (field 1) is outside 0.." << kMaxClassId);
    keys.to_int(f[3], "an integer (field 4)");
    if (id >= cur_len) {
      if (cur_len < 0 && m_members.size() > static_cast<size_t>(id) + 1)
        m_members.resize(static_cast<size_t>(id) + 1);
      try {
        m_descriptions.resize(static_cast<size_t>(id) + 1);
        m_keys.resize(static_cast<size_t>(id) + 1);
        id_line.resize(static_cast<size_t>(id) + 1, 0);
      } catch (const std::bad_alloc&) {
        FATAL(keys.where() << ": no memory for a class table of " << id + 1 << " classes");
      }
      cur_len = id + 1;
      len_line = keys.number();
    }
    if (id_line[id] != 0) {
      std::cerr << keys.where() << ": class id " << id << " is given again (first at line "
                << id_line[id] << "); the later record replaces the class" << std::endl;
    } else {
      auto it = m_key_to_id.find(std::string(f[1]));
      if (it != m_key_to_id.end() && it->second != id &&
          static_cast<size_t>(it->second) < id_line.size() && id_line[it->second] != 0)
        std::cerr << keys.where() << ": class key " << f[1] << " of class " << it->second
                  << " (line " << id_line[it->second] << ") is given again to class " << id
                  << "; it now names class " << id << std::endl;
    }
    id_line[id] = keys.number();
    m_descriptions[id] = f[2];
    m_keys[id] = f[1];
    m_key_to_id[m_keys[id]] = id;
  }
  if (before_members) before_members(std::max(cur_len, 0));
  if (cur_len > 0 && !grow_members(m_members, static_cast<size_t>(cur_len), n))
    FATAL(key_name << " line " << len_line << ": no memory for a class table of " << cur_len
                   << " classes over " << n << " gene ids");
  std::cerr << "max class id " << m_members.size() << std::endl;

  // Membership table, one record a line: class id, gene id.
  BufferLines members(data, data_name);
  const unsigned n_cls = static_cast<unsigned>(m_members.size());
  while (members.next()) {
    std::string_view f[2];
    const int n_fields = members.words(f, 2);
    if (n_fields != 2)
      FATAL(members.where() << ": a membership record is a class id and a gene id; found "
                            << n_fields << " fields");
    const int cls = members.to_int(f[0], "a class id (field 1)");
    const int gene = members.to_int(f[1], "a gene id (field 2)");
    if (static_cast<unsigned>(cls) >= n_cls) {
      std::cerr << "Class " << cls << " size " << m_members.size() << std::endl;
      FATAL_AT("VarClasses", 64, "Table id mismatch: " << members.where() << ": class id " << cls
                                                        << " (field 1) is not below the "
                                                        << n_cls << " classes of " << key_name);
    }
    if (gene < 0 || gene >= n)
      FATAL(members.where() << ": gene id " << gene << " (field 2) of class " << cls
                            << " is outside the gene table [0.." << n << ")");
    if (chip && !chip->get_ind(gene)) continue;
    m_members[cls].set_ind(gene);
    m_gene_classes[gene].push_back(cls);
  }
  if (fresh) m_checked = shape();
  std::cerr << "out of here\n";
}

// ---- Agreement of the per-gene class lists with the member vectors.

VarClasses::Shape VarClasses::shape() const {
  Shape s;
  s.members = m_members.data();
  s.lists = m_gene_classes.data();
  s.n_classes = m_members.size();
  s.n_lists = m_gene_classes.size();
  s.member_total = 0;
  for (const ds_bitvec& m : m_members) s.member_total += m.on_bits();  // counts are cached
  s.entry_total = 0;
  for (const std::vector<int>& l : m_gene_classes) s.entry_total += static_cast<long long>(l.size());
  return s;
}

// Every entry names a class holding its gene, and every class has as many distinct listed genes
// as members: then the lists name exactly the members.
bool VarClasses::lists_match_members() const {
  const int n_cls = static_cast<int>(m_members.size());
  std::vector<int> last(n_cls, -1), listed(n_cls, 0);
  const int n_lists = static_cast<int>(m_gene_classes.size());
  for (int g = 0; g < n_lists; ++g) {
    for (int c : m_gene_classes[g]) {
      if (c < 0 || c >= n_cls || g >= m_members[c].size || !m_members[c].get_ind(g)) return false;
      if (last[c] == g) continue;
      last[c] = g;
      ++listed[c];
    }
  }
  for (int c = 0; c < n_cls; ++c)
    if (listed[c] != static_cast<int>(m_members[c].on_bits())) return false;
  return true;
}

void VarClasses::sync_gene_classes() {
  if (shape() == m_checked) return;
  if (!lists_match_members()) {
    int n = static_cast<int>(m_gene_classes.size());
    for (const ds_bitvec& m : m_members) n = std::max(n, m.size);
    m_gene_classes.assign(n, {});
    const int n_cls = static_cast<int>(m_members.size());
    for (int c = 0; c < n_cls; ++c)
      for (ds_bitvec_iter it(m_members[c]); it.valid; ++it) m_gene_classes[it].push_back(c);
  }
  m_checked = shape();
}
