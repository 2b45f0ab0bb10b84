// The older family of gene variables ("zol" classes), kept beside the model variables: the
// abstract zol_basevar, the state-kind template zol_var<S>, the concrete kinds zol_mrna, zol_gene
// and zol_tf that the factory zol_basevar_gen() makes by name, and the older universe zol_varuniv
// with its object and attribute tables.
//
// The family carries no behaviour beyond cloning and attribute setting: its state operations do
// nothing, return 0 or end the process. Nothing in the system reads its tables; it is library code.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/factory.h"
#include "model/modelvar.h"  // the state-kind tags

class zol_system;
class zol_expnode;
class binned_distrib;

class zol_basevar {
 public:
  // Type code and kind constant are set by the kind's constructor.
  zol_basevar(zol_system* system, int id);
  virtual ~zol_basevar() = default;

  virtual int get_state_card() const = 0;
  // A new variable of the implementing template class, owned by the caller.
  virtual zol_basevar* clone(zol_system* system) const = 0;
  virtual void get_state_dst(int state) const = 0;
  virtual float get_state_prob(int state, int value) const = 0;
  virtual void add_tf_rule(zol_expnode* rule) = 0;
  virtual void del_tf_rule(zol_expnode* rule) = 0;
  virtual void eval(int step) = 0;
  virtual void calc(int step, binned_distrib& dst) = 0;
  // Understands no attribute: says so on standard error.
  virtual void set_attr(std::string& attribute, std::string& value, std::string& third,
                        std::string& fourth);

  zol_system* m_system;  // owning network system, not owned
  int m_type = 0;        // factory row of the kind's name: 1 mrna, 5 gene, 6 tf
  int m_kind = 0;        // per-kind constant
  std::string m_name;
  int m_id;
  std::list<zol_expnode*> m_tf_rules;  // rule nodes, shared, not owned
  int m_cur_state = 0;                 // state slots of the older simulator, cleared at creation
  int m_next_state = 0;

 protected:
  zol_basevar(const zol_basevar&) = default;
  zol_basevar& operator=(const zol_basevar&) = default;
};

// The base interface for one state kind S (zol_mrna_state: 2 states; zol_gene_state and
// zol_tf_state: 3). Instantiated in zolvar.cpp for those three kinds.
template <class S>
class zol_var : public zol_basevar {
 public:
  zol_var(zol_system* system, int id);
  int get_state_card() const override;
  // Copies the base part (rule nodes shared) into a plain zol_var<S> of the new system; a derived
  // kind's gene id is not carried over.
  zol_basevar* clone(zol_system* system) const override;
  void get_state_dst(int state) const override;  // never to be reached: fatal
  float get_state_prob(int, int) const override { return 0.0f; }
  void add_tf_rule(zol_expnode*) override {}
  void del_tf_rule(zol_expnode*) override {}
  void eval(int) override {}
  void calc(int, binned_distrib&) override {}

 protected:
  explicit zol_var(const zol_basevar& part) : zol_basevar(part) {}
};

extern template class zol_var<zol_mrna_state>;
extern template class zol_var<zol_gene_state>;
extern template class zol_var<zol_tf_state>;

// Reads the attribute "gene_id" as a decimal integer (leading digits, 0 when none); ignores others.
void zol_set_gene_id(int& gene_id, const std::string& attribute, const std::string& value);

class zol_mrna : public zol_var<zol_mrna_state> {
 public:
  zol_mrna(zol_system* system, int id) : zol_var(system, id) {}
  void set_attr(std::string& attribute, std::string& value, std::string&, std::string&) override {
    zol_set_gene_id(m_gene_id, attribute, value);
  }
  int m_gene_id = -1;
};

class zol_gene : public zol_var<zol_gene_state> {
 public:
  zol_gene(zol_system* system, int id) : zol_var(system, id) {}
  void set_attr(std::string& attribute, std::string& value, std::string&, std::string&) override {
    zol_set_gene_id(m_gene_id, attribute, value);
  }
  int m_gene_id = -1;
};

class zol_tf : public zol_var<zol_tf_state> {
 public:
  zol_tf(zol_system* system, int id) : zol_var(system, id) {}
  void set_attr(std::string& attribute, std::string& value, std::string&, std::string&) override {
    zol_set_gene_id(m_gene_id, attribute, value);
  }
  int m_gene_id = -1;
};

// The factory of the older kinds: "mrna" (five rows), "gene", "tf", "InternalMetabolite",
// "ExtrenalMetabolite" (sic: the table has always spelt it so), "activeProtein", "mRNA".
Factory2<zol_basevar, zol_system*, int>& zol_basevar_gen();

// True when the two variables carry the same id.
bool compare(zol_basevar* const& a, zol_basevar* const& b);

// The older universe: variables by id, name and alias maps, read from an object table and an
// attribute table.
class zol_varuniv {
 public:
  zol_varuniv() = default;
  ~zol_varuniv();  // destroys its variables
  zol_varuniv(const zol_varuniv&) = delete;
  zol_varuniv& operator=(const zol_varuniv&) = delete;

  // Objects: id, name, type name, two numbers (unused), alias, rest of the line skipped.
  // Attributes: variable name, attribute, value and two further tokens per record.
  // Both tables one record a line; a line that is not a record is fatal, naming the source (the
  // table's file name) and line.
  void read_tabs(std::istream& objects, std::istream& attributes,
                 const std::string& objects_source = "object table",
                 const std::string& attributes_source = "attribute table");
  const char* get_var_type_name(int id) const;

  std::vector<zol_basevar*> all_vars;  // by id; null where no record gave the id
  std::map<std::string, int> m_name_to_id;
  std::map<std::string, int> m_alias_to_id;
};
