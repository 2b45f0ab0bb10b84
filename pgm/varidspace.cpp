// Variable id space table (see varidspace.h).
#include "pgm/varidspace.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <new>

#include "base/error.h"
#include "base/split.h"

void VarIdSpace::read_tab(std::istream& in) {
  std::vector<std::string> fields;
  int line = 1;  // 1-based number of the line being read
  for (;;) {
    // Skip the white space before the id ourselves, so that line numbers stay exact.
    while (std::isspace(in.peek())) {
      if (in.get() == '\n') ++line;
    }
    // A line that does not begin like a number ends the table; one that does must hold an int.
    const int first = in.peek();
    const bool numeric = std::isdigit(first) || first == '-' || first == '+';
    int id;
    if (!(in >> id)) {
      if (numeric) FATAL("Id that is not an int in reading var id space table at line " << line);
      return;
    }
    split_line(in, fields, '\t');
    if (fields.empty()) return;
    std::cerr << "line fields " << fields.size() << std::endl;
    if (fields.size() < 3) {
      FATAL("Field number " << fields.size()
                            << " is too small (at least 3 fields are required) in reading var id "
                               "space table at line "
                            << line);
    }
    if (id < 0) FATAL("Negative id " << id << " in reading var id space table at line " << line);
    if (fields.size() % 2 == 0) {
      FATAL("Attribute key " << fields.back()
                             << " has no value in reading var id space table at line " << line);
    }
    if (m_names.size() <= static_cast<size_t>(id)) {
      try {
        m_names.resize(static_cast<size_t>(id) + 1);
        m_alt_names.resize(static_cast<size_t>(id) + 1);
        m_attrs.resize(static_cast<size_t>(id) + 1);
      } catch (const std::bad_alloc&) {
        FATAL("No memory for id " << id << " in reading var id space table at line " << line);
      }
    }
    m_names[id] = fields[1];
    m_alt_names[id] = fields[2];
    m_name2id[fields[1]] = id;
    m_id_map[id] = id;
    for (size_t k = 3; k + 1 < fields.size(); k += 2) {
      m_attr2id[fields[k + 1]] = id;
      m_attrs[id].emplace_back(fields[k], fields[k + 1]);
    }
    ++line;
  }
}

void VarIdSpace::init_idspace(int n) {
  m_names.resize(n + 1);
  m_alt_names.resize(n + 1);
  m_attrs.resize(n + 1);
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Gene%d", i);
    m_names[i] = name;
    m_alt_names[i] = name;
    m_id_map[i] = i;
  }
}
