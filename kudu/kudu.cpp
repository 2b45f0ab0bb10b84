// The kudu run: options, inputs, bootstrap and report.
//
// Sections: the chip relabelling; reading the inputs; the bootstrap; the report; kudu_run.
// All progress lines go to standard error; the report goes to Tables::AnnotReport.
#include "kudu/kudu.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "base/error.h"
#include "base/options.h"
#include "kudu/enrich.h"
#include "kudu/varclasses.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"
#include "stdalg/ds/bitvec.h"

// ---- The chip relabelling.

ChipRelabel::ChipRelabel(const std::vector<int>& chip_list, int n_genes) : m_image(n_genes) {
  for (int g = 0; g < n_genes; ++g) m_image[g] = g;
  std::vector<char> seen(n_genes, 0);
  for (int g : chip_list) {
    if (seen[g]) continue;
    seen[g] = 1;
    m_genes.push_back(g);
  }
  m_perm.resize(m_genes.size());
  for (size_t i = 0; i < m_perm.size(); ++i) m_perm[i] = static_cast<int>(i);
}

void ChipRelabel::shuffle() {
  // Each exchange pairs position i with a uniform j below i; the shuffle of one iteration starts
  // from the permutation the previous one left.
  const int m = static_cast<int>(m_genes.size());
  for (int i = m - 1; i >= 1; --i) {
    const int j = rand_index(i);
    std::swap(m_perm[i], m_perm[j]);
  }
  for (int p = 0; p < m; ++p) m_image[m_genes[p]] = m_genes[m_perm[p]];
}

// ---- Reading the inputs.

namespace {

// A gene name is looked up among the aliases first, then among the names; -1 (and a line on
// standard error) when it matches neither.
int match_gene(const VarUniverse& univ, const std::string& name) {
  int id = univ.id_of_alias(name);
  if (id < 0) id = univ.id_of_name(name);
  if (id < 0) {
    std::cerr << "canot match orf " << name << std::endl;
    return -1;
  }
  if (id >= univ.num_vars()) FATAL("Gene " << name << " has id " << id << " outside the universe");
  return id;
}

void read_chip(const std::string& file, const VarUniverse& univ, ds_bitvec& chip,
               std::vector<int>& chip_list) {
  std::ifstream in(file);
  if (!in) FATAL_AT("kudu", 77, "Cannot open chip orf file\n");
  std::string name;
  while (in >> name) {
    const int id = match_gene(univ, name);
    if (id < 0) continue;
    chip.set_ind(id);
    chip_list.push_back(id);
  }
}

// Class key -> class type. A key left without a type at the end of the file takes the type read
// last (empty when none was).
void read_types(const std::string& file, std::map<std::string, std::string>& types) {
  std::ifstream in(file);
  if (!in) FATAL_AT("kudu", 97, "Cannot open go type file\n");
  std::string key, type;
  while (in >> key) {
    in >> type;
    types[key] = type;
  }
}

// Records of a gene name and a set id; the table grows to the largest set id of a matched record
// plus one. A set id that is missing, not a number or negative is fatal: the file is damaged and
// reading on would lose sets.
void read_sets(const std::string& file, const VarUniverse& univ,
               std::vector<std::vector<int>>& sets) {
  std::ifstream in(file);
  if (!in) FATAL_AT("kudu", 117, "Cannot open sets orf file\n");
  std::string name, id_text;
  while (in >> name) {
    if (!(in >> id_text)) FATAL("Bad target-set record: " << name << " without a set id");
    int set_id = -1;
    const char* end = id_text.data() + id_text.size();
    auto [ptr, ec] = std::from_chars(id_text.data(), end, set_id);
    if (ec != std::errc() || ptr != end || set_id < 0)
      FATAL("Bad target-set record: " << name << " " << id_text);
    const int id = match_gene(univ, name);
    if (id < 0) continue;
    if (set_id >= static_cast<int>(sets.size())) sets.resize(set_id + 1);
    sets[set_id].push_back(id);
  }
}

}  // namespace

// ---- The bootstrap.
//
// A relabelled set has exactly as many genes as the set itself; its overlaps are counted through
// the gene-to-classes table (ClassOverlapCounter), which gives the values of get_best_pval on its
// bit vector.

std::vector<float> kudu_bootstrap(int B, float t, const std::vector<int>& chip_list,
                                  const std::vector<std::vector<int>>& sets, VarClasses& classes,
                                  int n_genes, bool bitvec_path) {
  ChipRelabel relabel(chip_list, n_genes);
  ClassOverlapCounter counter(classes);
  ds_bitvec work(n_genes);

  // The distinct genes of every non-empty set: a gene listed twice is one member.
  std::vector<std::vector<int>> distinct;
  std::vector<int> stamp(n_genes, -1);
  for (size_t s = 0; s < sets.size(); ++s) {
    if (sets[s].empty()) continue;
    std::vector<int> genes;
    for (int g : sets[s]) {
      if (stamp[g] == static_cast<int>(s)) continue;
      stamp[g] = static_cast<int>(s);
      genes.push_back(g);
    }
    distinct.push_back(std::move(genes));
  }

  std::vector<float> values;
  std::vector<int> mapped;
  for (int b = 0; b < B; ++b) {
    relabel.shuffle();
    if (b % 40 == 0) std::cerr << "boot " << b << std::endl;
    const std::vector<int>& image = relabel.images();
    float best = 0.0f;
    for (const std::vector<int>& genes : distinct) {
      mapped.resize(genes.size());
      for (size_t i = 0; i < genes.size(); ++i) mapped[i] = image[genes[i]];
      float p;
      if (bitvec_path) {
        work.clear();
        for (int g : mapped) work.set_ind(g);
        p = get_best_pval(classes, work);
      } else {
        p = counter.best_pval(mapped.data(), static_cast<int>(mapped.size()));
      }
      if (p < best) best = p;
    }
    if (best < t) values.push_back(best);
  }
  std::stable_sort(values.begin(), values.end());
  return values;
}

