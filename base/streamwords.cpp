// Which names lead to the files the standard streams go to (base/outfile.h): the streams' files,
// the folder listings that tell a name leading nowhere without a look-up of its own, and the scan
// of a run's options texts for every word that may name an input.
//
// Sections: folder listings; the standard streams' files; the options-word scan.
#include "base/outfile.h"

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/outfile_internal.h"

using namespace outfile_internal;

// ---- Folder listings.

// The entries of the folders names pass through, each folder read once. A part of a name missing
// from its folder's listing means the name leads nowhere, which costs no look-up. A folder whose
// listing may not show what a look-up finds is left to look-ups: one that cannot be read (the user
// may search it only), one on a file system that matches names without regard to case (a memory
// stick, a network share, a case-folding folder), that mounts on a look-up or that makes up
// names (/proc: a thread's id is found, never listed).
class StandardStreamFiles::Listings {
 public:
  // False when name leads nowhere for certain: a part of it is missing from the listing of the
  // folder before it (the working folder for the first part of a relative name). "." is skipped
  // and ".." is never looked for, so `..` and links resolve as the system resolves them: a folder
  // is listed by the name that leads to it.
  bool may_exist(std::string_view name) {
    // Most words are one name in the working folder.
    if (name.find('/') == std::string_view::npos) {
      if (name == "." || name == "..") return true;
      const Listing& in = working();
      return in.state == Listing::unlisted ||
             (in.state == Listing::listed && name.size() <= NAME_MAX && in.holds(name));
    }
    std::string folder = name[0] == '/' ? "/" : ".";
    const Listing* in = name[0] == '/' ? nullptr : &working();
    for (std::size_t at = 0; at < name.size();) {
      if (name[at] == '/') {
        ++at;
        continue;
      }
      // The part is looked for only within the length an entry may have.
      std::size_t end = at;
      while (end < name.size() && name[end] != '/' && end - at <= NAME_MAX) ++end;
      const std::string_view part = name.substr(at, end - at);
      if (part.size() > NAME_MAX) return false;
      at = end;
      if (part == ".") continue;
      if (part != "..") {
        if (!in) in = &listing(folder);
        if (in->state == Listing::unlisted) return true;
        if (in->state == Listing::missing || !in->holds(part)) return false;
      }
      if (folder.back() != '/') folder += '/';
      folder.append(part);
      in = nullptr;
    }
    return true;
  }

 private:
  struct Listing {
    enum State { listed, missing, unlisted } state = listed;
    std::string text;  // the entries' names, one after the other
    std::unordered_set<std::string_view> names;
    std::size_t longest = 0;
    bool first[256] = {};  // the first bytes of the entries: most words are told apart by them
    bool holds(std::string_view part) const {
      return part.size() <= longest && first[static_cast<unsigned char>(part[0])] &&
             names.contains(part);
    }
  };

  const Listing& working() {
    if (!working_) working_ = &listing(".");
    return *working_;
  }

  // Whether the folder open on fd may hold names a look-up finds and its listing does not show.
  static bool looked_up_only(int fd) {
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
      case 0x4d44:      // FAT
      case 0x2011BAB0:  // exFAT
      case 0x5346544e:  // NTFS
      case 0x65735546:  // FUSE (NTFS and exFAT drivers among them)
      case 0xFF534D42:  // CIFS
      case 0xFE534D42:  // SMB2
      case 0x517B:      // SMB
      case 0x0187:      // autofs
      case 0x9fa0:      // proc
        return true;
      default:
        break;
    }
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  }

  const Listing& listing(const std::string& folder) {
    auto [it, fresh] = folders_.try_emplace(folder);
    Listing& l = it->second;
    if (!fresh) return l;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
      // A folder that does not exist (or a file taken for one) holds nothing; one that cannot be
      // read for another reason (no read right) is left to look-ups.
      l.state = errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENAMETOOLONG
                    ? Listing::missing
                    : Listing::unlisted;
      return l;
    }
    if (looked_up_only(::dirfd(d))) {
      ::closedir(d);
      l.state = Listing::unlisted;
      return l;
    }
    std::vector<std::size_t> ends;
    errno = 0;
    while (const dirent* e = ::readdir(d)) {
      l.text += e->d_name;
      ends.push_back(l.text.size());
    }
    if (errno != 0) l.state = Listing::unlisted;
    ::closedir(d);
    l.names.reserve(ends.size());
    std::size_t from = 0;
    for (std::size_t to : ends) {
      const std::string_view entry = std::string_view(l.text).substr(from, to - from);
      l.names.emplace(entry);
      l.longest = std::max(l.longest, entry.size());
      if (!entry.empty()) l.first[static_cast<unsigned char>(entry[0])] = true;
      from = to;
    }
    return l;
  }

  std::unordered_map<std::string, Listing> folders_;
  const Listing* working_ = nullptr;
};

