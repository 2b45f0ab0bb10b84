// Model variable kinds and the factory table that makes them by type name.
//
// Each kind fixes three numbers: its type code (the table row of its first name, so that the
// universe can report the name back), a kind constant and its state count. The factory is built
// during static initialisation and lives until the process ends.
#include "model/modelvar.h"

template <class S>
ModelVar<S>::ModelVar(int id) : ModelVarBase(StateKind<S>::type, StateKind<S>::kind, id) {}

template <class S>
int ModelVar<S>::get_state_card() const {
  return StateKind<S>::card;
}

template class ModelVar<zol_prot_state>;
template class ModelVar<zol_mrna_state>;
template class ModelVar<zol_complex_state>;
template class ModelVar<zol_event_state>;
template class ModelVar<zol_stimu_state>;
template class ModelVar<zol_gene_state>;
template class ModelVar<zol_tf_state>;

namespace {

using ModelVarCreator = ModelVarBase* (*)(int);

const char* const model_var_names[] = {"protein",
                                       "mrna",
                                       "complex",
                                       "event",
                                       "stimu",
                                       "gene",
                                       "tf",
                                       "InternalMetabolite",
                                       "ExternalMetabolite",
                                       "activeProtein",
                                       "notActiveProtein",
                                       "mRNA",
                                       nullptr};

template <class S>
constexpr ModelVarCreator make_of = &Factory1Make<ModelVarBase, ModelVar<S>, int>::func;

const ModelVarCreator model_var_creators[] = {
    make_of<zol_prot_state>,  make_of<zol_mrna_state>,  make_of<zol_complex_state>,
    make_of<zol_event_state>, make_of<zol_stimu_state>, make_of<zol_gene_state>,
    make_of<zol_tf_state>,    make_of<zol_mrna_state>,  make_of<zol_mrna_state>,
    make_of<zol_mrna_state>,  make_of<zol_mrna_state>,  make_of<zol_mrna_state>};

// Built on first use, and at the latest by this file's static initialiser.
[[maybe_unused]] Factory1<ModelVarBase, int>& model_var_gen_at_start = model_var_gen();

}  // namespace

Factory1<ModelVarBase, int>& model_var_gen() {
  static Factory1<ModelVarBase, int> gen(model_var_names, model_var_creators, 12, nullptr);
  return gen;
}
