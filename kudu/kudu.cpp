// The kudu run: options, inputs, bootstrap and report.
//
// Sections: the chip relabelling; reading the inputs; the bootstrap; the report; kudu_run.
// All progress lines go to standard error; the report goes to Tables::AnnotReport.
#include "kudu/kudu.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <thread>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "base/options.h"
#include "base/outfile.h"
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

// The tables of a run, by their keys in the scope Tables.
constexpr const char* kTableKeys[] = {"varob",    "ChipOrfs", "GoTypeTab",
                                      "goclskey", "clsassoc", "SetsOrfs"};

// Fatal unless the options give every table; true when each of them can be opened.
bool every_table_opens(options& opts) {
  bool opens = true;
  for (const char* key : kTableKeys)
    opens = table_file_readable(opts.get_str("Tables", key, true)) && opens;
  return opens;
}

// ": <why>" for a message that names a table it could not open, where the reason is known.
std::string reason(const std::string& why) { return why.empty() ? "" : ": " + why; }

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

// Gene names separated by blanks, TABs or line ends. Names that match no gene are reported and
// skipped; a chip list without any usable name is fatal: nothing could be tested.
void read_chip(const std::string& file, const VarUniverse& univ, ds_bitvec& chip,
               std::vector<int>& chip_list) {
  std::ifstream in;
  std::string why;
  if (!open_table_file(in, file, &why))
    FATAL_AT("kudu", 77, "Cannot open chip orf file " << excerpt(file) << " (Tables::ChipOrfs)"
                                                       << reason(why) << "\n");
  TableReader table(in, file);
  bool any_name = false;
  while (table.next()) {
    for (const std::string& name : table.words()) {
      any_name = true;
      const int id = match_gene(univ, name);
      if (id < 0) continue;
      chip.set_ind(id);
      chip_list.push_back(id);
    }
  }
  if (!any_name) FATAL("chip gene list " << file << " holds no gene name");
  if (chip_list.empty()) FATAL("no name of the chip gene list " << file << " matches a gene");
  // One gene is a universe in which every class holds all or nothing of any set.
  if (chip.on_bits() < 2)
    FATAL("the chip gene list " << file << " matches one gene only; nothing can be tested on a chip"
                                << " of fewer than two genes");
}

// Class key -> class type, one pair a line; a table without a record is an error (every class
// type would be "NA").
void read_types(const std::string& file, std::map<std::string, std::string>& types) {
  std::ifstream in;
  std::string why;
  if (!open_table_file(in, file, &why))
    FATAL_AT("kudu", 97, "Cannot open go type file " << excerpt(file) << " (Tables::GoTypeTab)"
                                                      << reason(why) << "\n");
  TableReader table(in, file);
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    if (f.size() != 2)
      FATAL(table.where() << ": a class-type record is a class key and a type; found "
                          << f.size() << " fields");
    types[f[0]] = f[1];
  }
  if (types.empty()) FATAL("class-type table " << file << " (Tables::GoTypeTab) holds no record");
}

// Records of a gene name and a set id, one a line. Only sets that get a matched gene are kept,
// in ascending id order with their ids, so a huge set id costs nothing. A record that is cut
// short or whose id is not a non-negative integer is fatal: reading on would lose sets. So is a
// file whose sets hold no chip gene: no set could be tested.
void read_sets(const std::string& file, const VarUniverse& univ, const ds_bitvec& chip,
               TargetSets& sets) {
  std::ifstream in;
  std::string why;
  if (!open_table_file(in, file, &why))
    FATAL_AT("kudu", 117, "Cannot open sets orf file " << excerpt(file) << " (Tables::SetsOrfs)"
                                                        << reason(why) << "\n");
  TableReader table(in, file);
  std::map<int, std::vector<int>> by_id;
  bool any_record = false;
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    if (f.size() != 2)
      FATAL("Bad target-set record: " << table.where() << ": a record is a gene name and a set id;"
                                      << " found " << f.size() << " fields");
    any_record = true;
    int set_id = -1;
    if (!parse_int(f[1], set_id) || set_id < 0 || set_id == INT_MAX)
      FATAL("Bad target-set record: " << table.where() << ": \"" << excerpt(f[1])
                                      << "\" is not a set id (an integer from 0 to "
                                      << INT_MAX - 1 << ")");
    const int id = match_gene(univ, f[0]);
    if (id < 0) continue;
    by_id[set_id].push_back(id);
  }
  if (!any_record) FATAL("target-set file " << file << " holds no record");
  if (by_id.empty()) FATAL("no gene name of the target-set file " << file << " matches a gene");
  bool any_on_chip = false;
  for (const auto& [id, genes] : by_id)
    for (int g : genes) any_on_chip = any_on_chip || chip.get_ind(g);
  if (!any_on_chip)
    FATAL("no target set of " << file << " holds a gene of the chip gene list; nothing to test");
  for (auto& [id, genes] : by_id) {
    sets.ids.push_back(id);
    sets.genes.push_back(std::move(genes));
  }
}

}  // namespace

