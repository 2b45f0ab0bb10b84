// Which names lead to the files the standard streams go to (base/outfile.h): the streams' files,
// the folder listings that tell a name leading nowhere without a look-up of its own, and the scan
// of a run's options texts for every word that may name an input.
//
// Sections: folder listings; the standard streams' files; the options-word scan.
#include "base/outfile.h"

#include <dirent.h>
#include <sys/stat.h>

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
// from its folder's listing means the name leads nowhere, which costs no look-up; a folder that
// cannot be listed (one the user may search but not read) leaves its names to a look-up.
class StandardStreamFiles::Listings {
 public:
  // False when name leads nowhere for certain: a part of it is missing from the listing of the
  // folder before it (the working folder for the first part of a relative name), or longer than
  // any entry. "." and ".." are never looked for, so `..` and links resolve as the system
  // resolves them: a folder is listed by the name that leads to it.
  bool may_exist(std::string_view name) {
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
      if (part != "." && part != "..") {
        if (!in) in = &listing(folder);
        if (in->state == Listing::unlisted) return true;
        if (in->state == Listing::missing || !in->names.contains(part)) return false;
      }
      if (folder.back() != '/') folder += '/';
      folder.append(part);
      in = nullptr;
      at = end;
    }
    return true;
  }

 private:
  struct Listing {
    enum State { listed, missing, unlisted } state = listed;
    std::string text;  // the entries' names, one after the other
    std::unordered_set<std::string_view> names;
  };

  const Listing& working() {
    if (!working_) working_ = &listing(".");
    return *working_;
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
      l.names.emplace(std::string_view(l.text).substr(from, to - from));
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

// The length of the separator at p in line (0 when none): blanks, TABs, '=', '{', '}', a NUL,
// quotes, ';', ',' and a no-break space (C2 A0), none of which a file name an options file gives
// holds where it is no whole line.
std::size_t separator_at(std::string_view line, std::size_t p) {
  switch (line[p]) {
    case ' ': case '\t': case '=': case '{': case '}': case '\0':
    case '"': case '\'': case ';': case ',':
      return 1;
    case '\xC2':
      return p + 1 < line.size() && line[p + 1] == '\xA0' ? 2 : 0;
    default:
      return 0;
  }
}

std::string_view trimmed(std::string_view v) {
  const std::size_t a = v.find_first_not_of(" \t");
  return a == std::string_view::npos ? std::string_view()
                                     : v.substr(a, v.find_last_not_of(" \t") + 1 - a);
}

// v without the separators at its end.
std::string_view without_trailing_separators(std::string_view v) {
  for (;;) {
    if (v.empty()) return v;
    if (separator_at(v, v.size() - 1) == 1) {
      v.remove_suffix(1);
    } else if (v.size() >= 2 && v.ends_with("\xC2\xA0")) {
      v.remove_suffix(2);
    } else {
      return v;
    }
  }
}

// Calls look_up on every name a text's lines may give (see add_stream_words); false once
// look_up says enough.
template <class F>
bool scan_text(std::string_view text, F&& look_up) {
  const std::size_t n = text.size();
  for (std::size_t at = 0; at < n;) {
    if (text.compare(at, 3, "\xEF\xBB\xBF") == 0) at += 3;
    std::size_t end = at;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    const std::string_view line = trimmed(text.substr(at, end - at));
    at = end + 1;  // a "\r\n" leaves an empty line between
    if (line.empty() || line[0] == '#') continue;
    if (!look_up(line)) return false;
    std::size_t slash = 0;  // the first '/' from the word under way on
    if (const std::size_t eq = line.find('='); eq != std::string_view::npos)
      if (!look_up(trimmed(line.substr(eq + 1)))) return false;
    for (std::size_t w = 0; w < line.size();) {
      if (const std::size_t s = separator_at(line, w)) {
        w += s;
        continue;
      }
      std::size_t e = w;
      while (e < line.size() && separator_at(line, e) == 0) ++e;
      if (!look_up(line.substr(w, e - w))) return false;
      // The tail from this word on: a name that holds a blank and ends the line. Its end without
      // blanks, and without the quotes or other separators that close it.
      if (e < line.size() && line.size() - w < PATH_MAX) {
        if (slash < w) slash = line.find('/', w);
        // Without a '/' the tail is one name in its folder, which no longer one can be.
        if (slash == std::string_view::npos && line.size() - w > NAME_MAX) {
          w = e;
          continue;
        }
        const std::string_view tail = line.substr(w);
        const std::string_view bare = without_trailing_separators(tail);
        if (!look_up(tail)) return false;
        if (bare.size() != tail.size() && bare.size() > e - w && !look_up(bare)) return false;
      }
      w = e;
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
  const auto look_up = [&](std::string_view name) {
    if (!output.empty() && name == output) return true;
    const int reached = files.reached_by(name) & ~found;
    if (reached != 0) {
      found |= reached;
      inputs.emplace_back(name);
    }
    return (found & want) != want;
  };
  for (const std::string& text : texts) {
    if (!scan_text(text, look_up)) return;
    // A text saved as UTF-16 (with its mark or without: its ASCII letters hold NULs) is read for
    // its words as the same text in UTF-8, in both byte orders.
    const bool utf16 = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
                       text.find('\0') != std::string::npos;
    if (!utf16) continue;
    for (const bool big_endian : {false, true}) {
      if (!scan_text(utf8_of_utf16(text, big_endian), look_up)) return;
    }
  }
}
