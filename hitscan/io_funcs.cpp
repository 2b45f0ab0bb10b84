// Flag parsing and the four input readers of hitscan (see io_funcs.h).
//
// Sections: small text helpers; the byte-order mark and the opening of inputs; getFlags; PWM and background lists; GeneLocationInfo; the
// fingerprints scanner (a scanf-like pattern reader over a FILE that refuses over-long words and
// stops before a line holding a NUL byte); readFingerprints; readTargetSets.
#include "hitscan/io_funcs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/types.h>  // ssize_t

#include "hitscan/streams.h"

namespace {

// ---- Small text helpers -------------------------------------------------------------------------

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

enum class IntParse { Ok, NoNumber, Range };

// Reads a decimal integer as "%d" does: leading blanks skipped, optional sign, digits; the text
// after the digits is left to the caller (*end, when asked for, points at it). A number outside
// int is refused rather than wrapped.
IntParse parseInt(const char* s, int* out, const char** end = nullptr) {
  const char* p = s;
  while (isSpace(static_cast<unsigned char>(*p))) ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  if (!isdigit(static_cast<unsigned char>(*p))) return IntParse::NoNumber;
  long long v = 0;
  bool range = false;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) {
      range = true;
      v = static_cast<long long>(INT_MAX) + 1;
    }
  }
  if (neg) v = -v;
  if (end != nullptr) *end = p;
  if (range || v > INT_MAX || v < INT_MIN) return IntParse::Range;
  *out = static_cast<int>(v);
  return IntParse::Ok;
}

// The names of a warning line: the first 20, comma-separated, then a count of the rest.
std::string namesList(const std::vector<std::string>& names) {
  constexpr size_t kShown = 20;
  std::string s;
  for (size_t k = 0; k < names.size() && k < kShown; ++k) s += (k == 0 ? "" : ", ") + names[k];
  if (names.size() > kShown) s += " and " + std::to_string(names.size() - kShown) + " more";
  return s;
}

// A NUL byte in an input: a file saved as UTF-16 (each ASCII character has one beside it) or one
// that is not text. Said so before any other message about its line, which would only mislead
// ("Bad number of TFs", a blank name). `kind` names the file's kind. Always false.
bool reportNul(const char* kind, const char* path, long long line) {
  fprintf(hsErr(),
          "ERROR: a NUL byte in %s '%s' (line #%lld): the file looks like UTF-16 or binary; save it "
          "as UTF-8 text.\n",
          kind, path, line);
  return false;
}

// Closes a FILE on every return path of a reader.
struct FileCloser {
  FILE* f;
  ~FileCloser() {
    if (f != nullptr) fclose(f);
  }
};

// ---- The UTF-8 byte-order mark
// Spreadsheets save "CSV UTF-8" with the bytes EF BB BF at the start of the file; every input is
// read without them, so a run on such a file equals the run without them. Only the very start of
// a file is looked at, and a file that begins otherwise reads exactly as before.

constexpr unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};

// The bytes taken from a pipe that turned out to begin no mark, handed out again before the rest.
struct HeldBytes {
  FILE* rest;
  unsigned char bytes[3];
  size_t n, pos;
};

ssize_t heldRead(void* cookie, char* buf, size_t size) {
  HeldBytes* h = static_cast<HeldBytes*>(cookie);
  if (h->pos < h->n) {
    const size_t k = std::min(size, h->n - h->pos);
    memcpy(buf, h->bytes + h->pos, k);
    h->pos += k;
    return static_cast<ssize_t>(k);
  }
  const size_t got = fread(buf, 1, size, h->rest);
  return got == 0 && ferror(h->rest) ? -1 : static_cast<ssize_t>(got);
}

int heldClose(void* cookie) {
  HeldBytes* h = static_cast<HeldBytes*>(cookie);
  const int rc = fclose(h->rest);
  delete h;
  return rc;
}

// f, freshly opened, without a mark at its start; the stream to read in its place. A byte that
// begins no mark is put back (one byte of putback is all a stream promises); two bytes of a mark
// cut short, which a pipe could not take back, are handed out again by a stream over f.
FILE* skipByteOrderMark(FILE* f) {
  unsigned char got[3];
  size_t n = 0;
  while (n < 3) {
    const int c = getc(f);
    if (c == EOF) break;
    got[n++] = static_cast<unsigned char>(c);
    if (got[n - 1] != kMark[n - 1]) break;
  }
  if (n == 3 && got[2] == kMark[2]) return f;  // the mark, dropped
  if (n == 0) return f;                        // empty, or a read error the reader will meet
  if (n == 1) {
    ungetc(got[0], f);
    return f;
  }
  HeldBytes* h = new HeldBytes{f, {}, n, 0};
  memcpy(h->bytes, got, n);
  cookie_io_functions_t io = {heldRead, nullptr, nullptr, heldClose};
  FILE* held = fopencookie(h, "r", io);
  if (held == nullptr) {
    delete h;
    fclose(f);
  }
  return held;
}

// Opens a reader's input once its table is set up, a byte-order mark at its start dropped. Null,
// after the reader's message, when the table is not ready (notReady, a whole line) or the file
// cannot be read (cantRead, a format with the path as its one %s).
FILE* openInput(bool ready, const char* notReady, const char* path, const char* cantRead) {
  if (!ready) {
    fprintf(hsErr(), "%s", notReady);
    return nullptr;
  }
  FILE* f = fopen(path, "r");
  if (f != nullptr) f = skipByteOrderMark(f);
  if (f == nullptr) fprintf(hsErr(), cantRead, path);
  return f;
}

}  // namespace