// ---- The bootstrap.
//
// A relabelled set has exactly as many genes as the set itself; its overlaps are counted through
// the gene-to-classes table (ClassOverlapCounter), which gives the values of get_best_pval on its
// bit vector. The shuffles are drawn in round order from the one generator, so the values are
// those of a sequential run whatever the thread count; the rounds are scored by worker threads,
// each with its own counters, and every round's best value is stored at its own index.

namespace {

// The non-empty sets as their distinct genes (a gene listed twice is one member), written as
// positions in the list of all their genes: a round needs the images of those genes only.
struct BootSets {
  std::vector<int> genes;
  std::vector<std::vector<int>> sets;
};

BootSets boot_sets(const std::vector<std::vector<int>>& sets, int n_genes) {
  BootSets bs;
  std::vector<int> pos(n_genes, -1), stamp(n_genes, -1);
  for (size_t s = 0; s < sets.size(); ++s) {
    if (sets[s].empty()) continue;
    std::vector<int> members;
    for (int g : sets[s]) {
      if (stamp[g] == static_cast<int>(s)) continue;
      stamp[g] = static_cast<int>(s);
      if (pos[g] < 0) {
        pos[g] = static_cast<int>(bs.genes.size());
        bs.genes.push_back(g);
      }
      members.push_back(pos[g]);
    }
    bs.sets.push_back(std::move(members));
  }
  return bs;
}

// One round: the smallest best value over the sets mapped through `image` (the images of
// bs.genes, by position).
float score_round(const ClassOverlapCounter& counter, const BootSets& bs, const int* image,
                  std::vector<int>& mapped, int* work) {
  float best = 0.0f;
  for (const std::vector<int>& set : bs.sets) {
    mapped.resize(set.size());
    for (size_t i = 0; i < set.size(); ++i) mapped[i] = image[set[i]];
    const float p = counter.best_pval(mapped.data(), static_cast<int>(mapped.size()), work);
    if (p < best) best = p;
  }
  return best;
}

// Draws round b's shuffle and writes the images of bs.genes to `image`.
void draw_round(int b, ChipRelabel& relabel, const BootSets& bs, int* image) {
  relabel.shuffle();
  if (b % 40 == 0) std::cerr << "boot " << b << std::endl;
  for (size_t i = 0; i < bs.genes.size(); ++i) image[i] = relabel.image(bs.genes[i]);
}

// Rounds scored by `threads` workers while this thread draws the shuffles in order into a ring
// of 2 * threads image slots; a slot is drawn into again once its round and every round before
// it are scored. Workers the system cannot start are done without (the rounds go to those that
// did); false, with nothing drawn, when not one starts or there is no memory for the slots.
bool score_rounds_parallel(int B, int threads, ChipRelabel& relabel, const BootSets& bs,
                           const ClassOverlapCounter& counter, std::vector<float>& best) {
  const int n_slots = 2 * threads;
  std::vector<std::vector<int>> slots;
  std::vector<char> scored;
  try {
    slots.assign(n_slots, std::vector<int>(bs.genes.size()));
    scored.assign(B, 0);
  } catch (const std::bad_alloc&) {
    return false;  // the rounds are scored on the calling thread, which needs neither
  }
  std::mutex mu;
  std::condition_variable drawn_cv, scored_cv;
  int drawn = 0;        // rounds whose slot is filled
  int claimed = 0;      // rounds taken by a worker
  int scored_below = 0;  // every round below it is scored

  auto worker = [&]() {
    std::vector<int> mapped, work(counter.work_size(), 0);
    std::unique_lock<std::mutex> lock(mu);
    while (true) {
      drawn_cv.wait(lock, [&] { return claimed < drawn || claimed == B; });
      if (claimed == B) return;
      const int b = claimed++;
      if (claimed == B) drawn_cv.notify_all();  // the others have nothing left to take
      lock.unlock();
      const float v = score_round(counter, bs, slots[b % n_slots].data(), mapped, work.data());
      lock.lock();
      best[b] = v;
      scored[b] = 1;
      while (scored_below < B && scored[scored_below]) ++scored_below;
      scored_cv.notify_one();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads);
    for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::exception&) {
    // std::system_error or std::bad_alloc: go on with the workers that run.
  }
  if (pool.empty()) return false;
  for (int b = 0; b < B; ++b) {
    {
      std::unique_lock<std::mutex> lock(mu);
      scored_cv.wait(lock, [&] { return b - scored_below < n_slots; });
    }
    draw_round(b, relabel, bs, slots[b % n_slots].data());
    {
      std::lock_guard<std::mutex> lock(mu);
      drawn = b + 1;
    }
    drawn_cv.notify_one();
  }
  for (std::thread& th : pool) th.join();
  return true;
}

}  // namespace

