// Model variables: the named entities of a biological model (genes, proteins, mRNAs, factors ...)
// with a small fixed number of discrete states, and the factory that makes them by type name.
//
// The gene universe (varuniverse.h) makes one variable per table record through model_var_gen()
// and then sets its name; the type code lets it turn a variable back into its type name.
#pragma once

#include <string>

#include "base/factory.h"

// Abstract model variable. Every field but the name is fixed at creation.
class ModelVarBase {
 public:
  ModelVarBase(int type_code, int kind, int id) : m_type(type_code), m_kind(kind), m_id(id) {}
  virtual ~ModelVarBase() = default;
  ModelVarBase(const ModelVarBase&) = delete;
  ModelVarBase& operator=(const ModelVarBase&) = delete;

  // Number of discrete states of the variable.
  virtual int get_state_card() const = 0;

  int get_type() const { return m_type; }
  int get_kind() const { return m_kind; }
  int get_id() const { return m_id; }
  const std::string& get_name() const { return m_name; }
  void set_name(const std::string& name) { m_name = name; }

  int m_type;          // row of the kind's first name in the factory table
  int m_kind;          // a second fixed constant of the kind
  std::string m_name;  // empty until the universe names the variable
  int m_id;            // index in the owning universe
};

// State kinds: tag types that fix a variable's type code, kind constant and state count.
struct zol_prot_state {};
struct zol_mrna_state {};
struct zol_complex_state {};
struct zol_event_state {};
struct zol_stimu_state {};
struct zol_gene_state {};
struct zol_tf_state {};

// The fixed values of each state kind: type code, kind constant, number of states. Shared by
// ModelVar and the older zol_var (zolvar.h).
template <class S>
struct StateKind;
template <>
struct StateKind<zol_prot_state> {
  static constexpr int type = 0, kind = 2, card = 3;
};
template <>
struct StateKind<zol_mrna_state> {
  static constexpr int type = 1, kind = 0, card = 2;
};
template <>
struct StateKind<zol_complex_state> {
  static constexpr int type = 2, kind = 2, card = 3;
};
template <>
struct StateKind<zol_event_state> {
  static constexpr int type = 3, kind = 0, card = 2;
};
template <>
struct StateKind<zol_stimu_state> {
  static constexpr int type = 4, kind = 0, card = 2;
};
template <>
struct StateKind<zol_gene_state> {
  static constexpr int type = 5, kind = 3, card = 3;
};
template <>
struct StateKind<zol_tf_state> {
  static constexpr int type = 6, kind = 3, card = 3;
};

// A model variable of one state kind S. Instantiated (modelvar.cpp) for the seven kinds above.
template <class S>
class ModelVar : public ModelVarBase {
 public:
  explicit ModelVar(int id);
  int get_state_card() const override;
};

// The process-wide factory: "protein", "mrna", "complex", "event", "stimu", "gene", "tf" make the
// seven kinds with type codes 0 to 6; "InternalMetabolite", "ExternalMetabolite", "activeProtein",
// "notActiveProtein" and "mRNA" share the creator of "mrna" (type code 1). An unknown name is
// fatal.
Factory1<ModelVarBase, int>& model_var_gen();