namespace {

// ---- The report.

void write_report(std::ostream& rep, float t, int B, const std::vector<float>& boot,
                  const std::vector<std::vector<int>>& sets, VarClasses& classes,
                  const std::map<std::string, std::string>& types, const VarUniverse& univ,
                  bool gene_list, ds_bitvec& work) {
  for (size_t s = 0; s < sets.size(); ++s) {
    work.clear();
    for (int g : sets[s]) work.set_ind(g);
    std::vector<Annot> annots;
    std::list<int> order;
    annotate(classes, work, annots, order);
    for (int idx : order) {
      const Annot& a = annots[idx];
      if (a.filtered || a.pv > t) continue;
      int k = 0;
      while (k < static_cast<int>(boot.size()) && boot[k] <= a.pv) ++k;
      const std::string& key = classes.m_keys[a.cls];
      auto type = types.find(key);
      rep << s << '\t' << classes.m_descriptions[a.cls] << '\t' << kudu_report_log10(a.pv) << '\t'
          << kudu_corrected_log10(k, B) << '\t' << static_cast<double>(a.frac) << '\t' << a.inter
          << '\t' << key << '\t' << (type == types.end() ? std::string("NA") : type->second);
      if (gene_list) {
        const ds_bitvec& members = classes.m_members[a.cls];
        for (int g : sets[s])
          if (members.get_ind(g)) rep << '\t' << univ.get_alias(g);
      }
      rep << std::endl;
    }
  }
}

}  // namespace

// ---- Report values.

// log10 of pv truncated toward zero to four decimals.
double kudu_report_log10(float pv) {
  const double scaled = 10000.0 * static_cast<double>(pv) / std::log(10.0);
  return static_cast<double>(static_cast<long long>(scaled)) / 10000.0;
}

// log10 of (1 + k) / B, the share of bootstrap iterations at least as extreme, counting this one.
double kudu_corrected_log10(int k, int B) {
  const float share = static_cast<float>(1 + k) / static_cast<float>(B);
  return static_cast<double>(static_cast<float>(std::log(share) / std::log(10.0)));
}

// ---- kudu_run.

int kudu_run(int argc, char** argv) {
  options opts;
  for (int i = 1; i < argc; ++i) {
    std::cerr << "will read " << argv[i] << std::endl;
    std::ifstream in(argv[i]);
    opts.read(in, false);  // a file that does not open adds nothing
  }
  Random::reset(opts.get_int("Random", "Seed", true));

  ValSpace3 space(opts, "kaka");
  VarUniverse univ(&space);
  {
    const std::string& varob = opts.get_str("Tables", "varob", true);
    std::ifstream in(varob);
    if (!in) FATAL_AT("kudu", 68, "cannot open varob table " << varob << "\n");
    univ.read_short_tabs(in);
  }
  const int n_genes = univ.num_vars();

  ds_bitvec chip(n_genes);
  std::vector<int> chip_list;
  read_chip(opts.get_str("Tables", "ChipOrfs", true), univ, chip, chip_list);

  std::map<std::string, std::string> types;
  read_types(opts.get_str("Tables", "GoTypeTab", true), types);

  VarClasses classes;
  {
    const std::string assoc = opts.get_str("Tables", "clsassoc", true);
    const std::string key = opts.get_str("Tables", "goclskey", true);
    classes.read(key, assoc, n_genes, &chip);  // missing class files leave no classes
  }

  std::vector<std::vector<int>> sets;
  read_sets(opts.get_str("Tables", "SetsOrfs", true), univ, sets);
  std::cerr << "got " << sets.size() << " sets" << std::endl;

  const float t = static_cast<float>(std::log(0.1));
  const int B = opts.get_int("Kudu", "BootstrapNum", true);
  g_min_cls_size = opts.get_int("Kudu", "MinClsSize", true);
  g_max_cls_size = opts.get_int("Kudu", "MaxClsSize", true);
  g_min_inter = opts.get_int("Kudu", "MinClsInter", true);
  g_max_pv_to_rep = std::log(opts.get_float("Kudu", "MaxPvToRep", true));
  g_filter_red_pv_thresh = std::log(opts.get_float("Kudu", "FilterRedPVThres", true));
  g_univ_size = static_cast<int>(chip.on_bits());
  ds_bitvec work(n_genes);

  const std::vector<float> boot = kudu_bootstrap(B, t, chip_list, sets, classes, n_genes, false);
  std::cerr << "got " << boot.size() << "rand pvs";
  if (!boot.empty()) std::cerr << " worst " << boot.front();
  std::cerr << std::endl;

  const bool gene_list =
      opts.has("Kudu", "ReportGeneList") && opts.get_int("Kudu", "ReportGeneList", true) != 0;

  const std::string& report = opts.get_str("Tables", "AnnotReport", true);
  std::ofstream rep(report, std::ios::out | std::ios::trunc);
  if (!rep) FATAL("Cannot open report file " << report);
  write_report(rep, t, B, boot, sets, classes, types, univ, gene_list, work);
  return 0;
}