std::vector<float> kudu_bootstrap(int B, float t, const std::vector<int>& chip_list,
                                  const std::vector<std::vector<int>>& sets, VarClasses& classes,
                                  int n_genes, int threads) {
  if (B <= 0) return {};  // no rounds: the counter's tables would go unused
  // One value per round, made before any round is drawn: a count whose table cannot be had ends
  // here, named, not in an uncaught exception.
  std::vector<float> best;
  try {
    best.assign(B, 0.0f);
  } catch (const std::bad_alloc&) {
    FATAL("option Kudu::BootstrapNum = " << B << ": no memory for the values of " << B
                                         << " bootstrap rounds (" << (sizeof(float) * B >> 20)
                                         << " MB)");
  }
  ChipRelabel relabel(chip_list, n_genes);
  ClassOverlapCounter counter(classes);
  const BootSets bs = boot_sets(sets, n_genes);
  for (const std::vector<int>& set : bs.sets) counter.prepare(static_cast<int>(set.size()));

  threads = std::min(threads, B);
  if (threads <= 1 || !score_rounds_parallel(B, threads, relabel, bs, counter, best)) {
    std::vector<int> image(bs.genes.size()), mapped, work(counter.work_size(), 0);
    for (int b = 0; b < B; ++b) {
      draw_round(b, relabel, bs, image.data());
      best[b] = score_round(counter, bs, image.data(), mapped, work.data());
    }
  }

  std::vector<float> values;
  for (float v : best)
    if (v < t) values.push_back(v);
  std::stable_sort(values.begin(), values.end());
  return values;
}

