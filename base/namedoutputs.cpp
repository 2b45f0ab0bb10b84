// The outputs a run's options texts name (base/outfile.h): the files a run writes before it knows
// its inputs, the names each of them goes by, and the search for those names in the texts.
//
// Sections: the guarded files and their names; the search of one text; reading options files.
#include "base/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "base/outfile_internal.h"
#include "base/tablereader.h"

using namespace outfile_internal;

namespace {

std::size_t g_lookups = 0;

// A byte that would make a name part of a longer one: ASCII letters and digits, '.', '_', '-'.
constexpr bool lengthens(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

constexpr unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

// The eight bytes at p, the first in the lowest bits, whatever the machine's byte order.
std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

bool same(const struct stat& st, dev_t dev, ino_t ino) {
  return S_ISREG(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

// ---- The guarded files and their names.

struct NamedOutputs::File {
  dev_t dev;
  ino_t ino;
  std::string own;           // a path that leads there: its kernel path or a hard link
  std::string path;          // the path added to the inputs: the first name found
  bool found = false;
  bool found_early = false;  // named by a file read_text refused
};

struct NamedOutputs::Name {
  std::string folded;  // ASCII letters in lower case
  int file;            // the file it leads to; kLink before a link is looked up, kNone after
  std::string path;    // a path that leads there by this name
  bool after_slash = false;  // counts only after a '/' (a descriptor's number in its folder)
};

namespace {
constexpr int kLink = -1;  // a link of a listed folder, looked up once the text names it
constexpr int kNone = -2;  // a link that leads to no guarded file
// The links a search looks up at most. Past them, a link the text names counts as naming every
// guarded file not found yet: a text naming thousands of links costs no more, and refusing an
// output of a run that fails anyway is the safe side.
constexpr std::size_t kLinkLookups = 1000;
// The steps of the name search a text may take per byte, and beyond that: past them (a text that
// repeats a long part of a name made of bytes that end names, such as "((((") the text counts as
// naming every guarded file not found yet, so the search stays linear whatever the text holds.
constexpr std::size_t kStepsPerByte = 64;
constexpr std::size_t kFreeSteps = std::size_t{1} << 20;
// What a byte is to the search (NamedOutputs::class_).
constexpr unsigned char kLengthens = 1;  // it would make a name part of a longer one
constexpr unsigned char kLineEnd = 2;    // '\n' or '\r'
constexpr unsigned char kFirst = 4;      // a name sought starts with it (either case)
}  // namespace

NamedOutputs::NamedOutputs() = default;

NamedOutputs::~NamedOutputs() = default;

std::size_t NamedOutputs::lookups() { return g_lookups; }

bool NamedOutputs::all_found() const {
  return std::all_of(files_.begin(), files_.end(), [](const File& f) { return f.found; });
}

bool NamedOutputs::prepare() {
  if (prepared_) return !files_.empty();
  prepared_ = true;
  const auto file_of = [&](const struct stat& st) {
    for (std::size_t f = 0; f < files_.size(); ++f)
      if (same(st, files_[f].dev, files_[f].ino)) return static_cast<int>(f);
    return -1;
  };
  // The file each standard stream goes to, with the last part of the path the kernel gives it
  // (where that path still leads there); its folder is listed for the file's other names.
  std::vector<std::string> folders = {"."};
  for (int fd = 1; fd <= 2; ++fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int f = file_of(st);
    if (f < 0) {
      files_.push_back({st.st_dev, st.st_ino, "", ""});
      f = static_cast<int>(files_.size()) - 1;
    }
    char link[PATH_MAX];
    ++g_lookups;
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    if (n <= 0 || n >= PATH_MAX || link[0] != '/') continue;
    const std::string full(link, n);
    struct stat named;
    ++g_lookups;
    if (::stat(full.c_str(), &named) != 0 || file_of(named) != f) continue;
    const std::size_t slash = full.rfind('/');
    names_.push_back({folded(full.substr(slash + 1)), f, full});
    if (files_[f].own.empty()) files_[f].own = full;
    folders.push_back(slash == 0 ? "/" : full.substr(0, slash));
  }
  if (files_.empty()) return false;
  // Descriptors open for reading on a guarded file when the run began.
  for (const int fd : g_in_run ? g_open_at_start : open_descriptors()) {
    struct stat st;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || (flags & O_ACCMODE) == O_WRONLY || ::fstat(fd, &st) != 0) continue;
    const int f = file_of(st);
    if (f < 0) continue;
    // Its number in any spelling of a descriptor folder (/dev/fd/N, /proc/self/./fd/N, a link
    // to /dev/fd), and the names /dev gives 0-2.
    const std::string path = "/dev/fd/" + std::to_string(fd);
    names_.push_back({std::to_string(fd), f, path, true});
    static const char* const kStandard[] = {"stdin", "stdout", "stderr"};
    if (fd <= 2) names_.push_back({kStandard[fd], f, path, true});
  }
  // The other names in those folders, each folder listed once: hard links by the inode numbers
  // of the listing, links to be looked up once a text names them.
  std::vector<std::pair<dev_t, ino_t>> listed;
  for (const std::string& folder : folders) {
    ++g_lookups;
    DIR* d = ::opendir(folder.c_str());
    if (!d) continue;
    struct stat ds;
    if (::fstat(::dirfd(d), &ds) != 0 ||
        std::find(listed.begin(), listed.end(), std::pair{ds.st_dev, ds.st_ino}) != listed.end()) {
      ::closedir(d);
      continue;
    }
    listed.emplace_back(ds.st_dev, ds.st_ino);
    const std::string prefix = folder == "." ? "" : folder == "/" ? "/" : folder + "/";
    while (const dirent* e = ::readdir(d)) {
      const std::string_view entry = e->d_name;
      if (entry == "." || entry == "..") continue;
      // The inode number alone (an overlay's listing may show another device): confirmed.
      for (std::size_t f = 0; f < files_.size(); ++f) {
        struct stat st;
        if (e->d_ino != files_[f].ino) continue;
        ++g_lookups;
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            same(st, files_[f].dev, files_[f].ino)) {
          names_.push_back({folded(entry), static_cast<int>(f), prefix + e->d_name});
          if (files_[f].own.empty()) files_[f].own = prefix + e->d_name;
        }
      }
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
        names_.push_back({folded(entry), kLink, prefix + e->d_name});
    }
    ::closedir(d);
  }
  std::stable_sort(names_.begin(), names_.end(), [](const Name& a, const Name& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.file != b.file ? a.file > b.file : a.after_slash < b.after_slash;
  });
  // One name for one file is sought once.
  names_.erase(std::unique(names_.begin(), names_.end(),
                           [](const Name& a, const Name& b) {
                             return a.folded == b.folded && a.file == b.file && a.file >= 0 &&
                                    a.after_slash == b.after_slash;
                           }),
               names_.end());
  // quiet_: by UTF-16 unit, the characters a decoded text is passed over at: a NUL, and those
  // past ASCII none of whose UTF-8 bytes a name holds. Surrogates are where every character past
  // U+FFFF is (a lone one decodes to a NUL): where the names are ASCII.
  bool in_name[256] = {};
  for (const Name& n : names_)
    for (const char c : n.folded) in_name[static_cast<unsigned char>(c)] = true;
  ascii_names_ = std::none_of(in_name + 0x80, in_name + 256, [](bool b) { return b; });
  quiet_.assign(std::size_t{1} << 10, 0);
  for (unsigned u = 0; u < 0x10000; ++u) {
    bool quiet;
    if (u < 0x80)
      quiet = u == 0;
    else if (u >= 0xD800 && u < 0xE000)
      quiet = ascii_names_;
    else if (u < 0x800)
      quiet = !in_name[0xC0 | u >> 6] && !in_name[0x80 | (u & 0x3F)];
    else
      quiet = !in_name[0xE0 | u >> 12] && !in_name[0x80 | (u >> 6 & 0x3F)] &&
              !in_name[0x80 | (u & 0x3F)];
    if (quiet) quiet_[u >> 6] |= std::uint64_t{1} << (u & 63);
  }
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    class_[b] = (lengthens(b) ? kLengthens : 0) | (b == '\n' || b == '\r' ? kLineEnd : 0);
  }
  // stops_[b | next << 8]: whether a byte b followed by next ends a line or may start a name
  // sought (its first two bytes, ASCII letters in either case).
  stops_.assign(std::size_t{1} << 16, 0);
  const auto both_cases = [](unsigned char c) {
    return std::pair<unsigned char, unsigned char>(
        c, static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  };
  const auto stop_at = [&](unsigned char b) {
    for (int next = 0; next < 256; ++next) stops_[b | next << 8] = 1;
  };
  stop_at('\n');
  stop_at('\r');
  for (const Name& n : names_) {
    longest_ = std::max(longest_, n.folded.size());
    const auto [first, upper] = both_cases(static_cast<unsigned char>(n.folded[0]));
    for (const unsigned char b : {first, upper}) {
      class_[b] |= kFirst;
      if (n.folded.size() == 1) stop_at(b);
    }
    if (n.folded.size() == 1) continue;
    const auto [second, second_upper] = both_cases(static_cast<unsigned char>(n.folded[1]));
    for (const unsigned char b : {first, upper})
      for (const unsigned char next : {second, second_upper}) stops_[b | next << 8] = 1;
  }
  return true;
}

void NamedOutputs::count_every_unfound() {
  for (File& f : files_)
    if (!f.found && !f.own.empty()) {
      f.found = true;
      f.path = f.own;
    }
}

void NamedOutputs::found(Name& name) {
  if (name.file == kLink && link_lookups_ >= kLinkLookups) {
    count_every_unfound();
    return;
  }
  if (name.file == kLink) {
    struct stat st;
    ++g_lookups;
    ++link_lookups_;
    name.file = kNone;
    if (::stat(name.path.c_str(), &st) == 0)
      for (std::size_t f = 0; f < files_.size(); ++f)
        if (same(st, files_[f].dev, files_[f].ino)) name.file = static_cast<int>(f);
  }
  if (name.file < 0 || files_[name.file].found) return;
  files_[name.file].found = true;
  files_[name.file].path = name.path;
}

// ---- The search of one text.

// The search of one byte stream, given piece by piece: at every byte that no name byte precedes,
// outside a comment line, the names that start there (ASCII letters folded) and that no name byte
// follows are found. The last bytes of a piece wait for the next one, so a name across two
// pieces is found.
class NamedOutputs::Scan {
 public:
  explicit Scan(NamedOutputs& o) : o_(o) {}

  // Counts n bytes as examined that the search was spared (the UTF-8 of a decoder's run of
  // quiet units).
  void credit(std::size_t n) { examined_ += n; }

  void feed(std::string_view in, bool last) {
    if (exhausted_ || o_.all_found()) return;
    std::string_view buf = in;
    if (!carry_.empty()) {
      carry_.append(in);
      buf = carry_;
    }
    const std::size_t keep = std::max<std::size_t>(o_.longest_ + 1, 3);
    const std::size_t limit = last ? buf.size() : buf.size() > keep ? buf.size() - keep : 0;
    examine(buf, limit);
    std::string rest(last ? std::string_view() : buf.substr(limit));
    carry_.swap(rest);
  }

 private:
  enum State { line_start, in_line, comment };

  void examine(std::string_view buf, std::size_t limit) {
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    const unsigned char* const kind = o_.class_;
    const unsigned char* const stops = o_.stops_.data();
    std::size_t p = 0;
    // A byte-order mark that begins the text (one the opener could not drop: a pipe's first
    // bytes) is no part of the first line.
    if (at_start_ && limit > 0) {
      at_start_ = false;
      if (buf.starts_with("\xEF\xBB\xBF")) p = 3;
    }
    const std::size_t from = p;
    bool after = after_name_byte_;
    while (p < limit) {
      // Inside a line, the bytes that neither end it nor may start a name with the byte after
      // them are passed over in a tight loop, and so are those of a comment line but its end:
      // most bytes of a text are.
      if (state_ != line_start) {
        const std::size_t q = p;
        if (state_ == in_line) {
          // Eight bytes at a time: one load gives the pairs that start at each of them.
          for (; p + 9 <= limit; p += 8) {
            const std::uint64_t w = load_le64(b + p);
            // The bytes after each: the pairs at the even bytes, then at the odd ones.
            const std::uint64_t next = w >> 8 | std::uint64_t{b[p + 8]} << 56;
            constexpr std::uint64_t kLow = 0x00FF00FF00FF00FF;
            const std::uint64_t even = (w & kLow) | (next & kLow) << 8;
            const std::uint64_t odd = (w >> 8 & kLow) | (next >> 8 & kLow) << 8;
            if (stops[even & 0xFFFF] | stops[even >> 16 & 0xFFFF] | stops[even >> 32 & 0xFFFF] |
                stops[even >> 48] | stops[odd & 0xFFFF] | stops[odd >> 16 & 0xFFFF] |
                stops[odd >> 32 & 0xFFFF] | stops[odd >> 48])
              break;
          }
          while (p + 1 < limit && !stops[b[p] | b[p + 1] << 8]) ++p;
        } else {
          while (p < limit && !(kind[b[p]] & kLineEnd)) ++p;
        }
        if (p > q) after = kind[b[p - 1]] & kLengthens;
        if (p == limit) break;
      }
      const std::size_t at = p++;
      const unsigned char c = b[at];
      const unsigned char k = kind[c];
      const bool starts = !after;
      after = k & kLengthens;
      if (k & kLineEnd) {
        state_ = line_start;
        continue;
      }
      if (state_ == line_start) {
        if (c == '#') {
          state_ = comment;
          continue;
        }
        if (c != ' ' && c != '\t') state_ = in_line;
      }
      if (!starts || !(k & kFirst) || !may_start(b, at, buf.size())) continue;
      examined_ += p - from - counted_;
      counted_ = p - from;
      if (match(buf, at, (at > 0 ? b[at - 1] : prev_) == '/')) return;
    }
    after_name_byte_ = after;
    if (limit > 0) prev_ = b[limit - 1];
    examined_ += limit - from - counted_;
    counted_ = 0;
  }

  // Whether a name may start at p, by its first two bytes where the text holds them.
  bool may_start(const unsigned char* b, std::size_t p, std::size_t size) const {
    return p + 1 == size || o_.stops_[b[p] | b[p + 1] << 8];
  }

  // Finds the names that start at p (after a '/': slash); true once every guarded file is found.
  bool match(std::string_view buf, std::size_t p, bool slash) {
    std::vector<Name>& names = o_.names_;
    std::size_t lo = 0, hi = names.size();
    for (std::size_t d = 0;; ++d) {
      if (++steps_ > kStepsPerByte * examined_ + kFreeSteps) {
        o_.count_every_unfound();
        exhausted_ = true;
        return true;
      }
      // The names in [lo, hi) share their first d bytes with the text; the shortest come first.
      for (; lo < hi && names[lo].folded.size() == d; ++lo) {
        if (p + d < buf.size() && lengthens(static_cast<unsigned char>(buf[p + d]))) continue;
        Name& n = names[lo];
        if (n.file == kNone || (n.file >= 0 && o_.files_[n.file].found)) continue;
        if (n.after_slash && !slash) continue;
        o_.found(n);
        if (o_.all_found()) return true;
      }
      if (lo == hi || p + d == buf.size()) return false;
      const unsigned char c = fold(static_cast<unsigned char>(buf[p + d]));
      const auto byte = [d](const Name& n) { return static_cast<unsigned char>(n.folded[d]); };
      lo = std::partition_point(names.begin() + lo, names.begin() + hi,
                                [&](const Name& n) { return byte(n) < c; }) - names.begin();
      hi = std::partition_point(names.begin() + lo, names.begin() + hi,
                                [&](const Name& n) { return byte(n) == c; }) - names.begin();
    }
  }

  NamedOutputs& o_;
  State state_ = line_start;
  std::size_t examined_ = 0, steps_ = 0;  // bytes examined, steps of the name search
  std::size_t counted_ = 0;  // bytes of the piece under way already counted in examined_
  bool exhausted_ = false;
  bool at_start_ = true;
  unsigned char prev_ = '\n';
  bool after_name_byte_ = false;
  std::string carry_;
};

std::vector<NamedOutputs::Form> NamedOutputs::forms(std::string_view head) {
  using namespace std::string_view_literals;
  if (head.starts_with("\xFF\xFE\0\0"sv)) return {{4, false}};
  if (head.starts_with("\0\0\xFE\xFF"sv)) return {{4, true}};
  if (head.starts_with("\xFF\xFE"sv)) return {{2, false}};
  if (head.starts_with("\xFE\xFF"sv)) return {{2, true}};
  // Without a mark, a NUL byte is all it takes: every UTF-16 or UTF-32 text of an options file
  // holds some (in its ASCII characters and line ends), and a UTF-8 text none. How the text's
  // other bytes compare decides nothing, so what else it holds (box lines, CJK, emoji) hides no
  // form.
  if (head.find('\0') == std::string_view::npos) return {};
  return {{2, false}, {2, true}, {4, false}, {4, true}};
}

// One text as it is and in every UTF-16 or UTF-32 form its mark or its NULs allow
// (NamedOutputs::forms).
class NamedOutputs::Search {
 public:
  Search(NamedOutputs& o, std::string_view head) : o_(o), raw_(o) {
    for (const Form& f : forms(head)) decoded_.emplace_back(o, f.unit, f.big_endian);
  }

  // Once every guarded file is found, nothing is left to decode.
  void feed(std::string_view piece, bool last) {
    raw_.feed(piece, last);
    if (!decoded_.empty() && !o_.all_found()) map_words(piece);
    for (Decoded& d : decoded_) {
      // In steps, so the UTF-8 copy stays small whatever the piece.
      for (std::size_t at = 0; at < piece.size() && !o_.all_found(); at += kStep)
        d.decode(piece.substr(at, kStep), words_.pos + at, words_);
      d.scan.feed(d.out, last);
      d.out.clear();
    }
    words_.pos += piece.size();
  }

 private:
  static constexpr std::size_t kStep = std::size_t{1} << 16;

  // The 8-byte words of a piece (at offsets of the text that are multiples of 8, so each holds
  // whole units of either size) where a decoded form may hold a unit that is not quiet. A word of
  // NULs holds U+0000 only; a word without a NUL holds only values past U+10FFFF in UTF-32, and
  // no ASCII character in UTF-16: in UTF-32 always, in UTF-16 where every name is ASCII, it holds
  // no unit that is not quiet (NamedOutputs::quiet_). Words cut by the ends of the piece count as
  // such words.
  struct Words {
    std::size_t pos = 0;                 // the piece's offset in the text
    std::size_t first = 0, end = 0;      // the whole words of the piece: [first, end)
    std::vector<std::uint64_t> loud[2];  // by word from first, a bit: UTF-16 (0), UTF-32 (1)

    bool quiet(int form, std::size_t word) const {
      return word >= first && word < end &&
             !(loud[form][(word - first) >> 6] >> ((word - first) & 63) & 1);
    }
    // The first word past `word` where form may stop, or end, or a word at or past limit.
    std::size_t next_loud(int form, std::size_t word, std::size_t limit) const {
      const std::size_t k = word + 1 - first, stop = std::min(end, limit);
      for (std::size_t at = k >> 6; first + (at << 6) < stop; ++at) {
        const std::uint64_t bits =
            loud[form][at] & (~std::uint64_t{0} << (at == k >> 6 ? k & 63 : 0));
        if (bits) return std::min(stop, first + (at << 6) + std::countr_zero(bits));
      }
      return stop;
    }
  };

  // Maps the words of piece, once for every form: a load and a few operations a word, without a
  // branch, and a store for every 64 words.
  void map_words(std::string_view piece) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    words_.first = (words_.pos + 7) >> 3;
    words_.end = std::max(words_.first, (words_.pos + piece.size()) >> 3);
    const std::size_t n = words_.end - words_.first;
    for (auto& bits : words_.loud) bits.resize((n + 63) >> 6);
    if (n == 0) return;
    const auto* b =
        reinterpret_cast<const unsigned char*>(piece.data()) + (words_.first * 8 - words_.pos);
    const std::uint64_t nul_free_loud = o_.ascii_names_ ? 0 : 1;
    for (std::size_t at = 0; at < n; at += 64) {
      std::uint64_t loud16 = 0, loud32 = 0;
      for (std::size_t k = std::min<std::size_t>(64, n - at); k-- > 0;) {
        const std::uint64_t w = load_le64(b + 8 * (at + k));
        const std::uint64_t some = w != 0, nul = ((w - kOnes) & ~w & kHigh) != 0;
        loud16 = loud16 << 1 | (some & (nul | nul_free_loud));
        loud32 = loud32 << 1 | (some & nul);
      }
      words_.loud[0][at >> 6] = loud16;
      words_.loud[1][at >> 6] = loud32;
    }
  }

  // The offset in p (n bytes at offset base of the text) past the whole quiet units from i on
  // (NamedOutputs::quiet_; in UTF-32 values past U+10FFFF too, which decode to a NUL): whole
  // words at once where the map allows, else a unit at a time by its bit. So random bytes and a
  // sparse file's holes cost each form little more than a look at the map, and a text a bit
  // test per unit.
  template <int Unit, bool Big>
  static std::size_t quiet_end(const unsigned char* p, std::size_t n, std::size_t base,
                               std::size_t i, const Words& words, const std::uint64_t* quiet) {
    constexpr int form = Unit == 2 ? 0 : 1;
    while (i + Unit <= n) {
      const std::size_t word = (base + i) >> 3;
      if (words.quiet(form, word)) {
        // Up to the next word the form may stop in, or the last whole unit of p.
        i = std::min(i + (n - i) / Unit * Unit,
                     words.next_loud(form, word, (base + n + 7) >> 3) * 8 - base);
        continue;
      }
      std::uint32_t v = 0;
      for (int k = 0; k < Unit; ++k) v = v << 8 | p[i + (Big ? k : Unit - 1 - k)];
      // Past U+FFFF (UTF-32 only): past U+10FFFF a NUL, else quiet where the surrogates are.
      const std::uint32_t bit = v < 0x10000 ? v : 0xD800;
      if (v <= 0x10FFFF && !(quiet[bit >> 6] >> (bit & 63) & 1)) break;
      i += Unit;
    }
    return i;
  }

  // A text of 2- or 4-byte units as UTF-8; a unit that is no character (a NUL, a lone surrogate,
  // a value past U+10FFFF) becomes a NUL, which ends a name; a mark at the start is dropped. Past
  // the first two units (a mark, and a mark the search drops), a run of quiet units becomes one
  // NUL: the search does with it what it does with their UTF-8 bytes (none ends a line, starts,
  // continues or lengthens a name), and its budget counts them by the most UTF-8 bytes a unit
  // decodes to, so it gives up no sooner than on their bytes.
  struct Decoded {
    Decoded(NamedOutputs& o, int unit, bool big)
        : scan(o),
          unit(unit),
          big(big),
          quiet(o.quiet_.data()),
          quiet_end(unit == 2
                        ? (big ? &Search::quiet_end<2, true> : &Search::quiet_end<2, false>)
                        : (big ? &Search::quiet_end<4, true> : &Search::quiet_end<4, false>)) {}
    Scan scan;
    int unit;
    bool big;
    const std::uint64_t* quiet;
    std::size_t (*quiet_end)(const unsigned char*, std::size_t, std::size_t, std::size_t,
                             const Words&, const std::uint64_t*);
    std::size_t units = 0;  // units taken one at a time
    unsigned high = 0;      // a high surrogate waiting for its pair
    std::string pending;    // the bytes of a unit cut by the end of a step
    std::string out;

    // Decodes in, at offset base of the text.
    void decode(std::string_view in, std::size_t base, const Words& words) {
      std::size_t i = 0;
      if (!pending.empty()) {
        i = std::min(in.size(), unit - pending.size());
        pending.append(in.substr(0, i));
        if (pending.size() < static_cast<std::size_t>(unit)) return;
        take(reinterpret_cast<const unsigned char*>(pending.data()));
        pending.clear();
      }
      const auto* b = reinterpret_cast<const unsigned char*>(in.data());
      while (i + unit <= in.size()) {
        if (units >= 2) {
          if (const std::size_t end = quiet_end(b, in.size(), base, i, words, quiet); end > i) {
            high = 0;  // a lone high surrogate before the run decodes to a NUL as the run does
            put(0);
            scan.credit((end - i) / unit * (unit == 2 ? 3 : 4) - 1);
            i = end;
            continue;
          }
        }
        take(b + i);
        i += unit;
      }
      pending.assign(in.substr(i));
      if (out.size() >= kStep) {
        scan.feed(out, false);
        out.clear();
      }
    }

    // Decodes the unit at p.
    void take(const unsigned char* p) {
      unsigned v = 0;
      for (int k = 0; k < unit; ++k) v = v << 8 | p[big ? k : unit - 1 - k];
      if (units++ == 0 && v == 0xFEFF) return;
      if (unit == 2 && v >= 0xD800 && v < 0xDC00) {
        if (high) put(0);
        high = v;
        return;
      }
      if (unit == 2 && v >= 0xDC00 && v < 0xE000) {
        put(high ? 0x10000 + ((high - 0xD800) << 10) + (v - 0xDC00) : 0);
        high = 0;
        return;
      }
      if (high) put(0);
      high = 0;
      put(v >= 0xD800 && v < 0xE000 ? 0 : v);
    }

    void put(unsigned c) {
      if (c > 0x10FFFF) c = 0;
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  };

  NamedOutputs& o_;
  Scan raw_;
  Words words_;
  std::vector<Decoded> decoded_;
};

void NamedOutputs::add_named(const std::vector<std::string>& texts,
                             std::vector<std::string>& inputs) {
  if (!prepare()) return;
  for (File& f : files_) f.found = f.found_early;
  for (const std::string& text : texts) {
    if (all_found()) break;
    Search(*this, text).feed(text, true);
  }
  for (const File& f : files_)
    if (f.found) inputs.push_back(f.path);
}

// ---- Reading options files.

namespace {

// The most an options file may hold. A larger file (a table named by mistake, an endless stream
// such as `<(yes)`) is no options file: it would be held whole in memory before its first line is
// parsed.
constexpr std::size_t kMaxOptionsBytes = std::size_t{64} << 20;
// How much of a file too large to be an options file is searched, whatever its size: a stream
// must end, and a 50 GB alignment named by mistake must not cost minutes.
constexpr std::size_t kMaxSearchedBytes = std::size_t{256} << 20;

}  // namespace

bool NamedOutputs::read_text(const std::string& file, std::string& text, std::string& why) {
  std::ifstream in;
  if (!open_table_file(in, file, &why)) return false;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (text.size() + got <= kMaxOptionsBytes) {
      text.append(buf, got);
      continue;
    }
    why = "more than " + std::to_string(kMaxOptionsBytes >> 20) + " MB, no options file";
    // Never parsed: searched here, in pieces, up to its first kMaxSearchedBytes.
    if (prepare() && !all_found()) {
      Search search(*this, text);
      search.feed(text, false);
      std::size_t size = text.size() + got;
      search.feed(std::string_view(buf, got), false);
      std::string piece(std::size_t{1} << 20, '\0');
      while (!all_found() && size < kMaxSearchedBytes &&
             (in.read(piece.data(), std::min(piece.size(), kMaxSearchedBytes - size)) ||
              in.gcount() > 0)) {
        size += static_cast<std::size_t>(in.gcount());
        search.feed(std::string_view(piece.data(), in.gcount()), false);
      }
      search.feed("", true);
      for (File& f : files_) f.found_early = f.found;
    }
    text.clear();
    text.shrink_to_fit();
    return false;
  }
  if (in.bad()) {
    why = "it could not be read to its end";
    return false;
  }
  return true;
}