// ---- getFlags -----------------------------------------------------------------------------------

namespace {

// Whether only blanks remain of s.
bool onlySpace(const char* s) {
  while (isSpace(static_cast<unsigned char>(*s))) ++s;
  return *s == '\0';
}

bool badFlagValue(const FlagEntry& e, const char* text, const char* expected) {
  fprintf(hsErr(), "ERROR: Bad value '%s' for parameter %s (%s expected).\n", text, e.name,
          expected);
  return false;
}

// Converts one value text into the entry's destination. The value must parse whole: one word for
// "%s", an integer for "%d", a real number (as "%lf" reads it) for "%lf"; blanks around it are
// allowed. Anything else is refused with an "ERROR: " line naming the flag.
bool convertFlagValue(const FlagEntry& e, const char* text) {
  const char* fmt = e.format;
  if (strcmp(fmt, "%S") == 0) {
    size_t len = strlen(text);
    if (len >= static_cast<size_t>(e.destSize)) {
      fprintf(hsErr(), "ERROR: Value of parameter %s is too long (at most %d characters).\n",
              e.name, e.destSize - 1);
      return false;
    }
    memcpy(e.dest, text, len + 1);
    return true;
  }
  if (strcmp(fmt, "%s") == 0) {
    const char* p = text;
    while (isSpace(static_cast<unsigned char>(*p))) ++p;
    size_t len = 0;
    while (p[len] != '\0' && !isSpace(static_cast<unsigned char>(p[len]))) ++len;
    if (len == 0 || !onlySpace(p + len)) return badFlagValue(e, text, "one word");
    if (len >= static_cast<size_t>(e.destSize)) {
      fprintf(hsErr(), "ERROR: Value of parameter %s is too long (at most %d characters).\n",
              e.name, e.destSize - 1);
      return false;
    }
    char* d = static_cast<char*>(e.dest);
    memcpy(d, p, len);
    d[len] = '\0';
    return true;
  }
  if (strcmp(fmt, "%d") == 0) {
    int v = 0;
    const char* end = nullptr;
    IntParse r = parseInt(text, &v, &end);
    if (r == IntParse::Range) {
      fprintf(hsErr(), "ERROR: Value of parameter %s is out of range.\n", e.name);
      return false;
    }
    if (r != IntParse::Ok || !onlySpace(end)) return badFlagValue(e, text, "an integer");
    *static_cast<int*>(e.dest) = v;
    return true;
  }
  if (strcmp(fmt, "%lf") == 0) {
    // The system's own scan, which must take the whole value.
    double v = 0;
    int used = 0;
    if (sscanf(text, "%lf%n", &v, &used) != 1 || !onlySpace(text + used)) {
      return badFlagValue(e, text, "a number");
    }
    *static_cast<double*>(e.dest) = v;
    return true;
  }
  hsCheckFailed("flag formats are %S, %s, %d or %lf");
}

}  // namespace

bool getFlags(int count, char** args, const FlagEntry* table) {
  // Every argument must be a flag of the table or the value that follows a flag taking one (a
  // value may itself be a flag's name: it then counts as that flag too).
  for (int a = 0; a < count; ++a) {
    bool known = false;
    for (const FlagEntry* e = table; e->name != nullptr && !known; ++e) {
      known = strcmp(e->name, args[a]) == 0 ||
              (a > 0 && e->format != nullptr && strcmp(e->name, args[a - 1]) == 0);
    }
    if (known) continue;
    if (args[a][0] == '-') {
      fprintf(hsErr(), "ERROR: Unknown parameter %s\n", args[a]);
    } else {
      fprintf(hsErr(), "ERROR: Unexpected word '%s' on the command line (no parameter takes it).\n",
              args[a]);
    }
    return false;
  }
  for (const FlagEntry* e = table; e->name != nullptr; ++e) {
    bool found = false;
    for (int a = 0; a < count; ++a) {
      if (strcmp(e->name, args[a]) != 0) continue;
      found = true;
      if (e->format == nullptr) continue;
      if (a == count - 1) {
        fprintf(hsErr(), "ERROR: Missing value for parameter %s\n", e->name);
        return false;
      }
      // The value is not consumed: the scan goes on with it.
      if (!convertFlagValue(*e, args[a + 1])) return false;
    }
    if (!found && e->format != nullptr) {
      const char* def = e->defaultText != nullptr ? e->defaultText : "";
      bool isText = strcmp(e->format, "%s") == 0 || strcmp(e->format, "%S") == 0;
      if (def[0] == '\0') {
        if (isText) static_cast<char*>(e->dest)[0] = '\0';
      } else if (!convertFlagValue(*e, def)) {
        return false;
      }
    }
    if (e->setFlag != nullptr) *e->setFlag = found;
  }
  return true;
}

// ---- PWM and background lists -------------------------------------------------------------------

