// Variable id space table: two names and key/value attributes per integer id, with the maps from
// first name and from attribute value back to the id.
//
// Filled from a TAB-separated id table (read_tab) or with generated names (init_idspace). Table
// lines: id (blanks and TABs before it skipped), TAB, (ignored text,) first name, TAB, second
// name, then TAB key TAB value pairs.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class VarIdSpace {
 public:
  VarIdSpace() = default;

  // Largest id of an id table: the three tables hold about 90 bytes per id up to it (900 MB at
  // the bound).
  static constexpr int kMaxId = 10000000;

  // Adds every line of an id table; source names it in messages. A line whose first field is not
  // an id in 0 .. kMaxId (a text line included), one with fewer than 3 fields and a key without
  // value are fatal, naming file and line.
  void read_tab(std::istream& in, const std::string& source);
  // Names "Gene<i>" (first and second) for the ids 0 .. n - 1; the tables get n + 1 entries.
  void init_idspace(int n);

  const std::vector<std::string>& get_names() const { return m_names; }
  const std::vector<std::string>& get_alt_names() const { return m_alt_names; }
  const std::vector<std::list<std::pair<std::string, std::string> > >& get_attrs() const {
    return m_attrs;
  }
  const std::map<int, int>& get_id_map() const { return m_id_map; }
  const std::map<std::string, int>& get_name2id() const { return m_name2id; }
  const std::map<std::string, int>& get_attr2id() const { return m_attr2id; }

 private:
  std::vector<std::string> m_names;
  std::vector<std::string> m_alt_names;
  std::vector<std::list<std::pair<std::string, std::string> > > m_attrs;
  std::map<int, int> m_id_map;
  std::map<std::string, int> m_name2id;
  std::map<std::string, int> m_attr2id;
};
