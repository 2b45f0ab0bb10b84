// Annotation key table reader.
#include "analysis/xspecies/annotskey.h"

#include <istream>

#include "base/tablereader.h"

namespace {
// The largest annotation id: every id up to the largest read holds a key and a description
// (about 64 bytes empty), so a table at the bound costs about 640 MB.
constexpr int kMaxAnnotId = 10000000;

size_t count_tabs(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\t';
  return n;
}
}  // namespace

void AnnotsKey::read(std::istream& in, const std::string& source) {
  TableReader t(in, source);
  while (t.next()) {
    // The id is the first word of the line; the rest of its field is discarded.
    std::string rec = t.line();
    const size_t b = rec.find_first_not_of(" \t");
    const size_t e = rec.find_first_of(" \t", b);
    const int id = t.to_int(rec.substr(b, e == std::string::npos ? e : e - b), "an annotation id",
                            0, kMaxAnnotId);
    // Fields end only at a TAB: a line end before the fourth TAB belongs to the field.
    while (count_tabs(rec) < 4) {
      if (!t.next())
        t.fail("the record of annotation id " + std::to_string(id) +
               " is cut short by the end of input");
      rec += "\n" + t.line();
    }
    std::string fields[4];
    size_t p = 0;
    for (std::string& f : fields) {
      const size_t tab = rec.find('\t', p);
      f = rec.substr(p, tab - p);
      p = tab + 1;
    }
    // The last field is an integer that is checked and not kept.
    std::string last = rec.substr(p);
    const size_t lb = last.find_first_not_of(" \t");
    last = lb == std::string::npos ? "" : last.substr(lb, last.find_last_not_of(" \t") + 1 - lb);
    t.to_int(last, "a final integer");
    const std::string& key = fields[1];
    const std::string& desc = fields[3];
    if (id >= (int)descs.size())
      t.alloc("the annotation key table", [&] {
        descs.resize((size_t)id + 1);
        keys.resize((size_t)id + 1);
      });
    key_ids[key] = id;
    descs[id] = desc;
    keys[id] = key;
  }
}