namespace {

// Reads a text file a whole line at a time, lines of any length. Line numbers count from 1.
class LineReader {
 public:
  explicit LineReader(FILE* f) : m_f(f) {}
  ~LineReader() { free(m_buf); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // 1 for a line, 0 at the end of the file, -1 after a read error.
  int next() {
    const ssize_t n = getline(&m_buf, &m_cap, m_f);
    if (n < 0) return ferror(m_f) ? -1 : 0;
    m_len = static_cast<size_t>(n);
    ++m_lineNo;
    return 1;
  }
  const char* text() const { return m_buf; }
  long long lineNo() const { return m_lineNo; }
  // A NUL byte marks a binary file: the line's text would end there.
  bool hasNul() const { return memchr(m_buf, '\0', m_len) != nullptr; }
  // A "\r" that does not end the line ("\r\n", or a last "\r" of the file): a file saved with
  // CR-only line ends, whose first line would hide the rest behind its first word.
  bool hasLoneCr() const {
    size_t n = m_len;
    if (n > 0 && m_buf[n - 1] == '\n') --n;
    if (n > 0 && m_buf[n - 1] == '\r') --n;
    return memchr(m_buf, '\r', n) != nullptr;
  }

 private:
  FILE* m_f;
  char* m_buf = nullptr;
  size_t m_cap = 0;
  size_t m_len = 0;
  long long m_lineNo = 0;  // 64 bits: a list may hold more than 2^31 lines
};

// The first blank-delimited word of s: its start, and its length (0 when there is none).
const char* wordAt(const char* s, size_t* len) {
  while (isSpace(static_cast<unsigned char>(*s))) ++s;
  size_t n = 0;
  while (s[n] != '\0' && !isSpace(static_cast<unsigned char>(s[n]))) ++n;
  *len = n;
  return s;
}

// The checks every line of a name list passes before its words are read: no NUL byte, no "\r" but
// the one of a "\r\n" line end, and a first
// word of at most kMaxWord characters (the names' field of 200). `kind` names the file's kind.
bool lineUsable(const LineReader& lr, const char* kind, const char* path) {
  if (lr.hasNul()) return reportNul(kind, path, lr.lineNo());
  if (lr.hasLoneCr()) {
    fprintf(hsErr(),
            "ERROR: Carriage return inside a line (CR-only line ends?) in %s '%s' (line #%lld).\n",
            kind, path, lr.lineNo());
    return false;
  }
  size_t len = 0;
  wordAt(lr.text(), &len);
  if (len > static_cast<size_t>(kMaxWord)) {
    fprintf(hsErr(), "ERROR: Word longer than %d characters in %s '%s' (line #%lld).\n", kMaxWord,
            kind, path, lr.lineNo());
    return false;
  }
  return true;
}

struct ListTexts {
  const char* kind;
  const char* init;
  const char* open;
  const char* read;
  const char* name;
  const char* add;
};

const ListTexts kPwmTexts = {
    "PWM-set file",
    "ERROR: Problems initializing PWM set.\n",
    "ERROR: Can't read PWM-set file '%s'.\n",
    "ERROR: Problems reading PWM-set (line #%lld).\n",
    "ERROR: Problems reading PWM name from '%s' (line #%lld).\n",
    "ERROR: Problems adding PWM '%s' to the PWM-set.\n",
};

const ListTexts kBgTexts = {
    "BG-set file",
    "ERROR: Problems initializing BG set.\n",
    "ERROR: Can't read BG-set file '%s'.\n",
    "ERROR: Problems reading BG-set (line #%lld).\n",
    "ERROR: Problems reading BG promoter name from '%s' (line #%lld).\n",
    "ERROR: Problems adding promoter '%s' to BG-set.\n",
};

// Reads a name list into hash; order, when given, receives each name once, in file order.
bool readNameList(const char* path, StringHash* hash, int capacity, const ListTexts& t,
                  std::vector<std::string>* order) {
  const bool ready = hash->init(static_cast<long>(capacity) * 3 + 17);
  FileCloser in{openInput(ready, t.init, path, t.open)};
  if (in.f == nullptr) return false;
  LineReader lr(in.f);
  std::string name;
  for (;;) {
    const int rc = lr.next();
    if (rc < 0) {
      fprintf(hsErr(), t.read, lr.lineNo() + 1);
      return false;
    }
    if (rc == 0) return true;
    if (!lineUsable(lr, t.kind, path)) return false;
    // The name is the line's first word; further words are ignored.
    size_t len = 0;
    const char* word = wordAt(lr.text(), &len);
    if (len == 0) {
      fprintf(hsErr(), t.name, path, lr.lineNo());
      return false;
    }
    name.assign(word, len);
    const bool known = hash->contains(name.c_str(), nullptr);
    if (hash->count() >= capacity || !hash->insert(name.c_str(), nullptr)) {
      fprintf(hsErr(), t.add, name.c_str());
      return false;
    }
    if (order != nullptr && !known) order->push_back(name);
  }
}

}  // namespace

bool readPwmSet(const char* path, PwmSet* set) {
  set->names.clear();
  return readNameList(path, &set->hash, set->capacity, kPwmTexts, &set->names);
}

bool readBgSet(const char* path, BgSet* set) {
  return readNameList(path, &set->hash, set->capacity, kBgTexts, nullptr);
}

// ---- GeneLocationInfo ---------------------------------------------------------------------------

namespace {
const char* const kRegionNames[REGION_COUNT] = {"all",  "upstream", "exon1", "intron1",
                                                "exon2", "intron2", "cds"};
}

bool GeneLocationInfo::set(int from, int to, char* regions) {
  m_from = from;
  m_to = to;
  m_nUse = 0;
  m_nIgnore = 0;
  if (regions == nullptr) return true;
  // Split at "," in place; empty pieces vanish.
  char* p = regions;
  while (*p != '\0') {
    if (*p == ',') {
      ++p;
      continue;
    }
    char* piece = p;
    while (*p != '\0' && *p != ',') ++p;
    if (*p == ',') *p++ = '\0';

    int* list;
    int* n;
    if (piece[0] == '+') {
      list = m_use;
      n = &m_nUse;
    } else if (piece[0] == '-') {
      list = m_ignore;
      n = &m_nIgnore;
    } else {
      fprintf(hsErr(), "ERROR: Each region must start with '+' (use) or '-' (ignore).\n");
      return false;
    }
    if (*n >= kMaxRegions) {
      fprintf(hsErr(), "ERROR: Too many regions specified.\n");
      return false;
    }
    const char* name = piece + 1;
    int code = -1;
    for (int c = 0; c < REGION_COUNT; ++c) {
      if (strcmp(name, kRegionNames[c]) == 0) {
        code = c;
        break;
      }
    }
    if (code < 0) {
      fprintf(hsErr(), "ERROR: Unknown region '%s'.\n", name);
      return false;
    }
    list[(*n)++] = code;
  }
  return true;
}

int GeneLocationInfo::buildIntervals(const GeneStructure& g, const int* codes, int n,
                                     Interval* out) {
  int k = 0;
  for (int q = 0; q < n && q < kMaxRegions; ++q) {
    switch (codes[q]) {
      case REGION_ALL: out[k++] = {-999999, 999999}; break;
      case REGION_UPSTREAM: out[k++] = {g.upstreamStart, g.upstreamEnd}; break;
      case REGION_EXON1: out[k++] = {g.exon1Start, g.exon1End}; break;
      case REGION_INTRON1: out[k++] = {g.intron1Start, g.intron1End}; break;
      case REGION_EXON2: out[k++] = {g.exon2Start, g.exon2End}; break;
      case REGION_INTRON2: out[k++] = {g.intron2Start, g.intron2End}; break;
      case REGION_CDS:
        // The coding part of each of the two exons (empty where the coding range misses it).
        out[k++] = {std::max(g.cdsStart, g.exon1Start), std::min(g.cdsEnd, g.exon1End)};
        out[k++] = {std::max(g.cdsStart, g.exon2Start), std::min(g.cdsEnd, g.exon2End)};
        break;
      default: break;
    }
  }
  return k;
}

// ---- Fingerprints scanner -----------------------------------------------------------------------

namespace {

// Reads a FILE with scanf-like patterns: a blank in a pattern skips any run of whitespace
// (including none), "%s" reads a word, "%d" an int, "%lf" a double, and any other character must
// match. The result is the number of conversions, or -1 when the input ended before the first.
// A word longer than its limit stops the scan and raises tooLong(), so no field ever overflows.
// A NUL byte (a UTF-16 or binary file) ends the input where its line begins, when that line
// begins in the block that holds the NUL, and raises hasNul() once reading gets there: nothing of
// the line is read. A line that began in an earlier block ends at the NUL itself; an error found
// on it before that point asks nulOnLine(), so the NUL is still what is reported.
class PatternScanner {
 public:
  explicit PatternScanner(FILE* f) : m_f(f), m_buf(1 << 20) {}

