// Benchmarks of the guard of the outputs an options text names: a table given to kudu as its
// options file by mistake, or options full of `..` chains, with standard error appended to a file
// (the batch habit `2>> run.log`: the names that file goes by are sought in the text) or written
// to a pipe (no output is a file: nothing is sought).
//
// BM_OptionsGuard runs kudu in a child process on one options file, standard error appended to a
// file (arg 1) or written to a pipe (arg 0), and reports the child's CPU time (user and system) as
// the iteration time. Cases: 0, a 70 MB numeric table made with a fixed seed (60,000 genes by
// 120 conditions, about 1.2 KB a line), in the example's folder; 1, the example's class table
// examples/kudu/classes.dat (3.5 MB, 460,000 lines of two numbers) in a folder that can be searched
// but not listed (as user 65534 where the benchmark runs as root, who may list any folder); 2, 1 MB
// of options whose values are `x/../x/../...` chains, in a folder of 100,000 files; 3, a 4 GB
// sparse file (an image or an alignment named by mistake: searched up to a fixed bound); 4, 5 and
// 6, 70 MB, 60 MB and 300 MB of random bytes made with a fixed seed (a binary file: its NULs take
// it through every UTF-16 and UTF-32 form; 60 MB is an options file's size, the others are too
// large to parse). Cases 3 to 6 run in the example's folder.
// BM_GuardLookups counts the system calls that look a path up or list a folder
// (NamedOutputs::lookups) for one search of the same texts in the same folders (case 0 here: the
// class table in the example's folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  for (int c = 0; c < 120; ++c) out << "\tcond" << c;
  out << '\n';
  char cell[32];
  for (int g = 0; g < 60000; ++g) {
    out << "ENSG" << 100000000 + g;
    for (int c = 0; c < 120; ++c) {
      std::snprintf(cell, sizeof cell, "\t%.3f", value(rng) * 1000);
      out << cell;
    }
    out << '\n';
  }
  return path;
}

// The example's class table in a folder that may be searched only.
std::string locked_folder() {
  const std::string dir = kDir + "/locked";
  if (!fs::exists(dir + "/classes.dat")) {
    fs::create_directories(dir);
    fs::copy_file(example_dir() + "/classes.dat", dir + "/classes.dat",
                  fs::copy_options::overwrite_existing);
  }
  chmod(dir.c_str(), 0311);
  return dir;
}

// A folder of 100,000 files, a folder x, and 1 MB of options naming chains through x.
std::string crowded_folder() {
  const std::string dir = kDir + "/crowded";
  if (!fs::exists(dir + "/chains.opts")) {
    fs::create_directories(dir + "/x");
    for (int i = 0; i < 100000; ++i) std::ofstream(dir + "/f" + std::to_string(i)) << "";
    std::ofstream out(dir + "/chains.opts.tmp");
    out << "[Tables]\n";
    std::string chain;
    for (int k = 0; k < 40; ++k) chain += "x/../";
    for (int i = 0; out.tellp() < (1 << 20); ++i) out << "Key" << i << " = " << chain << "f" << i << '\n';
    out.close();
    fs::rename(dir + "/chains.opts.tmp", dir + "/chains.opts");
  }
  return dir;
}

// A 4 GB sparse file, its first line an options line: no disk, NULs past it.
std::string sparse_file() {
  const std::string path = kDir + "/image.raw";
  if (fs::exists(path) && fs::file_size(path) == (std::uintmax_t{4} << 30)) return path;
  fs::create_directories(kDir);
  std::ofstream(path) << "[Tables]\n";
  fs::resize_file(path, std::uintmax_t{4} << 30);
  return path;
}

// mb MB of random bytes, made once.
std::string random_file(std::size_t mb) {
  const std::string path = kDir + "/random" + std::to_string(mb) + ".bin";
  if (fs::exists(path) && fs::file_size(path) == (std::uintmax_t{mb} << 20)) return path;
  fs::create_directories(kDir);
  std::mt19937_64 rng(20261216);
  std::string bytes(mb << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(bytes.data() + i, &v, 8);
  }
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

struct Case {
  std::string folder, options;
  bool as_nobody;
};

Case case_of(int which) {
  if (which == 0) return {example_dir(), numeric_table(), false};
  if (which == 1) return {locked_folder(), "classes.dat", geteuid() == 0};
  if (which == 2) return {crowded_folder(), "chains.opts", false};
  if (which == 3) return {example_dir(), sparse_file(), false};
  static const std::size_t kRandomMb[] = {70, 60, 300};
  return {example_dir(), random_file(kRandomMb[which - 4]), false};
}

// In a child working in c.folder (as user 65534 where asked), standard error appended to a file
// of kDir or written to a pipe: body's CPU seconds, or, for a search, what it writes to out.
template <class Body>
double in_child(const Case& c, bool to_file, Body body, int out = -1) {
  int p[2] = {-1, -1};
  if (!to_file && pipe(p) != 0) return -1;
  const int log = to_file ? open((kDir + "/run.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644)
                          : -1;
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(to_file ? log : p[1], 2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (p[0] >= 0) close(p[0]);
    if (chdir(c.folder.c_str()) != 0) _exit(2);
    if (c.as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    _exit(body(out));
  }
  if (log >= 0) close(log);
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

void BM_OptionsGuard(benchmark::State& state) {
  fs::create_directories(kDir);
  const Case c = case_of(static_cast<int>(state.range(0)));
  const bool to_file = state.range(1) == 1;
  double total = 0;
  for (auto _ : state) {
    const double cpu = in_child(c, to_file, [&](int) {
      std::string a0 = "kudu", a1 = c.options;
      char* argv[] = {a0.data(), a1.data(), nullptr};
      return kudu_run(2, argv);
    });
    total += cpu;
    state.SetIterationTime(cpu);
  }
  fs::remove(kDir + "/run.log");
  state.counters["cpu_s"] = total / static_cast<double>(state.iterations());
  static const char* const kNames[] = {"70 MB table", "classes.dat, folder not listable",
                                       "1 MB of .. chains, 100,000 files", "4 GB sparse file",
                                       "70 MB of random bytes", "60 MB of random bytes",
                                       "300 MB of random bytes"};
  state.SetLabel(std::string(kNames[state.range(0)]) + (to_file ? ", 2>> run.log" : ", 2> pipe"));
}
BENCHMARK(BM_OptionsGuard)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_GuardLookups(benchmark::State& state) {
  fs::create_directories(kDir);
  Case c = case_of(static_cast<int>(state.range(0)));
  if (state.range(0) == 0) c = {example_dir(), "classes.dat", false};
  long long looked_up = 0;
  for (auto _ : state) {
    int p[2];
    if (pipe(p) != 0) break;
    in_child(
        c, true,
        [&](int out) {
          std::ifstream in(c.options);
          std::stringstream text;
          text << in.rdbuf();
          std::vector<std::string> inputs;
          NamedOutputs named;
          const std::size_t before = NamedOutputs::lookups();
          named.add_named({text.str()}, inputs);
          const long long n = static_cast<long long>(NamedOutputs::lookups() - before);
          return write(out, &n, sizeof n) == sizeof n ? 0 : 1;
        },
        p[1]);
    close(p[1]);
    if (read(p[0], &looked_up, sizeof looked_up) != sizeof looked_up) looked_up = -1;
    close(p[0]);
  }
  fs::remove(kDir + "/run.log");
  state.counters["lookups"] = static_cast<double>(looked_up);
  static const char* const kNames[] = {"classes.dat, example folder",
                                       "classes.dat, folder not listable",
                                       "1 MB of .. chains, 100,000 files"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_GuardLookups)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