namespace {

// ---- The report.

void write_report(std::ostream& rep, float t, int B, const std::vector<float>& boot,
                  const TargetSets& target, VarClasses& classes,
                  const std::map<std::string, std::string>& types, const VarUniverse& univ,
                  bool gene_list, ds_bitvec& work) {
  const std::vector<std::vector<int>>& sets = target.genes;
  SetAnnotator annotator(classes);
  for (size_t s = 0; s < sets.size(); ++s) {
    work.clear();
    for (int g : sets[s]) work.set_ind(g);
    std::vector<Annot> annots;
    std::list<int> order;
    annotator.annotate(work, annots, order);
    for (int idx : order) {
      const Annot& a = annots[idx];
      if (a.filtered || a.pv > t) continue;
      int k = 0;
      while (k < static_cast<int>(boot.size()) && boot[k] <= a.pv) ++k;
      const std::string& key = classes.m_keys[a.cls];
      auto type = types.find(key);
      rep << target.ids[s] << '\t' << classes.m_descriptions[a.cls] << '\t' << kudu_report_log10(a.pv) << '\t'
          << kudu_corrected_log10(k, B) << '\t' << static_cast<double>(a.frac) << '\t' << a.inter
          << '\t' << key << '\t' << (type == types.end() ? std::string("NA") : type->second);
      if (gene_list) {
        const ds_bitvec& members = classes.m_members[a.cls];
        for (int g : sets[s])
          if (members.get_ind(g)) rep << '\t' << univ.get_alias(g);
      }
      rep << '\n';  // flushed once at the end: a flush per line cost 0.1 s on 15,000 lines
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

namespace {

constexpr int kMaxThreads = 1024;

// What a run may spend on the tables sized by the largest gene id and the largest class id: the
// class table's member vectors (a bit per class and gene id), the per-id tables of the universe,
// the class lists, the relabelling and the counters (kBytesPerGeneId), and per class id besides
// its member vector the key table's key and description, the allocation of the vector's words
// and the tests' per-class tables (kBytesPerClassId). Both are measured as the growth of a run's
// peak memory with the largest id: a class id of 10,000,000 over 1,200 genes costs 272 bytes per
// class id (184 of them the member vector), over 3,200 genes 528 (432). A run that tests empty
// classes (Kudu::MinClsSize at most 0) tests every class id: each then also takes a size and a
// counter in the bootstrap's tables and a counter in every bootstrap thread (extra_per_class).
constexpr double kMemoryBudget = 2048.0 * (1 << 20);
constexpr int kBytesPerGeneId = 82;
constexpr int kBytesPerClassId = 96;

// The memory of a run over n_genes gene ids and n_classes class ids.
double run_bytes(int n_classes, int n_genes, int extra_per_class) {
  return VarClasses::member_bytes(n_classes, n_genes) +
         (kBytesPerClassId + extra_per_class) * static_cast<double>(n_classes) +
         kBytesPerGeneId * static_cast<double>(n_genes);
}

// A setting read as a number that must satisfy ok; fatal naming the key otherwise.
void require_setting(bool ok, const char* key, const std::string& rule) {
  if (!ok) FATAL("option Kudu::" << key << " " << rule);
}

}  // namespace

int kudu_run(int argc, char** argv) {
  // The files BASE_ERR_OUT and BASE_TRC_OUT name are outputs: opened, and truncated, only once
  // every table is known to open and they are known to be none of the run's inputs and outputs.
  // Until then, and in a run that ends before it, their messages go to standard error.
  hold_mode_files();
  // The run's outputs, its standard streams included, planned before any file is opened: closed
  // standard descriptors are opened on /dev/null, one buffer writes each file the standard
  // streams go to, and a signal that ends the run removes the report's temporary file.
  RunOutputs outputs;
  options opts;
  // The run's inputs: its options files and the tables they name. Until every one is known, the
  // messages ("will read ...") are held, so a standard stream the shell opened on an input is
  // refused before anything reaches it. Until each table can be opened, a file of the standard
  // streams that an options text names (NamedOutputs) counts as an input too.
  NamedOutputs named;
  std::vector<std::string> texts(argc > 1 ? argc - 1 : 0), unreadable(texts.size());
  bool tables_open = false;
  const auto run_inputs = [&] {
    std::vector<std::string> inputs(argv + 1, argv + argc);
    if (!tables_open) named.add_named(texts, inputs);
    for (const char* key : kTableKeys)
      if (opts.has("Tables", key)) inputs.push_back(opts.get_str("Tables", key, true));
    return inputs;
  };
  outputs.hold_messages(run_inputs);
  std::vector<bool> readable(texts.size(), false);
  for (int i = 1; i < argc; ++i)
    readable[i - 1] = named.read_text(argv[i], texts[i - 1], unreadable[i - 1]);
  for (int i = 1; i < argc; ++i) {
    std::cerr << "will read " << argv[i] << std::endl;
    if (!readable[i - 1])
      FATAL("Cannot read options file " << argv[i] << reason(unreadable[i - 1]));
    std::istringstream in(texts[i - 1]);
    opts.read(in, false, argv[i]);
  }
  Random::reset(opts.get_int("Random", "Seed", true));

  // The standard streams must reach no input; the report must be writable, must not overwrite an
  // input and must reach no file another output goes to: checked before any table is read, with
  // the error and trace files where every table opens (a run whose table cannot open ends at it,
  // its messages on standard error).
  const std::string report = opts.get_str("Tables", "AnnotReport", true);
  // Every file is read and every table must be given, before any output is planned: the tables
  // are the ones the options give, a value a later file replaced and a line that only looked like
  // an assignment not among them.
  tables_open = every_table_opens(opts);
  {
    const std::vector<std::string> inputs = run_inputs();
    outputs.release_messages(inputs);
    outputs.add_report(report, inputs, "report file");
    if (tables_open) outputs.add_mode_files(inputs);
  }
  if (tables_open) open_mode_files();
  // A message stream that failed already (2> /dev/full): the run could not say what it did.
  if (!RunOutputs::messages_ok()) return 1;

  // Settings first: a run must not spend minutes reading tables to fail on a misspelt number.
  const int B = opts.get_int("Kudu", "BootstrapNum", true);
  g_min_cls_size = opts.get_int("Kudu", "MinClsSize", true);
  g_max_cls_size = opts.get_int("Kudu", "MaxClsSize", true);
  g_min_inter = opts.get_int("Kudu", "MinClsInter", true);
  const float max_pv = opts.get_float("Kudu", "MaxPvToRep", true);
  const float red_pv = opts.get_float("Kudu", "FilterRedPVThres", true);
  require_setting(B >= 0, "BootstrapNum", "must be at least 0");
  require_setting(g_min_cls_size <= g_max_cls_size, "MinClsSize",
                  "must not exceed Kudu::MaxClsSize");
  require_setting(max_pv > 0.0f, "MaxPvToRep", "must be above 0");
  // Its logarithm is the redundancy threshold: at or below 0 the filter would be off unseen.
  require_setting(red_pv > 0.0f, "FilterRedPVThres", "must be above 0");
  // Kudu::Threads: the threads that score the bootstrap rounds, the hardware's count (at most
  // kMaxThreads) when absent. Each holds two image slots of the sets' genes and a counter per
  // class: a count beyond any machine would only exhaust memory.
  int threads = std::min(static_cast<int>(std::thread::hardware_concurrency()), kMaxThreads);
  if (opts.has("Kudu", "Threads")) {
    threads = opts.get_int("Kudu", "Threads", true);
    if (threads < 1) FATAL("Kudu::Threads must be at least 1, not " << threads);
    if (threads > kMaxThreads)
      FATAL("Kudu::Threads must be at most " << kMaxThreads << ", not " << threads);
  }
  threads = std::max(threads, 1);
  g_max_pv_to_rep = std::log(max_pv);
  g_filter_red_pv_thresh = std::log(red_pv);

  ValSpace3 space(opts, "kaka");
  VarUniverse univ(&space);
  {
    const std::string& varob = opts.get_str("Tables", "varob", true);
    std::ifstream in;
    std::string why;
    if (!open_table_file(in, varob, &why))
      FATAL_AT("kudu", 68, "cannot open varob table " << excerpt(varob) << reason(why) << "\n");
    univ.read_short_tabs(in, varob);
  }
  const int n_genes = univ.num_vars();
  if (n_genes == 0) FATAL("gene table " << opts.get_str("Tables", "varob", true) << " holds no gene");

  ds_bitvec chip(n_genes);
  std::vector<int> chip_list;
  read_chip(opts.get_str("Tables", "ChipOrfs", true), univ, chip, chip_list);

  std::map<std::string, std::string> types;
  read_types(opts.get_str("Tables", "GoTypeTab", true), types);

  VarClasses classes;
  {
    const std::string assoc = opts.get_str("Tables", "clsassoc", true);
    const std::string key = opts.get_str("Tables", "goclskey", true);
    // The library reader reports a missing file and goes on; a run without classes tests nothing.
    // Its per-gene lists are sized by the gene table's largest id: a failed allocation names it.
    // The member vectors take a bit per class and gene id: before they are made, the table and
    // the other tables sized by the largest ids must fit the memory budget. The gene ids are to
    // blame when the run would fit with the genes numbered without gaps, the class ids otherwise.
    const std::string& varob = opts.get_str("Tables", "varob", true);
    const int boot_threads = B > 0 ? std::min(threads, B) : 0;
    const int extra_per_class = g_min_cls_size <= 0 ? 4 * (boot_threads + 3) : 0;
    auto fits_budget = [&](int n_classes) {
      const double need = run_bytes(n_classes, n_genes, extra_per_class);
      if (need <= kMemoryBudget) return;
      const long long need_mb = static_cast<long long>(need / (1 << 20));
      const long long budget_mb = static_cast<long long>(kMemoryBudget / (1 << 20));
      const int genes_given = static_cast<int>(std::count_if(
          univ.m_vars.begin(), univ.m_vars.end(), [](const auto* v) { return v != nullptr; }));
      if (run_bytes(n_classes, genes_given, extra_per_class) <= kMemoryBudget)
        FATAL("gene table " << varob << ": its largest gene id " << n_genes - 1 << " and the "
                            << n_classes << " classes of " << key << " need " << need_mb
                            << " MB (a bit per class and gene id, and about " << kBytesPerGeneId
                            << " bytes per gene id), more than kudu's budget of " << budget_mb
                            << " MB; gene ids are dense indexes: number the genes from 0 on"
                            << " without gaps");
      FATAL("class key table " << key << " (Tables::goclskey): its largest class id "
                               << n_classes - 1 << " over the " << n_genes << " gene ids of "
                               << varob << " needs " << need_mb << " MB (a bit per gene id and"
                               << " about "
                               << kBytesPerClassId + extra_per_class + sizeof(ds_bitvec)
                               << " bytes per class id), more"
                               << " than kudu's budget of " << budget_mb << " MB; class ids are"
                               << " dense indexes: number the classes from 0 on without gaps");
    };
    bool readable = false;
    try {
      readable = classes.read(key, assoc, n_genes, &chip, fits_budget);
    } catch (const std::bad_alloc&) {
      FATAL(opts.get_str("Tables", "varob", true)
            << ": no memory for the per-gene class lists of " << n_genes
            << " gene ids (the gene table's largest id is " << n_genes - 1 << ")");
    }
    if (!readable)
      FATAL("the class tables " << excerpt(key) << " and " << excerpt(assoc)
                                 << " must both be readable");
    if (classes.m_members.empty()) FATAL(key << " holds no class key record");
    // A type table none of whose keys is a class key (its columns swapped, or one of another
    // ontology) would type every report line "NA".
    if (std::none_of(types.begin(), types.end(),
                     [&](const auto& kt) { return classes.m_key_to_id.count(kt.first) != 0; }))
      FATAL("class-type table " << opts.get_str("Tables", "GoTypeTab", true)
                                << " (Tables::GoTypeTab): none of its " << types.size()
                                << " keys is a class key of " << key
                                << "; a record is a class key, then its type");
    bool any_member = false;
    for (const std::vector<int>& l : classes.m_gene_classes) any_member = any_member || !l.empty();
    if (!any_member) FATAL(assoc << " gives no chip gene a class");
    bool any_eligible = false;
    for (const ds_bitvec& m : classes.m_members) {
      const int size = static_cast<int>(m.on_bits());
      any_eligible = any_eligible || (g_min_cls_size <= size && size <= g_max_cls_size);
    }
    if (!any_eligible)
      FATAL("no class of " << key << " holds from Kudu::MinClsSize = " << g_min_cls_size
                           << " to Kudu::MaxClsSize = " << g_max_cls_size
                           << " chip genes; nothing to test");
  }

  TargetSets sets;
  read_sets(opts.get_str("Tables", "SetsOrfs", true), univ, chip, sets);
  // A table that could not be opened before opened after all (it was made meanwhile): every
  // input is open now, and the error and trace files are checked against them and opened.
  if (!tables_open) {
    tables_open = true;
    outputs.add_mode_files(run_inputs());
    open_mode_files();
  }
  std::cerr << "got " << sets.ids.back() + 1 << " sets" << std::endl;

  const float t = static_cast<float>(std::log(0.1));
  g_univ_size = static_cast<int>(chip.on_bits());
  ds_bitvec work(n_genes);


  const std::vector<float> boot =
      kudu_bootstrap(B, t, chip_list, sets.genes, classes, n_genes, threads);
  std::cerr << "got " << boot.size() << "rand pvs";
  if (!boot.empty()) std::cerr << " worst " << boot.front();
  std::cerr << std::endl;

  const bool gene_list =
      opts.has("Kudu", "ReportGeneList") && opts.get_int("Kudu", "ReportGeneList", true) != 0;

  // Every key is read by now: the warnings come before the report is committed, so a run whose
  // warning could not be written leaves the earlier report. The empty scope holds the keys
  // written before the first scope line of the first file.
  for (const char* scope : {"", "Kudu", "Tables", "Random"})
    for (const std::string& key : opts.unread_keys(scope))
      std::cerr << "warning: option " << excerpt(key) << " is not used by kudu (misspelt?)"
                << std::endl;
  for (const std::string& scope : opts.unread_scopes())
    std::cerr << "warning: options scope " << scope << " is not used by kudu (misspelt?)"
              << std::endl;

  // Written beside the target and renamed over it when complete: a failed run leaves no partial
  // report under the real name.
  ReplaceFile rep(report, "report file");
  write_report(rep.stream(), t, B, boot, sets, classes, types, univ, gene_list, work);
  if (!rep.commit()) return 1;  // a message was lost: the earlier report stays
  return RunOutputs::messages_ok() ? 0 : 1;
}