  // Outputs follow the conversions in order: std::string* for %s, int* for %d, double* for %lf.
  int scan(const char* pattern, void* const* outs, size_t maxWord) {
    int n = 0;
    bool ended = false;
    for (const char* p = pattern; *p != '\0'; ++p) {
      if (isSpace(static_cast<unsigned char>(*p))) {
        skipSpace();
        continue;
      }
      if (*p != '%') {
        int c = get();
        if (c == EOF) {
          ended = true;
          break;
        }
        if (c != static_cast<unsigned char>(*p)) {
          unget(c);
          break;
        }
        continue;
      }
      // A conversion: every one of ours skips leading whitespace first.
      skipSpace();
      if (peek() == EOF) {
        ended = true;
        break;
      }
      if (p[1] == 's') {
        ++p;
        if (!readWord(static_cast<std::string*>(outs[n]), maxWord)) break;
      } else if (p[1] == 'd') {
        ++p;
        if (!readInt(static_cast<int*>(outs[n]))) break;
      } else if (p[1] == 'l' && p[2] == 'f') {
        p += 2;
        if (!readDouble(static_cast<double*>(outs[n]))) break;
      } else {
        hsCheckFailed("scan patterns use %s, %d and %lf");
      }
      ++n;
    }
    return (ended && n == 0) ? -1 : n;
  }

  // scan("%s") for the hot path of value tokens: 1 for a word, -1 at the end of the input. The
  // word is *text .. *text + *len - 1, in the read buffer where it lies whole inside it (then a
  // blank follows it) and otherwise in a copy (then a NUL follows it); it stays valid until the
  // next read.
  int scanToken(const char** text, size_t* len, size_t maxWord) {
    skipSpace();
    const int whole = bufferedWord(text, len, maxWord);
    if (whole >= 0) return whole;
    if (peek() == EOF) return -1;
    if (!readWord(&m_token, maxWord)) return 0;
    *text = m_token.c_str();
    *len = m_token.size();
    return 1;
  }

  bool tooLong() const { return m_tooLong; }
  // Reading reached a line holding a NUL byte (the input ends there).
  bool hasNul() const { return m_nul; }
  // For an error path: whether the line of the reading point holds a NUL byte at or after it,
  // reading on to the line's end to know (the reading point moves, the line stays).
  bool nulOnLine() {
    int c = get();
    while (c != EOF && c != '\n') c = get();
    unget(c);
    return m_nul;
  }
  // Line of the reading point, counted from 1.
  long long line() const { return m_line; }
  // Skips blanks; true when the input has ended (a NUL byte is no end).
  bool atEnd() {
    skipSpace();
    return peek() == EOF && !m_nul;
  }

