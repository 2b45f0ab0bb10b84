// The gene universe: the table of model variables (genes) that an analysis works on, with every
// gene's dense id, name and alias and the look-ups from a name, an alias or a synonym to the id.
//
// Filled from the short gene table (id, name, alias; the enrichment program), from the full gene
// table (id, name, type, two unused fields, alias, synonym, a free seventh column and an optional
// TAB-separated synonym list; the data-set database and the species phylogeny), or as n generated
// genes "Gene0", "Gene1" ... (a universe for a bare data matrix). Users read the tables directly.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class ModelVarBase;
class ValSpaceBase;

class VarUniverse {
 public:
  // An empty universe; it keeps the value space pointer but neither uses nor owns it.
  explicit VarUniverse(ValSpaceBase* val_space);
  ~VarUniverse();  // destroys its variables
  VarUniverse(const VarUniverse&) = delete;
  VarUniverse& operator=(const VarUniverse&) = delete;

  // One record a line of three blank- or TAB-separated fields: id, name, alias. Every gene has
  // type "gene". A line that is not such a record, an id outside 0..10,000,000 and an id given
  // twice are fatal, naming source (the table's file name) and line, and so is a failed allocation
  // of the tables an id sizes; a name or alias given to two genes gets a warning line naming both,
  // and the later gene keeps it.
  void read_short_tabs(std::istream& in, const std::string& source = "gene table");
  // One record per line: id and six fields, a seventh column and an optional TAB-separated
  // synonym list. A line that is not such a record (cut short, an id that is not wholly an
  // integer in 0..10,000,000, an unknown type name) is fatal, naming source (the table's file
  // name) and line. The second stream is not read.
  void read_tabs(std::istream& objects, std::istream& second,
                 const std::string& source = "gene table");
  // n genes named "Gene" and their id, type "gene"; no aliases, no synonyms.
  void init_idspace(int n);

  // The factory name of the variable's type code ("mrna" for every kind made like "mrna").
  const char* get_var_type_name(int id) const;

  // Convenience look-ups; -1 when the key is absent.
  int num_vars() const { return static_cast<int>(m_vars.size()); }
  int id_of_name(const std::string& name) const { return find(m_name_to_id, name); }
  int id_of_alias(const std::string& alias) const { return find(m_alias_to_id, alias); }
  int id_of_synonym(const std::string& syn) const { return find(m_synonym_to_id, syn); }
  const std::string& get_name(int id) const;
  // Empty for an id that no record gave (a generated universe has no aliases at all).
  const std::string& get_alias(int id) const;
  ValSpaceBase* get_val_space() const { return m_val_space; }

  std::vector<ModelVarBase*> m_vars;   // by id; null where no record gave the id
  std::vector<std::string> m_aliases;  // by id; empty where no record gave the id
  std::map<std::string, int> m_name_to_id;
  std::map<std::string, int> m_alias_to_id;
  std::map<std::string, int> m_synonym_to_id;  // filled by the full table only
  ValSpaceBase* m_val_space;

 private:
  static int find(const std::map<std::string, int>& m, const std::string& key);
  // Makes the variable of a record at its id, growing the tables and dropping an earlier variable.
  ModelVarBase* put_var(const char* type_name, int id);
  // Cuts the variable table to max_id + 1 and writes the two closing lines.
  void finish_read(int max_id);
};
