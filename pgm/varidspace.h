// Variable id space table: two names and key/value attributes per integer id, with the maps from
// first name and from attribute value back to the id.
//
// Filled from a TAB-separated id table (read_tab) or with generated names (init_idspace). Table
// lines: id, TAB, (ignored text,) first name, TAB, second name, then TAB key TAB value pairs.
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

  // Adds the lines of an id table up to the end of input or the first line that does not begin
  // like a number. A line with fewer than 3 fields, an id beyond the int range, a negative id and
  // a key without value are fatal, naming the line.
  void read_tab(std::istream& in);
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