 private:
  // Characters come from a block buffer; the last character read can be put back.
  int get() {
    if (m_back != kNone) {
      int c = m_back;
      m_back = kNone;
      m_lastFromBack = true;
      if (c == '\n') ++m_line;
      return c;
    }
    m_lastFromBack = false;
    if (m_pos == m_len && !refill()) return EOF;
    int c = static_cast<unsigned char>(m_buf[m_pos++]);
    if (c == '\n') ++m_line;
    return c;
  }
  void unget(int c) {
    if (c == EOF) return;
    if (c == '\n') --m_line;
    if (m_lastFromBack || m_pos == 0) {
      m_back = c;
    } else {
      --m_pos;
    }
  }
  int peek() {
    int c = get();
    unget(c);
    return c;
  }
  // The next block; one holding a NUL byte is cut where the NUL's line begins in it (or at the
  // NUL, where its line began before), and nothing after it is read.
  bool refill() {
    m_pos = 0;
    m_len = 0;
    if (m_nulAhead) {
      m_nul = true;
      return false;
    }
    const size_t got = fread(m_buf.data(), 1, m_buf.size(), m_f);
    const char* nul = static_cast<const char*>(memchr(m_buf.data(), '\0', got));
    if (nul == nullptr) {
      m_len = got;
      if (got > 0) m_blockAtLineStart = m_buf[got - 1] == '\n';
      return got > 0;
    }
    size_t stop = static_cast<size_t>(nul - m_buf.data());
    while (stop > 0 && m_buf[stop - 1] != '\n') --stop;
    if (stop == 0 && !m_blockAtLineStart) stop = static_cast<size_t>(nul - m_buf.data());
    m_len = stop;
    m_nulAhead = true;
    if (m_len == 0) m_nul = true;
    return m_len > 0;
  }
  void skipSpace() {
    int c;
    do {
      c = get();
    } while (c != EOF && isSpace(c));
    unget(c);
  }
  // Fast path of a word: when it lies whole inside the buffer (a blank follows it there; no
  // newline in a word, so the line stays), 1 with the word at *text .. *text + *len - 1 and the
  // reading point after it, or 0 with tooLong() raised; -1 when the word is not whole in the
  // buffer (or a character was put back) and must be read character by character.
  int bufferedWord(const char** text, size_t* len, size_t maxWord) {
    if (m_back != kNone) return -1;
    size_t end = m_pos;
    while (end < m_len && !isSpace(static_cast<unsigned char>(m_buf[end]))) ++end;
    if (end == m_len) return -1;
    if (end - m_pos > maxWord) {
      m_pos += maxWord;
      m_tooLong = true;
      return 0;
    }
    *text = m_buf.data() + m_pos;
    *len = end - m_pos;
    m_pos = end;
    return 1;
  }
  bool readWord(std::string* out, size_t maxWord) {
    out->clear();
    const char* text = nullptr;
    size_t len = 0;
    const int whole = bufferedWord(&text, &len, maxWord);
    if (whole == 1) out->assign(text, len);
    if (whole >= 0) return whole == 1;
    int c = get();
    while (c != EOF && !isSpace(c)) {
      if (out->size() >= maxWord) {
        m_tooLong = true;
        unget(c);
        return false;
      }
      out->push_back(static_cast<char>(c));
      c = get();
    }
    unget(c);
    return true;
  }
  // Collects the characters of a number and converts them; too long a number fails.
  bool readInt(int* out) {
    std::string& s = m_num;
    s.clear();
    int c = get();
    if (c == '+' || c == '-') {
      s.push_back(static_cast<char>(c));
      c = get();
    }
    while (c != EOF && isdigit(c) && s.size() < 64) {
      s.push_back(static_cast<char>(c));
      c = get();
    }
    unget(c);
    int v = 0;
    if (parseInt(s.c_str(), &v) != IntParse::Ok) return false;
    *out = v;
    return true;
  }
  // A real number as "%lf" takes it: an optional sign, then "nan", "inf" or "infinity" (any
  // case), a hexadecimal number ("0x1.8p-2") or a decimal one with optional fraction and exponent.
  bool readDouble(double* out) {
    std::string& s = m_num;
    s.clear();
    int c = get();
    auto take = [&]() {
      s.push_back(static_cast<char>(c));
      c = get();
    };
    if (c == '+' || c == '-') take();
    if (c == 'n' || c == 'N' || c == 'i' || c == 'I') {
      const char* word = (c == 'n' || c == 'N') ? "nan" : "infinity";
      size_t q = 0;
      while (word[q] != '\0' && c != EOF && tolower(c) == word[q]) {
        take();
        ++q;
      }
      unget(c);
      if (q != 3 && q != 8) return false;  // "infinity" begun must be finished
    } else {
      bool hex = false;
      if (c == '0') {
        take();
        if (c == 'x' || c == 'X') {
          take();
          hex = true;
        }
      }
      auto isDigit = [&](int ch) { return ch != EOF && (hex ? isxdigit(ch) : isdigit(ch)) != 0; };
      int nDigits = 0;
      while (isDigit(c) && s.size() < 400) {
        take();
        ++nDigits;
      }
      if (c == '.') {
        take();
        while (isDigit(c) && s.size() < 400) {
          take();
          ++nDigits;
        }
      }
      // "0x" followed by neither a digit nor a point converts nothing, as in the system's scan.
      if (hex && nDigits == 0 && s.back() != '.') {
        unget(c);
        return false;
      }
      if (hex ? (c == 'p' || c == 'P') : (c == 'e' || c == 'E')) {
        take();
        if (c == '+' || c == '-') take();
        while (c != EOF && isdigit(c) && s.size() < 400) take();
      }
      unget(c);
    }
    char* end = nullptr;
    double v = strtod(s.c_str(), &end);
    if (end == s.c_str()) return false;
    *out = v;
    return true;
  }

