// Species functional database: construction, the property-key loaders with the experiment key
// files, and the annotation and array-set loader.
#include "analysis/xspecies/speciesfuncdb.h"

#include <fstream>
#include <iostream>
#include <map>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

SpeciesFuncDB::SpeciesFuncDB(const SpeciesPhylogeny& phylo) : phylo_(phylo) {
  const int S = phylo_species_count(phylo_);
  classes_.resize(S);
  for (int i = 0; i < S; ++i) {
    VarUniverse* u = traced_univ(phylo_, i);
    if (!u) FATAL("Species " << i << " has no gene universe");
    dsets_.push_back(new StateDataSetReal(u));
    array_sets_.emplace_back(*traced_univ(phylo_, i));
  }
}

SpeciesFuncDB::~SpeciesFuncDB() {
  for (StateDataSetReal* d : dsets_) delete d;
}

void SpeciesFuncDB::write_expk_files() {
  for (size_t i = 0; i < dsets_.size(); ++i) {
    const std::string name = phylo_.m_sp_names[i] + "_expk.txt";
    std::ofstream out(name);
    if (!out) {
      std::cerr << "cannot create experiment key file " << name << std::endl;
      continue;
    }
    dsets_[i]->dump_expk(out);
    out.close();
    if (out.fail()) FATAL("cannot write experiment key file " << name);
  }
}

void SpeciesFuncDB::read_prop_key(std::istream& in) {
  const int S = (int)dsets_.size();
  int record = 0;
  int pid;
  while (in >> pid) {
    ++record;
    int sp;
    std::string unused, type;
    if (!(in >> sp >> unused >> type))
      FATAL("species property key table record " << record << " (property " << pid
                                                   << ") is cut short");
    if (sp < 0 || sp >= S)
      FATAL("species property key table record " << record << " (property " << pid
                                                   << "): species " << sp << " outside 0.."
                                                   << S - 1);
    const int sep = in.get();
    if (sep == '\n') FATAL_AT("SpeciesFuncDB", 31, "no params at property key table line " << pid);

    // Name and value pairs: a TAB switches from name to value and closes a pair; the line end
    // closes the pair in progress (a name alone is dropped), and so does the end of input. A
    // carriage return before the line end is dropped.
    std::map<std::string, std::string> params;
    std::string name, value;
    bool in_value = false;
    auto store = [&] {
      params[name] = value;
      std::cerr << "nm " << name << " is " << value << std::endl;
    };
    int c = sep == std::char_traits<char>::eof() ? sep : in.get();
    for (; c != std::char_traits<char>::eof(); c = in.get()) {
      if (c == '\r' && (in.peek() == '\n' || in.peek() == std::char_traits<char>::eof())) continue;
      if (c == '\n') break;
      if (c == '\t') {
        if (in_value) {
          store();
          name.clear();
          value.clear();
        }
        in_value = !in_value;
        continue;
      }
      (in_value ? value : name).push_back((char)c);
    }
    if (in_value) store();
    std::cerr << "will read, file is " << params["file"] << std::endl;
    dsets_[sp]->read_key(type, params, pid);
  }
  write_expk_files();
}

void SpeciesFuncDB::read_sp_keys(std::istream& in) {
  const int S = (int)dsets_.size();
  int record = 0;
  int sp;
  while (in >> sp) {
    ++record;
    std::string file;
    if (!(in >> file))
      FATAL("species key list record " << record << " (species " << sp
                                       << ") is cut short before its file name");
    if (sp < 0 || sp >= S)
      FATAL("species key list record " << record << ": species " << sp << " outside 0.."
                                       << S - 1);
    dsets_[sp]->read_prop_key(file);
  }
  write_expk_files();
}

void SpeciesFuncDB::read_annots(std::istream& annots, std::istream& species) {
  annots_key_.read(annots);
  const int S = (int)dsets_.size();
  int record = 0;
  int s;
  std::string cls_dir, arr_dir;
  while (species >> s) {
    ++record;
    if (!(species >> cls_dir >> arr_dir))
      FATAL("species directory table record " << record << " (species " << s
                                              << ") is cut short before its directories");
    if (s < 0 || s >= S)
      FATAL("species directory table record " << record << ": species " << s << " outside 0.."
                                              << S - 1);
    std::cerr << "init goassoc for spid " << s << std::endl;
    std::ifstream key(cls_dir + "/goclskey.txt"), assoc(cls_dir + "/clsassoc.txt");
    VarUniverse* u = traced_univ(phylo_, s);
    classes_[s].read(key, assoc, u->num_vars(), nullptr);
    std::ifstream arr_key(arr_dir + "/arrk.txt"), arr_data(arr_dir + "/arrd.txt");
    std::cerr << "will read arr " << arr_dir << std::endl;
    array_sets_[s].read(arr_key, arr_data);
  }
}
