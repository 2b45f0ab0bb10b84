// Gene universe readers and look-ups.
//
// Both tables are read line by line and keep the file contract: a line that is not a record is
// fatal, named by file and line. The full table reader makes each variable through the model
// variable factory at its id (a later record of the same id replaces the earlier variable), fills
// the name, alias and synonym maps (a later record of the same key wins), and at the end cuts the
// variable table to the largest id read plus one.
#include "model/varuniverse.h"

#include <climits>
#include <iostream>
#include <istream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/modelvar.h"

namespace {
const std::string kEmpty;
// Ids index dense tables of about 80 bytes an id (the universe's own, and the per-gene lists of the
// analyses): at the bound a gene id costs under 1 GB. Real genomes have at most tens of thousands of
// genes, numbered densely from 0.
constexpr int kMaxId = 10000000;
}  // namespace

VarUniverse::VarUniverse(ValSpaceBase* val_space) : m_val_space(val_space) {}

VarUniverse::~VarUniverse() {
  for (ModelVarBase* v : m_vars) delete v;
}

int VarUniverse::find(const std::map<std::string, int>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? -1 : it->second;
}

const std::string& VarUniverse::get_name(int id) const {
  if (id < 0 || id >= num_vars() || !m_vars[id]) return kEmpty;
  return m_vars[id]->m_name;
}

const std::string& VarUniverse::get_alias(int id) const {
  if (id < 0 || id >= static_cast<int>(m_aliases.size())) return kEmpty;
  return m_aliases[id];
}

ModelVarBase* VarUniverse::put_var(const char* type_name, int id) {
  if (id >= num_vars()) m_vars.resize(static_cast<size_t>(id) + 1, nullptr);
  // The alias table only grows: after a second fill it may be longer than the variable table.
  if (id >= static_cast<int>(m_aliases.size())) m_aliases.resize(static_cast<size_t>(id) + 1);
  delete m_vars[id];
  m_vars[id] = model_var_gen().make(type_name, id);
  return m_vars[id];
}

void VarUniverse::finish_read(int max_id) {
  for (size_t i = static_cast<size_t>(max_id + 1); i < m_vars.size(); ++i) delete m_vars[i];
  m_vars.resize(static_cast<size_t>(max_id + 1));
  std::cerr << "max id is " << max_id << "\n"
            << "finish reading all objects" << std::endl;
}

void VarUniverse::read_short_tabs(std::istream& in, const std::string& source) {
  int max_id = -1;
  std::vector<char> seen;
  TableReader table(in, source);
  // A key given to a second gene moves to it; the user hears of both.
  auto claim = [&](std::map<std::string, int>& keys, const std::string& key, int id,
                   const char* what) {
    auto [it, fresh] = keys.emplace(key, id);
    if (!fresh && it->second != id) {
      std::cerr << table.where() << ": " << what << " " << key << " of gene " << it->second
                << " is given again to gene " << id << "; it now names gene " << id << std::endl;
      it->second = id;
    }
  };
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    if (f.size() != 3)
      FATAL(table.where() << ": a gene record is id, name and alias; found " << f.size()
                          << " fields");
    // Read wider than int, so that an id past int's range is refused quoting the table's bound.
    const long long id_read = table.to_long(f[0], "a gene id", LLONG_MIN, LLONG_MAX);
    if (id_read < 0 || id_read > kMaxId)
      FATAL(table.where() << ": gene id " << id_read << " is outside 0.." << kMaxId);
    const int id = static_cast<int>(id_read);
    ModelVarBase* var = nullptr;
    table.alloc("the gene table", [&] {
      if (static_cast<size_t>(id) >= seen.size()) seen.resize(static_cast<size_t>(id) + 1, 0);
      if (seen[id]) FATAL(table.where() << ": gene id " << id << " is given twice");
      seen[id] = 1;
      var = put_var("gene", id);
    });
    if (id > max_id) max_id = id;
    var->m_name = f[1];
    m_aliases[id] = f[2];
    claim(m_name_to_id, f[1], id, "name");
    claim(m_alias_to_id, f[2], id, "alias");
    if (var->m_id != id)
      FATAL_AT("VarUniverse", 98, "vars id " << var->m_id << " differs from " << id);
  }
  finish_read(max_id);
}

void VarUniverse::read_tabs(std::istream& objects, std::istream&, const std::string& source) {
  int max_id = -1;
  TableReader table(objects, source);
  while (table.next()) {
    // Id, then field 1 name, 2 type name, 3 and 4 unused, 5 alias, 6 a synonym: blank- or
    // TAB-separated tokens.
    const std::string& line = table.line();
    std::string field[7];
    size_t p = 0;
    int found = 0;
    for (; found <= 6; ++found) {
      while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
      if (p == line.size()) break;
      const size_t e = line.find_first_of(" \t", p);
      field[found] = line.substr(p, e == std::string::npos ? std::string::npos : e - p);
      p = e == std::string::npos ? line.size() : e;
    }
    const int id = table.to_int(field[0], "a gene id", 0, kMaxId);
    if (found < 7)
      table.fail("a gene record is an id and six fields; found " + std::to_string(found) +
                 " fields");
    if (model_var_gen().product(field[2].c_str(), false) < 0)
      FATAL("Didn't Find entry for " << field[2] << " (" << table.where() << ")");
    if (id > max_id) max_id = id;

    // Seventh column: one separator taken unexamined, then everything up to a TAB or the line
    // end; after a TAB, the rest of the line is a TAB-separated synonym list (an empty piece is
    // a synonym too).
    std::vector<std::string> synonyms;
    const size_t tab = p + 1 < line.size() ? line.find('\t', p + 1) : std::string::npos;
    if (tab != std::string::npos) {
      std::string piece;
      for (size_t i = tab + 1; i < line.size(); ++i) {
        if (line[i] == '\t') {
          synonyms.push_back(piece);
          piece.clear();
        } else {
          piece += line[i];
        }
      }
      synonyms.push_back(piece);
    }

    ModelVarBase* var = nullptr;
    table.alloc("the gene table", [&] { var = put_var(field[2].c_str(), id); });
    var->m_name = field[1];
    m_aliases[id] = field[5];
    for (const std::string& syn : synonyms) m_synonym_to_id[syn] = id;
    m_name_to_id[field[1]] = id;
    m_alias_to_id[field[5]] = id;
    m_synonym_to_id[field[6]] = id;
    if (var->m_id != id)
      FATAL_AT("VarUniverse", 62, "vars id " << var->m_id << " differs from " << id);
  }
  finish_read(max_id);
}

void VarUniverse::init_idspace(int n) {
  if (n < 0 || n > kMaxId) FATAL("init_idspace: bad gene count " << n);
  for (size_t i = static_cast<size_t>(n); i < m_vars.size(); ++i) delete m_vars[i];
  m_vars.resize(static_cast<size_t>(n), nullptr);
  for (int i = 0; i < n; ++i) {
    delete m_vars[i];
    ModelVarBase* var = m_vars[i] = model_var_gen().make("gene", i);
    var->m_name = "Gene" + std::to_string(i);
    m_name_to_id[var->m_name] = i;
  }
}

const char* VarUniverse::get_var_type_name(int id) const {
  if (id < 0 || id >= num_vars() || !m_vars[id])
    FATAL("get_var_type_name: no variable of id " << id);
  return model_var_gen().name(m_vars[id]->m_type);
}
