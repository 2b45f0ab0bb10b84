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
// Ids index a dense table; an id beyond any real universe would only exhaust memory.
constexpr int kMaxId = 100000000;
}  // namespace

zol_varuniv::~zol_varuniv() {
  for (zol_basevar* v : all_vars) delete v;
}

void zol_varuniv::read_tabs(std::istream& objects, std::istream& attributes) {
  int max_id = -1;
  int record = 0;
  int id;
  while (objects >> id) {
    ++record;
    std::string name, type, alias;
    float unused3, unused4;
    if (!(objects >> name >> type >> unused3 >> unused4 >> alias)) {
      if (objects.eof())
        FATAL("object table record " << record << " (id " << id
                                     << ") is cut short by the end of input");
      FATAL("object table record " << record << " (id " << id
                                   << "): fields 3 and 4 must be numbers");
    }
    if (id < 0) FATAL("object table record " << record << " (" << name << "): negative id " << id);
    if (id > kMaxId)
      FATAL("object table record " << record << " (" << name << "): id " << id << " too large");
    if (id > max_id) max_id = id;
    objects.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    std::cerr << "add var " << id << " " << name << " " << type << std::endl;

    // Grow by a quarter at a time, or straight to the id when that is not enough.
    const int size = static_cast<int>(all_vars.size());
    if (id >= size) {
      int grown = static_cast<int>(size * 1.25 + 1);
      all_vars.resize(grown > id ? grown : static_cast<size_t>(id) + 1, nullptr);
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

  record = 0;
  std::string var_name, attribute, value, third, fourth;
  while (attributes >> var_name) {
    ++record;
    if (!(attributes >> attribute >> value >> third >> fourth))
      FATAL("attribute record " << record << " (" << var_name
                                << ") is cut short by the end of input");
    std::cerr << "attribute "
              << " " << var_name << " " << attribute << "\n";
    auto it = m_name_to_id.find(var_name);
    const int vid = it == m_name_to_id.end() ? -1 : it->second;
    if (vid < 0 || vid >= static_cast<int>(all_vars.size()) || !all_vars[vid])
      FATAL("attribute record " << record << " (" << attribute << "): unknown variable "
                                << var_name);
    zol_basevar* var = all_vars[vid];
    std::cerr << "id for var name is " << vid << "\n"
              << "ptr at all_vars is " << reinterpret_cast<std::uintptr_t>(var) << std::endl;
    var->set_attr(attribute, value, third, fourth);
    var_name.clear();
    attribute.clear();
    value.clear();
    third.clear();
    fourth.clear();
  }
}

const char* zol_varuniv::get_var_type_name(int id) const {
  if (id < 0 || id >= static_cast<int>(all_vars.size()) || !all_vars[id])
    FATAL("get_var_type_name: no older variable of id " << id);
  return zol_basevar_gen().name(all_vars[id]->m_type);
}
