// Variable id space table (see varidspace.h).
#include "pgm/varidspace.h"

#include <cstdio>
#include <iostream>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"

// Each line gives one id its two names and attributes. A later line for the same id overwrites the
// names and appends its attributes.
void VarIdSpace::read_tab(std::istream& in, const std::string& source) {
  TableReader table(in, source);
  while (table.next()) {
    // White space before the id is skipped, TABs included; then the fields are split at TABs.
    const std::string& line = table.line();
    // Starts with one empty field, and each TAB opens a new one. For example, "4\ta" gives 2
    // fields and "2\ta\tb\tk\tv" gives 5.
    std::vector<std::string> fields(1);
    for (size_t k = line.find_first_not_of(" \t"); k < line.size(); ++k) {
      if (line[k] == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += line[k];
      }
    }
    // The first field is the id and ignored text after it, separated by blanks.
    const std::string& head = fields[0];
    // The id is the first blank-separated word of the first field. For example, "0 junk" gives
    // "0", while a first field with no word gives an empty text, which parse_int rejects.
    const size_t b = head.find_first_not_of(' ');
    const size_t e = head.find(' ', b);
    const std::string id_text =
        b == std::string::npos ? std::string() : head.substr(b, e == std::string::npos ? e : e - b);
    int id = 0;
    if (!parse_int(id_text, id))
      table.fail("Id that is not an int in reading var id space table: \"" + id_text + "\"");
    // Traces the field count of every line that gets this far.
    std::cerr << "line fields " << fields.size() << std::endl;
    // The id has already parsed as an int here, so a line with both faults reports the bad id
    // rather than the short field count.
    if (fields.size() < 3) {
      FATAL("Field number " << fields.size()
                            << " is too small (at least 3 fields are required) in reading var id "
                               "space table ("
                            << table.where() << ")");
    }
    if (id < 0) table.fail("Negative id " + std::to_string(id) + " in reading var id space table");
    if (id > kMaxId) {
      table.fail("Id " + std::to_string(id) + " is above the bound " + std::to_string(kMaxId) +
                 " in reading var id space table");
    }
    // The id and two names make 3 fields, and each key/value pair adds 2. An even count therefore
    // leaves a key without a value.
    if (fields.size() % 2 == 0)
      table.fail("Attribute key " + fields.back() + " has no value in reading var id space table");
    // The three tables only grow, to id + 1 entries; ids below with no line keep empty names.
    if (m_names.size() <= static_cast<size_t>(id)) {
      table.alloc("the id tables", [&] {
        m_names.resize(static_cast<size_t>(id) + 1);
        m_alt_names.resize(static_cast<size_t>(id) + 1);
        m_attrs.resize(static_cast<size_t>(id) + 1);
      });
    }
    m_names[id] = fields[1];
    m_alt_names[id] = fields[2];
    // Earlier names of the id keep their entries, and an attribute value maps to the last id that
    // gave it.
    m_name2id[fields[1]] = id;
    m_id_map[id] = id;
    for (size_t k = 3; k + 1 < fields.size(); k += 2) {
      m_attr2id[fields[k + 1]] = id;
      m_attrs[id].emplace_back(fields[k], fields[k + 1]);
    }
  }
}

// Resizing to n + 1 keeps the attributes of ids below n + 1 and leaves entry n as it was. It
// shrinks larger tables, and it does not touch the name and attribute maps.
void VarIdSpace::init_idspace(int n) {
  m_names.resize(n + 1);
  m_alt_names.resize(n + 1);
  m_attrs.resize(n + 1);
  for (int i = 0; i < n; ++i) {
    char name[32];
    // The buffer of 32 bytes holds "Gene" plus any int.
    std::snprintf(name, sizeof name, "Gene%d", i);
    m_names[i] = name;
    m_alt_names[i] = name;
    m_id_map[i] = i;
  }
}
