// The older gene variables, their factory and the older universe's table reader.
//
// The object table gives one variable per record (made by the factory from its type name); the
// attribute table then hands each record's tokens to the named variable's set_attr. Bad records are
// fatal and named by their position: a negative id, non-numeric unused number fields, an attribute
// for a name the object table never gave, or a record cut short by the end of input.
#include "model/zolvar.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <limits>

#include "base/error.h"
#include "base/tablereader.h"
#include "base/numparse.h"

// ---- zol_basevar

zol_basevar::zol_basevar(zol_system* system, int id) : m_system(system), m_id(id) {}

void zol_basevar::set_attr(std::string&, std::string&, std::string&, std::string&) {
  std::cerr << "no recognized attributes for this variable\n";
}

// ---- zol_var<S>

template <class S>
zol_var<S>::zol_var(zol_system* system, int id) : zol_basevar(system, id) {
  m_type = StateKind<S>::type;
  m_kind = StateKind<S>::kind;
}

template <class S>
int zol_var<S>::get_state_card() const {
  return StateKind<S>::card;
}

template <class S>
zol_basevar* zol_var<S>::clone(zol_system* system) const {
  zol_var<S>* copy = new zol_var<S>(static_cast<const zol_basevar&>(*this));
  copy->m_system = system;
  return copy;
}

template <class S>
void zol_var<S>::get_state_dst(int) const {
  FATAL("should never get here in the state distribution of an older variable");
}

template class zol_var<zol_mrna_state>;
template class zol_var<zol_gene_state>;
template class zol_var<zol_tf_state>;

void zol_set_gene_id(int& gene_id, const std::string& attribute, const std::string& value) {
  if (attribute != "gene_id") return;
  gene_id = prefix_int(value.c_str());
}

// ---- factory

namespace {

using ZolCreator = zol_basevar* (*)(zol_system*, int);

const char* const zol_names[] = {"mrna",
                                 "mrna",
                                 "mrna",
                                 "mrna",
                                 "mrna",
                                 "gene",
                                 "tf",
                                 "InternalMetabolite",
                                 "ExtrenalMetabolite",
                                 "activeProtein",
                                 "mRNA",
                                 nullptr};

constexpr ZolCreator make_mrna = &Factory2Make<zol_basevar, zol_mrna, zol_system*, int>::func;
constexpr ZolCreator make_gene = &Factory2Make<zol_basevar, zol_gene, zol_system*, int>::func;
constexpr ZolCreator make_tf = &Factory2Make<zol_basevar, zol_tf, zol_system*, int>::func;

const ZolCreator zol_creators[] = {make_mrna, make_mrna, make_mrna, make_mrna, make_mrna, make_gene,
                                   make_tf,   make_mrna, make_mrna, make_mrna, make_mrna};

[[maybe_unused]] Factory2<zol_basevar, zol_system*, int>& zol_basevar_gen_at_start =
    zol_basevar_gen();

}  // namespace

Factory2<zol_basevar, zol_system*, int>& zol_basevar_gen() {
  static Factory2<zol_basevar, zol_system*, int> gen(zol_names, zol_creators, 11, nullptr);
  return gen;
}

bool compare(zol_basevar* const& a, zol_basevar* const& b) { return a->m_id == b->m_id; }

// ---- zol_varuniv

namespace {
// Ids index a dense table of pointers: an id at the bound costs about 160 MB.
constexpr int kMaxId = 20000000;
}  // namespace

zol_varuniv::~zol_varuniv() {
  for (zol_basevar* v : all_vars) delete v;
}

void zol_varuniv::read_tabs(std::istream& objects, std::istream& attributes,
                            const std::string& objects_source,
                            const std::string& attributes_source) {
  int max_id = -1;
  // Object records, one a line: id, name, type, two numbers, alias; the rest is ignored.
  TableReader table(objects, objects_source);
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    const int id = table.to_int(f[0], "an object id", 0, kMaxId);
    if (f.size() < 6)
      table.fail("an object record is id, name, type, two numbers and an alias; found " +
                 std::to_string(f.size()) + " fields");
    const std::string& name = f[1];
    const std::string& type = f[2];
    table.to_float(f[3], "a number");
    table.to_float(f[4], "a number");
    const std::string& alias = f[5];
    if (zol_basevar_gen().product(type.c_str(), false) < 0)
      FATAL("Didn't Find entry for " << type << " (" << table.where() << ")");
    if (id > max_id) max_id = id;
    std::cerr << "add var " << id << " " << name << " " << type << std::endl;

    // Grow by a quarter at a time, or straight to the id when that is not enough.
    const int size = static_cast<int>(all_vars.size());
    if (id >= size) {
      int grown = static_cast<int>(size * 1.25 + 1);
      table.alloc("the object table", [&] {
        all_vars.resize(grown > id ? grown : static_cast<size_t>(id) + 1, nullptr);
      });
    }
    delete all_vars[id];
    zol_basevar* var = all_vars[id] = zol_basevar_gen().make(type.c_str(), nullptr, id);
    var->m_name = name;
    m_name_to_id[name] = id;
    m_alias_to_id[alias] = id;
    if (var->m_id != id) FATAL_AT("varuniv", 31, "vars id " << var->m_id << " differs from " << id);
  }
  for (size_t i = static_cast<size_t>(max_id + 1); i < all_vars.size(); ++i) delete all_vars[i];
  all_vars.resize(static_cast<size_t>(max_id + 1));
  std::cerr << "max id is " << max_id << "\n"
            << "finish reading all objects" << std::endl;

  // Attribute records, one a line: variable name, attribute, value and two further tokens.
  TableReader attrs(attributes, attributes_source);
  while (attrs.next()) {
    std::vector<std::string> f = attrs.words();
    if (f.size() != 5)
      attrs.fail("an attribute record is a variable name, an attribute, a value and two further "
                 "tokens; found " + std::to_string(f.size()) + " fields");
    std::cerr << "attribute "
              << " " << f[0] << " " << f[1] << "\n";
    auto it = m_name_to_id.find(f[0]);
    const int vid = it == m_name_to_id.end() ? -1 : it->second;
    if (vid < 0 || vid >= static_cast<int>(all_vars.size()) || !all_vars[vid])
      attrs.fail("unknown variable " + f[0]);
    zol_basevar* var = all_vars[vid];
    std::cerr << "id for var name is " << vid << "\n"
              << "ptr at all_vars is " << reinterpret_cast<std::uintptr_t>(var) << std::endl;
    var->set_attr(f[1], f[2], f[3], f[4]);
  }
}

const char* zol_varuniv::get_var_type_name(int id) const {
  if (id < 0 || id >= static_cast<int>(all_vars.size()) || !all_vars[id])
    FATAL("get_var_type_name: no older variable of id " << id);
  return zol_basevar_gen().name(all_vars[id]->m_type);
}
