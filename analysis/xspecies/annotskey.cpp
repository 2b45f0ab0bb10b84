// Annotation key table reader.
#include "analysis/xspecies/annotskey.h"

#include <istream>
#include <new>

#include "base/error.h"

void AnnotsKey::read(std::istream& in) {
  int record = 0;
  int id;
  while (in >> id) {
    ++record;
    if (id < 0) FATAL("annotation key table record " << record << ": negative id " << id);
    std::string skip, key, text, desc;
    // A field ends only at a TAB; the end of input before it cuts the record short.
    for (std::string* f : {&skip, &key, &text, &desc}) {
      std::getline(in, *f, '\t');
      if (in.eof())
        FATAL("annotation key table record " << record << " (id " << id
                                             << ") is cut short by the end of input");
    }
    int unused;
    const bool more = static_cast<bool>(in >> unused);
    if (id >= (int)descs.size()) {
      try {
        descs.resize((size_t)id + 1);
        keys.resize((size_t)id + 1);
      } catch (const std::bad_alloc&) {
        FATAL("annotation key table record " << record << ": id " << id << " exhausts memory");
      }
    }
    key_ids[key] = id;
    descs[id] = desc;
    keys[id] = key;
    if (!more) break;
  }
}
