// Benchmarks of the options-word scan: a table given to kudu as its options file by mistake. Its
// words are judged against the files the standard streams go to, which costs something only where
// one of them is a regular file (the batch habit `2>> run.log`); on a pipe nothing is scanned.
//
// BM_TableAsOptions runs kudu in a child process on a table as its only options file, standard
// error appended to a file (arg 1) or written to a pipe (arg 0), and reports the child's CPU time
// (user and system) as the iteration time: the refusal ("problem parsing line") comes after the
// scan. Tables: 0, a 70 MB numeric table made with a fixed seed (60,000 genes by 60 conditions,
// values with three decimals, about 1.2 KB a line); 1, the example's class table
// examples/kudu/classes.dat (3.5 MB, 460,000 lines of two numbers); 2, that table 20 times over
// (70 MB of short lines, the most words a table of that size holds).
// BM_ClassTableLookups scans the class table in this process, standard error on a file, and
// counts the names looked up (StandardStreamFiles::lookups): a word that names nothing costs none.
// Both work in the example's folder, as a user who runs kudu there would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/outfile.h"
#include "kudu/kudu.h"

namespace {

namespace fs = std::filesystem;

const std::string kDir = "/tmp/kit_optscan_bench";

std::string example_dir() { return std::string(KIT_SOURCE_DIR) + "/examples/kudu"; }

// The 70 MB numeric table, made once.
std::string numeric_table() {
  const std::string path = kDir + "/expression.tab";
  if (fs::exists(path) && fs::file_size(path) > (std::uintmax_t{60} << 20)) return path;
  fs::create_directories(kDir);
  std::mt19937 rng(20261216);
  std::normal_distribution<double> value(0.0, 2.0);
  std::ofstream out(path);
  out << "gene";
  for (int c = 0; c < 60; ++c) out << "\tcond" << c;
  out << '\n';
  char cell[32];
  for (int g = 0; g < 60000; ++g) {
    out << "ENSG" << 100000000 + g;
    for (int c = 0; c < 60; ++c) {
      std::snprintf(cell, sizeof cell, "\t%.3f", value(rng) * 1000);
      out << cell;
    }
    out << '\n';
  }
  return path;
}

// The example's class table 20 times over: 70 MB of short lines, the most words for its size.
std::string class_table_20() {
  const std::string path = kDir + "/classes20.dat";
  if (fs::exists(path) && fs::file_size(path) > (std::uintmax_t{60} << 20)) return path;
  fs::create_directories(kDir);
  std::ifstream in(example_dir() + "/classes.dat");
  std::stringstream text;
  text << in.rdbuf();
  std::ofstream out(path);
  for (int i = 0; i < 20; ++i) out << text.str();
  return path;
}

std::string table_of(int which) {
  return which == 0 ? numeric_table()
                    : which == 1 ? example_dir() + "/classes.dat" : class_table_20();
}

// kudu on the table as options, in a child working in the example's folder; its CPU seconds.
double child_cpu_seconds(const std::string& table, bool to_file) {
  int p[2] = {-1, -1};
  if (!to_file && pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (chdir(example_dir().c_str()) != 0) _exit(2);
    const int err = to_file ? open((kDir + "/run.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)
                            : p[1];
    dup2(err, 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (p[0] >= 0) close(p[0]);
    std::string a0 = "kudu", a1 = table;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    _exit(kudu_run(2, argv));
  }
  if (p[1] >= 0) close(p[1]);
  if (p[0] >= 0) {  // drain the pipe, as a reader of the messages would
    char buf[4096];
    while (read(p[0], buf, sizeof buf) > 0) {
    }
    close(p[0]);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

void BM_TableAsOptions(benchmark::State& state) {
  const std::string table = table_of(static_cast<int>(state.range(0)));
  const bool to_file = state.range(1) == 1;
  fs::create_directories(kDir);
  double total = 0;
  for (auto _ : state) {
    const double cpu = child_cpu_seconds(table, to_file);
    total += cpu;
    state.SetIterationTime(cpu);
  }
  fs::remove(kDir + "/run.log");
  state.counters["cpu_s"] = total / static_cast<double>(state.iterations());
  static const char* const kNames[] = {"70 MB table", "classes.dat", "classes.dat x 20"};
  state.SetLabel(std::string(kNames[state.range(0)]) +
                 (to_file ? ", 2>> run.log" : ", 2> pipe"));
}
BENCHMARK(BM_TableAsOptions)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_ClassTableLookups(benchmark::State& state) {
  std::ifstream in(table_of(1));
  std::stringstream text;
  text << in.rdbuf();
  const std::vector<std::string> texts = {text.str()};
  fs::create_directories(kDir);
  const fs::path cwd = fs::current_path();
  fs::current_path(example_dir());
  const int saved = dup(2);
  const int log = open((kDir + "/run.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(log, 2);
  std::size_t looked_up = 0;
  for (auto _ : state) {
    const std::size_t before = StandardStreamFiles::lookups();
    std::vector<std::string> inputs;
    add_stream_words(texts, inputs);
    looked_up = StandardStreamFiles::lookups() - before;
    benchmark::DoNotOptimize(inputs);
  }
  dup2(saved, 2);
  close(saved);
  close(log);
  fs::current_path(cwd);
  fs::remove(kDir + "/run.log");
  state.counters["lookups"] = static_cast<double>(looked_up);
}
BENCHMARK(BM_ClassTableLookups)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