  static constexpr int kNone = -2;
  FILE* m_f;
  std::vector<char> m_buf;
  size_t m_pos = 0;
  size_t m_len = 0;
  int m_back = kNone;
  bool m_lastFromBack = false;
  long long m_line = 1;  // 64 bits, like m_lineNo
  bool m_tooLong = false;
  bool m_blockAtLineStart = true;  // the next block begins a line
  bool m_nulAhead = false;         // the buffer was cut before a NUL byte
  bool m_nul = false;              // and reading got there
  std::string m_num;
  std::string m_token;
};

// Ends the fp reader on an error found on the line of the reading point: the message, or the NUL
// message in its place where that line holds a NUL byte. Always false.
__attribute__((format(printf, 3, 4))) bool fpError(PatternScanner& sc, const char* path,
                                                   const char* format, ...) {
  if (sc.nulOnLine()) return reportNul("fp file", path, sc.line());
  va_list args;
  va_start(args, format);
  vfprintf(hsErr(), format, args);
  va_end(args);
  return false;
}

bool reportBadWord(PatternScanner& sc, const char* path, size_t limit) {
  return fpError(sc, path, "ERROR: Word longer than %d characters in fp file '%s' (line #%lld).\n",
                 static_cast<int>(limit), path, sc.line());
}

// A count line of the fp file's header (pattern with one %d): false, after the message naming
// the count's kind, unless it reads a count of 1 .. max.
bool readCount(PatternScanner& sc, const char* path, const char* pattern, int max,
               const char* kind, int* n) {
  void* outs[] = {n};
  int rc = sc.scan(pattern, outs, kMaxWord);
  if (rc != 1 || *n < 1 || *n > max) {
    if (rc != 1) *n = -1;
    return fpError(sc, path, "ERROR: Bad number of %s (%d) in fp file.\n", kind, *n);
  }
  return true;
}

// Does p (a position in the record's coordinates) count under the window and the region lists?
bool hitCounts(long long p, long long tss, const GeneLocationInfo& loc, const Interval* use,
               int nUse, const Interval* ignore, int nIgnore) {
  if (p < tss + loc.getFrom() || p > tss + loc.getTo()) return false;
  bool inUse = false;
  for (int q = 0; q < nUse && !inUse; ++q) inUse = use[q].from <= p && p <= use[q].to;
  if (!inUse) return false;
  for (int q = 0; q < nIgnore; ++q) {
    if (ignore[q].from <= p && p <= ignore[q].to) return false;
  }
  return true;
}

}  // namespace

// ---- readFingerprints ---------------------------------------------------------------------------

bool readFingerprints(const char* path, const PwmSet* pwms, const BgSet* bg, eGeneIdType idType,
                      NamedIdsSet* tfIds, NamedIdsSet* promIds, Fingerprints* fps,
                      GeneLocationInfo& loc, int maxHits) {
  bool tfOk = tfIds->init(2000);
  bool promOk = promIds->init(40000);
  FileCloser in{openInput(tfOk && promOk, "ERROR: Problems initializing TFs/promoters id sets.\n",
                          path, "ERROR: Can't read fp file '%s'.\n")};
  if (in.f == nullptr) return false;
  PatternScanner sc(in.f);

  // Header and factor lines.
  int nTFs = -1;
  if (!readCount(sc, path, "%d PWMs:\n", 2000, "TFs", &nTFs)) return false;
  std::vector<bool> used(static_cast<size_t>(nTFs), false);
  std::unordered_set<std::string> inFile;  // names of the PWM set that a factor line has
  std::string id, length, species;
  for (int k = 0; k < nTFs; ++k) {
    double threshold = 0;
    id.clear();
    length.clear();
    species.clear();
    void* outs[] = {&id, &length, &threshold, &species};
    int rc = sc.scan(" %s ; length: %s ; threshold: %lf ; species: %s\n", outs, kMaxWord);
    if (sc.tooLong() || sc.hasNul()) return reportBadWord(sc, path, kMaxWord);
    if ((rc != 3 && rc != 4) || id.empty()) {
      return fpError(sc, path,
                     "ERROR: Bad TF id/length/threshold/species (#%d: %s) in fp file (rc=%d).\n", k,
                     id.c_str(), rc);
    }
    if (pwms != nullptr) {
      if (!pwms->hash.contains(id.c_str(), nullptr)) continue;
      inFile.insert(id);
    }
    std::string name = id + "(" + species + "),length=" + length;
    if (name.size() > static_cast<size_t>(kHashMaxString)) {
      fprintf(hsErr(), "WARNING: Can't add species info and TF length to TF name (%s) - too long.\n",
              id.c_str());
      name = id;
    }
    if (!tfIds->addNamedId(name.c_str())) {
      fprintf(hsErr(), "ERROR: Couldn't add TF id (#%d: %s) to set.\n", k, name.c_str());
      return false;
    }
    used[k] = true;
  }

  int nProms = -1;
  if (!readCount(sc, path, "%d fingerprints:\n", 40000, "promoters", &nProms)) return false;
  // One column per factor in use; rows are allocated as kept records arrive.
  if (!fps->init(tfIds->size(), nProms)) {
    fprintf(hsErr(), "ERROR: Failed to initialize fingerprints.\n");
    return false;
  }

  std::string ensid, llid, orgDBsym, externalId, transcriptId, chr;
  int location, strand, geneLength, nExons;
  GeneStructure g;
  Interval use[kMaxIntervals], ignore[kMaxIntervals];
  int positions[kMaxHitsLocations];
  int nKept = 0;
  for (int r = 0; r < nProms; ++r) {
    ensid.clear();
    {
      void* outs[] = {&ensid};
      int rc = sc.scan("%s ", outs, kMaxWord);
      if (sc.tooLong() || sc.hasNul()) return reportBadWord(sc, path, kMaxWord);
      if (rc != 1 || ensid.empty()) {
        return fpError(sc, path, "ERROR: Bad ensid (#%d: %s) in fp file.\n", r, ensid.c_str());
      }
    }
    {
      void* outs[] = {&llid, &orgDBsym, &externalId, &transcriptId, &chr, &location, &strand,
                      &geneLength, &nExons, &g.upstreamStart, &g.upstreamEnd, &g.exon1Start,
                      &g.exon1End, &g.intron1Start, &g.intron1End, &g.exon2Start, &g.exon2End,
                      &g.intron2Start, &g.intron2End, &g.cdsStart, &g.cdsEnd};
      int rc = sc.scan(
          "LLid=%s orgDBsym=%s ExternalId=%s TranscriptId=%s chr=%s Location=%d Strand=%d "
          "GeneLength=%d nExons=%d UpstreamStart=%d UpstreamEnd=%d Exon1Start=%d Exon1End=%d "
          "Intron1Start=%d Intron1End=%d Exon2Start=%d Exon2End=%d Intron2Start=%d "
          "Intron2End=%d CdsStart=%d CdsEnd=%d ",
          outs, kMaxWord);
      if (sc.tooLong() || sc.hasNul()) return reportBadWord(sc, path, kMaxWord);
      if (rc != 21) {
        return fpError(sc, path, "ERROR: Can't read gene information of %s in fp file.\n",
                       ensid.c_str());
      }
    }
    long long tss = static_cast<long long>(g.upstreamEnd) + 1;

    const std::string* chosen;
    switch (idType) {
      case GENE_ID_ENSID: chosen = &ensid; break;
      case GENE_ID_LLID: chosen = &llid; break;
      case GENE_ID_ORGDBSYM: chosen = &orgDBsym; break;
      case GENE_ID_EXTERNAL: chosen = &externalId; break;
      default:
        fprintf(hsErr(), "ERROR: Unknown gene-id type: %d.\n", static_cast<int>(idType));
        return false;
    }
    const char* promName = chosen->c_str();
    // An earlier record with the same id wins; the background list, when given, restricts.
    bool keep = !chosen->empty() && *chosen != "-" && promIds->getId(promName) < 0 &&
                (bg == nullptr || bg->hash.contains(promName, nullptr));
    if (keep && !promIds->addNamedId(promName)) {
      fprintf(hsErr(), "ERROR: Couldn't add promoter id (#%d: %s) to set.\n", r, promName);
      return false;
    }
    int row = nKept;
    if (keep && !fps->growRows(row + 1)) return false;

    int nUse = GeneLocationInfo::buildIntervals(g, loc.getUse(), loc.getNUse(), use);
    int nIgnore = GeneLocationInfo::buildIntervals(g, loc.getIgnore(), loc.getNIgnore(), ignore);

    int col = 0;
    for (int k = 0; k < nTFs; ++k) {
      const char* text = nullptr;
      size_t len = 0;
      int rc = sc.scanToken(&text, &len, kMaxToken);
      if (sc.tooLong() || sc.hasNul()) return reportBadWord(sc, path, kMaxToken);
      if (rc != 1) {
        return fpError(sc, path, "ERROR: Can't read value #%d in fingerprint of %s in fp file.\n",
                       k, promName);
      }
      // The token is text[0 .. len-1]; the character after it is a blank or the end of a copy.
      const char* slash = static_cast<const char*>(memchr(text, '/', len));
      if (slash == nullptr) {
        return fpError(
            sc, path,
            "ERROR: Can't find effective length for TF #%d in fingerprint of %s in fp file.\n", k,
            promName);
      }
      const char* tokenEnd = text + len;
      int effLen = 0;
      const char* end = nullptr;
      if (parseInt(slash + 1, &effLen, &end) != IntParse::Ok) {
        return fpError(
            sc, path,
            "ERROR: Can't read effective length for TF #%d in fingerprint of %s in fp file.\n", k,
            promName);
      }
      if (end != tokenEnd) {
        return fpError(
            sc, path,
            "ERROR: Bad effective length '%s' for TF #%d in fingerprint of %s in fp file '%s' "
            "(line #%lld).\n",
            std::string(slash + 1, tokenEnd).c_str(), k, promName, path, sc.line());
      }
      if (effLen < 0) {
        return fpError(
            sc, path,
            "ERROR: Negative effective length (%d) for TF #%d in fingerprint of %s in fp file "
            "'%s' (line #%lld).\n",
            effLen, k, promName, path, sc.line());
      }
      if (!used[k]) continue;

      int counted = 0;
      if (!(slash == text + 1 && text[0] == '-')) {
        // Positions are read left to right, one whole integer between commas each.
        const char* p = text;
        for (;;) {
          int pos = 0;
          if (parseInt(p, &pos, &end) != IntParse::Ok) {
            return fpError(
                sc, path,
                "ERROR: Can't read hit location #%d of TF #%d in fingerprint of %s in fp "
                "file.\n",
                counted, k, promName);
          }
          if (end != slash && *end != ',') {
            const char* stop = p;
            while (stop != slash && *stop != ',') ++stop;
            return fpError(
                sc, path,
                "ERROR: Bad hit location '%s' of TF #%d in fingerprint of %s in fp file '%s' "
                "(line #%lld).\n",
                std::string(p, stop).c_str(), k, promName, path, sc.line());
          }
          if (hitCounts(pos, tss, loc, use, nUse, ignore, nIgnore)) {
            if (counted < kMaxHitsLocations) {
              long long rel = pos - tss;
              if (rel < INT_MIN || rel > INT_MAX) {
                return fpError(
                    sc, path,
                    "ERROR: Hit location #%d of TF #%d in fingerprint of %s is too far from "
                    "the TSS.\n",
                    counted, k, promName);
              }
              positions[counted] = static_cast<int>(rel);
            }
            ++counted;
          }
          if (end == slash) break;
          p = end + 1;
        }
      }
      if (keep) {
        int e = counted < maxHits ? counted : maxHits;
        fps->setHits(row, col, e);
        fps->setValue(row, col, effLen > 0 ? (e + 0.05) / (effLen + 0.5) : 0.0);
        // The row is new: a cell without positions has nothing to replace.
        int nPos = e < kMaxHitsLocations ? e : kMaxHitsLocations;
        if (nPos > 0) fps->setHitsLocations(row, col, nPos, positions);
        fps->setEffLength(row, col, effLen);
      }
      ++col;
    }
    if (keep) ++nKept;
  }
  // The declared count is the whole file: a further record or any other text is an error.
  if (!sc.atEnd()) {
    return fpError(
        sc, path,
        "ERROR: Text after the last of the %d fingerprints in fp file '%s' (line #%lld).\n", nProms,
        path, sc.line());
  }
  // Names of the PWM set that the file lacks would drop out unseen, leaving only the counts.
  if (pwms != nullptr && tfIds->size() > 0) {
    std::vector<std::string> missing;
    for (const std::string& name : pwms->names) {
      if (inFile.count(name) == 0) missing.push_back(name);
    }
    if (!missing.empty()) {
      fprintf(hsErr(),
              "WARNING: %d PWMs of the PWM-set are not in fp file '%s' and were ignored: %s.\n",
              static_cast<int>(missing.size()), path, namesList(missing).c_str());
    }
  }
  return fps->setNProms(nKept);
}

// ---- readTargetSets -----------------------------------------------------------------------------

bool readTargetSets(const char* path, const NamedIdsSet* promIds, TargetSets* sets) {
  FileCloser in{openInput(sets->init(), "ERROR: Problems initializing target-sets.\n", path,
                          "ERROR: Can't read target-sets file '%s'.\n")};
  if (in.f == nullptr) return false;
  LineReader lr(in.f);
  std::string name, idWord;
  int notFound = 0;
  std::vector<int> setIds;  // every set id of the file, in order of first appearance
  std::unordered_set<int> seen;
  for (;;) {
    const int rc = lr.next();
    if (rc < 0) {
      fprintf(hsErr(), "ERROR: Problems reading target-sets (line #%lld).\n", lr.lineNo() + 1);
      return false;
    }
    if (rc == 0) {
      // A set none of whose promoters is known would vanish unseen, leaving only the total.
      if (sets->getNSets() > 0) {
        std::unordered_set<int> kept;
        for (int j = 0; j < sets->getNSets(); ++j) kept.insert(sets->getSetId(j));
        std::vector<std::string> dropped;
        for (int id : setIds) {
          if (kept.count(id) == 0) dropped.push_back(std::to_string(id));
        }
        if (!dropped.empty()) {
          fprintf(hsErr(),
                  "WARNING: %d target-sets have no promoter in BG set and were ignored: %s.\n",
                  static_cast<int>(dropped.size()), namesList(dropped).c_str());
        }
      }
      if (notFound > 0) {
        fprintf(hsErr(),
                "WARNING: Total of %d promoters in target-sets were not found in BG set and "
                "ignored.\n",
                notFound);
      }
      return true;
    }
    const long long n = lr.lineNo();
    if (!lineUsable(lr, "target-sets file", path)) return false;
    // "name [set-id]": a name alone means set 0; anything after the id is ignored.
    size_t len = 0;
    const char* word = wordAt(lr.text(), &len);
    if (len == 0) {
      fprintf(hsErr(), "ERROR: Problems reading promoter name and/or set id (line #%lld).\n", n);
      return false;
    }
    name.assign(word, len);
    size_t idLen = 0;
    const char* id = wordAt(word + len, &idLen);
    int setId = 0;
    if (idLen > 0) {
      const char* end = nullptr;
      if (parseInt(id, &setId, &end) != IntParse::Ok || end != id + idLen) {
        idWord.assign(id, idLen);
        fprintf(hsErr(), "ERROR: Bad target-set id '%s' in target-sets file '%s' (line #%lld).\n",
                idWord.c_str(), path, n);
        return false;
      }
      if (setId == 0) {
        fprintf(hsErr(), "ERROR: Target-set id may not be %d (line #%lld).\n", 0, n);
        return false;
      }
    }
    if (seen.insert(setId).second) setIds.push_back(setId);
    int promId = promIds->getId(name.c_str());
    if (promId < 0) {
      ++notFound;
      continue;
    }
    if (!sets->addPromToTarSet(promId, name.c_str(), setId)) {
      fprintf(hsErr(), "ERROR: Problems adding promoter #%d (%s) to target-set %d.\n", promId,
              name.c_str(), setId);
      return false;
    }
  }
}
