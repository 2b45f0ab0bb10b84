// Species functional database: construction, the property-key loaders with the experiment key
// files, and the annotation and array-set loader.
#include "analysis/xspecies/speciesfuncdb.h"

#include <fstream>
#include <iostream>
#include <map>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "base/tablereader.h"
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

void SpeciesFuncDB::read_prop_key(std::istream& in, const std::string& source) {
  const int S = (int)dsets_.size();
  TableReader t(in, source);
  bool any = false;
  while (t.more()) {
    any = true;
    const int pid = t.int_field("a property id");
    const int sp = t.int_field("a species", 0, S - 1);
    t.word("the third field");
    const std::string type = t.word("a reader type");
    // The rest of the line as it stands: one separator character, then the parameters. The
    // reader hands it out without its leading blanks and TABs; they are taken back from the line.
    const std::string trimmed = t.rest_of_line();
    const std::string& line = t.line();
    size_t from = line.size() - trimmed.size();
    while (from > 0 && (line[from - 1] == ' ' || line[from - 1] == '\t')) --from;
    if (from == line.size())
      FATAL_AT("SpeciesFuncDB", 31,
               "no params at property key table line " << pid << " (" << t.where() << ")");

    // Name and value pairs after the separator: a TAB switches from name to value and closes a
    // pair; the line end closes the pair in progress (a name alone is dropped).
    std::map<std::string, std::string> params;
    std::string name, value;
    bool in_value = false;
    auto store = [&] {
      params[name] = value;
      std::cerr << "nm " << name << " is " << value << std::endl;
    };
    for (size_t i = from + 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '\t') {
        if (in_value) {
          store();
          name.clear();
          value.clear();
        }
        in_value = !in_value;
        continue;
      }
      (in_value ? value : name).push_back(c);
    }
    if (in_value) store();
    std::cerr << "will read, file is " << params["file"] << std::endl;
    dsets_[sp]->read_key(type, params, pid, t.where());
  }
  // A key table without a record would leave every species without data.
  if (!any) FATAL(source << ": holds no property key record");
  write_expk_files();
}

void SpeciesFuncDB::read_sp_keys(std::istream& in, const std::string& source) {
  const int S = (int)dsets_.size();
  TableReader t(in, source);
  while (t.more()) {
    const int sp = t.int_field("a species", 0, S - 1);
    const std::string file = t.word("a property key file name");
    dsets_[sp]->read_prop_key(file);
  }
  write_expk_files();
}

void SpeciesFuncDB::read_annots(std::istream& annots, const std::string& annots_source,
                                std::istream& species, const std::string& species_source) {
  annots_key_.read(annots, annots_source);
  const int S = (int)dsets_.size();
  TableReader t(species, species_source);
  // A file of a species' folders that cannot be opened (a misspelt folder) is fatal, naming the
  // species record: a species silently left without classes would still be analysed.
  auto open = [&t](std::ifstream& f, const std::string& path, const char* what) {
    if (!open_table_file(f, path)) t.fail(std::string("cannot open ") + what + " \"" + path + "\"");
  };
  while (t.more()) {
    const int s = t.int_field("a species", 0, S - 1);
    const std::string cls_dir = t.word("a class directory");
    const std::string arr_dir = t.word("an array directory");
    std::cerr << "init goassoc for spid " << s << std::endl;
    const std::string key_path = cls_dir + "/goclskey.txt", assoc_path = cls_dir + "/clsassoc.txt";
    std::ifstream key, assoc;
    open(key, key_path, "the class key file");
    open(assoc, assoc_path, "the class membership file");
    VarUniverse* u = traced_univ(phylo_, s);
    classes_[s].read(key, assoc, u->num_vars(), nullptr, key_path, assoc_path);
    std::ifstream arr_key, arr_data;
    open(arr_key, arr_dir + "/arrk.txt", "the array key file");
    open(arr_data, arr_dir + "/arrd.txt", "the array data file");
    std::cerr << "will read arr " << arr_dir << std::endl;
    array_sets_[s].read(arr_key, arr_data);
  }
}