// ---- The standard streams' files.

namespace {
std::size_t g_lookups = 0;
}  // namespace

StandardStreamFiles::StandardStreamFiles() {
  for (int i = 0; i < 2; ++i) {
    struct stat st;
    if (::fstat(i + 1, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    streams_ |= 1 << i;
    dev_[i] = st.st_dev;
    ino_[i] = st.st_ino;
  }
  if (streams_ != 0) listings_ = std::make_unique<Listings>();
}

StandardStreamFiles::~StandardStreamFiles() = default;

std::size_t StandardStreamFiles::lookups() { return g_lookups; }

int StandardStreamFiles::reached_by(std::string_view name) const {
  if (streams_ == 0 || name.empty() || name.size() >= PATH_MAX || !listings_->may_exist(name) ||
      name.find('\0') != std::string_view::npos)
    return 0;
  // A name that passed the listings is looked up once; the results are forgotten when many, so
  // they stay few even where every name must be looked up (a folder that cannot be listed).
  std::string path(name);
  if (const auto it = looked_up_.find(path); it != looked_up_.end()) return it->second;
  if (looked_up_.size() >= (1 << 16)) looked_up_.clear();
  ++g_lookups;
  struct stat st;
  int reached = 0;
  if (::stat(path.c_str(), &st) == 0)
    for (int i = 0; i < 2; ++i)
      if ((streams_ >> i & 1) && st.st_dev == dev_[i] && st.st_ino == ino_[i]) reached |= 1 << i;
  // Where the name leads to a stream's file: a descriptor name counts as the run's readers take it
  // (the costlier look at the name only now, for the few names that lead there).
  if (reached != 0 && no_input(path)) reached = 0;
  looked_up_.emplace(std::move(path), reached);
  return reached;
}

// ---- The options-word scan.

namespace {

// The UTF-8 form of a UTF-16 text (big_endian or little), its mark dropped; a code unit that is
// no character (an unpaired surrogate) and a NUL become a NUL, which separates words.
std::string utf8_of_utf16(std::string_view in, bool big_endian) {
  std::string out;
  out.reserve(in.size());
  const auto unit = [&](std::size_t i) -> unsigned {
    const unsigned a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return big_endian ? a << 8 | b : b << 8 | a;
  };
  std::size_t i = in.size() >= 2 && unit(0) == 0xFEFF ? 2 : 0;
  for (; i + 1 < in.size(); i += 2) {
    unsigned c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < in.size() && unit(i + 2) >= 0xDC00 &&
        unit(i + 2) < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0;
    }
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
  return out;
}

// For each byte: 1 a separator of its own, 2 the first byte of one of several bytes, 0 neither.
constexpr std::array<unsigned char, 256> kSeparatorBytes = [] {
  std::array<unsigned char, 256> kinds{};
  for (const unsigned char c : std::string_view(" \t={}\0\"';,`[]()<>", 17)) kinds[c] = 1;
  kinds[0xC2] = kinds[0xE2] = kinds[0xE3] = 2;
  return kinds;
}();

// The length of the separator at p in line (0 when none): blanks, TABs, '=', '{', '}', a NUL,
// quotes (typographic ones and guillemets too), ';', ',', brackets, '<', '>', '`' and the spaces a
// paste brings (no-break, narrow no-break, zero-width and ideographic), none of which a file name
// an options file gives holds where it is no whole line.
std::size_t separator_at(std::string_view line, std::size_t p) {
  const unsigned char kind = kSeparatorBytes[static_cast<unsigned char>(line[p])];
  if (kind != 2) return kind;
  const auto follows = [&](std::string_view bytes) { return line.substr(p, bytes.size()) == bytes; };
  switch (line[p]) {
    case '\xC2':  // no-break space, guillemets
      return follows("\xC2\xA0") || follows("\xC2\xAB") || follows("\xC2\xBB") ? 2 : 0;
    case '\xE2':  // zero-width space, typographic quotes, narrow no-break space
      return follows("\xE2\x80\x8B") || follows("\xE2\x80\x98") || follows("\xE2\x80\x99") ||
                     follows("\xE2\x80\x9C") || follows("\xE2\x80\x9D") || follows("\xE2\x80\xAF")
                 ? 3
                 : 0;
    default:  // ideographic space
      return follows("\xE3\x80\x80") ? 3 : 0;
  }
}

std::string_view trimmed(std::string_view v) {
  const std::size_t a = v.find_first_not_of(" \t");
  return a == std::string_view::npos ? std::string_view()
                                     : v.substr(a, v.find_last_not_of(" \t") + 1 - a);
}

// The length of v without the separators at its end.
std::size_t end_without_separators(std::string_view v) {
  std::size_t end = v.size();
  for (;;) {
    std::size_t s = 0;
    for (std::size_t k = 1; k <= 3 && k <= end && s == 0; ++k)
      if (separator_at(v.substr(0, end), end - k) == k) s = k;
    if (s == 0) return end;
    end -= s;
  }
}

// Calls look_up on every name one line (trimmed, no comment) may give; false once look_up says
// enough. The words, each piece of a word after a ':' ("SetsOrfs:sets.txt"), and the tails of the
// line from each word on, without the separators that close them (a name that holds a blank and
// ends the line).
template <class F>
bool scan_line(std::string_view line, F& look_up) {
  const std::size_t bare_end = end_without_separators(line);
  std::size_t slash = line.find('/');  // the first '/' from the word under way on
  for (std::size_t w = 0; w < line.size();) {
    if (const std::size_t s = separator_at(line, w)) {
      w += s;
      continue;
    }
    std::size_t e = w;
    while (e < line.size() && separator_at(line, e) == 0) ++e;
    const std::string_view word = line.substr(w, e - w);
    if (!look_up(word)) return false;
    for (std::size_t c = word.find(':'); c != std::string_view::npos; c = word.find(':', c + 1))
      if (!look_up(word.substr(c + 1))) return false;
    if (e < bare_end && bare_end - w < PATH_MAX) {
      if (slash < w) slash = line.find('/', w);
      // Without a '/' the tail is one name in its folder, which no longer one can be.
      if (slash != std::string_view::npos || bare_end - w <= NAME_MAX) {
        // The whole line is looked up already.
        if (w > 0 && !look_up(line.substr(w))) return false;
        if (bare_end < line.size() && !look_up(line.substr(w, bare_end - w))) return false;
      }
    }
    w = e;
  }
  return true;
}

// Calls look_up on every name a text's lines may give (see add_stream_words); false once
// look_up says enough.
template <class F>
bool scan_text(std::string_view text, F&& look_up) {
  const std::size_t n = text.size();
  std::size_t cr = std::min(text.find('\r'), n);  // the first "\r" from the line under way on
  for (std::size_t at = 0; at < n;) {
    if (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
    if (cr < at) cr = std::min(text.find('\r', at), n);
    const std::size_t end = std::min(std::min(text.find('\n', at), n), cr);
    const std::string_view line = trimmed(text.substr(at, end - at));
    at = end + 1;  // a "\r\n" leaves an empty line between
    if (line.empty() || line[0] == '#') continue;
    if (!look_up(line)) return false;
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos)
      if (!look_up(trimmed(line.substr(eq + 1)))) return false;
    if (!scan_line(line, look_up)) return false;
    // A comment after a name (`SetsOrfs = my sets.txt # band sets`): the line before it too.
    std::size_t hash = line.find('#');
    while (hash != std::string_view::npos && line[hash - 1] != ' ' && line[hash - 1] != '\t')
      hash = line.find('#', hash + 1);
    if (hash != std::string_view::npos) {
      const std::string_view before = trimmed(line.substr(0, hash));
      if (!look_up(before) || !scan_line(before, look_up)) return false;
    }
  }
  return true;
}

}  // namespace

void add_stream_words(const std::vector<std::string>& texts, std::vector<std::string>& inputs,
                      const std::string& output) {
  const StandardStreamFiles files;
  const int want = files.streams();
  if (want == 0) return;
  int found = 0;
  for (const std::string& in : inputs) found |= files.reached_by(in);
  // The same stretch of a line given twice in a row (a line of one word, the value after '=' and
  // the tail from its first word) is judged once.
  std::string_view last;
  const auto look_up = [&](std::string_view name) {
    if (name.data() == last.data() && name.size() == last.size()) return true;
    last = name;
    if (!output.empty() && name == output) return true;
    const int reached = files.reached_by(name) & ~found;
    if (reached != 0) {
      found |= reached;
      inputs.emplace_back(name);
    }
    return (found & want) != want;
  };
  for (const std::string& text : texts) {
    last = {};
    if (!scan_text(text, look_up)) return;
    // A text saved as UTF-16 is read for its words as the same text in UTF-8: in the byte order
    // its mark gives, or, without one, in the order its NULs tell (the high bytes of its ASCII
    // letters; a binary file's NULs fall on both sides alike).
    std::size_t nuls[2] = {0, 0};
    for (std::size_t i = text.find('\0'); i != std::string::npos; i = text.find('\0', i + 1))
      ++nuls[i & 1];
    const bool marked_le = text.starts_with("\xFF\xFE"), marked_be = text.starts_with("\xFE\xFF");
    const bool le = marked_le || (!marked_be && nuls[1] > 2 * nuls[0]);
    const bool be = marked_be || (!marked_le && nuls[0] > 2 * nuls[1]);
    for (const bool big_endian : {false, true}) {
      if (big_endian ? !be : !le) continue;
      const std::string utf8 = utf8_of_utf16(text, big_endian);
      last = {};
      if (!scan_text(utf8, look_up)) return;
    }
  }
}
