// Profile HMM decoding and training: forward, backward and Viterbi of a length-300 profile over 24
// codes on 1,000 sequences of 250-350 residues, and one EM iteration of a length-3,000 profile
// (the size of a ten-copy mixture) over 20 sequences of 300 residues with its peak memory.
// Model and sequences come from a fixed seed. After the benchmarks, the same model and sequences
// go to the peer script bench/protein_peer.py (a reference HMM library with silent delete
// states), which times its forward and Viterbi on them; it prints one line and stops when the
// library is absent. Trace lines of the decoders are silenced through std::cerr's buffer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <vector>

#include "bench/bench_world.h"
#include "protein/hmmdecode.h"
#include "protein/hmmem.h"
#include "protein/profilehmm.h"

namespace {

constexpr int kCodes = 24;
constexpr int kLength = 300;
constexpr int kSeqs = 1000;

// Random transitions (each state's outgoing set normalised) and emissions of every emitting
// state, from a fixed seed.
ProfileHMM random_profile(int length, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(0.05f, 1.0f);
  ProfileHMM p(kCodes, length);
  for (int s = 0; s < p.num_states(); ++s) {
    auto& out = p.m_adj[s];
    float sum = 0;
    std::vector<float> w(out.size());
    for (float& x : w) sum += x = u(gen);
    for (size_t j = 0; j < out.size(); ++j) {
      out[j].set_adj_prob(w[j] / sum);
      for (HMMAdjacency& in : p.m_back_adj[out[j].m_to])
        if (in.m_from == s) in.set_adj_prob(w[j] / sum);
    }
    HMMState& st = p.m_states[s];
    if (st.m_silent) continue;
    float es = 0;
    std::vector<float> e(kCodes);
    for (float& x : e) es += x = u(gen);
    for (int c = 0; c < kCodes; ++c) {
      st.m_emis_p[c] = e[c] / es;
      st.m_emis_lp[c] = logf(e[c] / es);
    }
  }
  return p;
}

std::vector<SymbolSequence> random_seqs(int count, int min_len, int max_len, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<SymbolSequence> v(count);
  for (SymbolSequence& s : v) {
    const int len = min_len + static_cast<int>(gen() % (max_len - min_len + 1));
    for (int i = 0; i < len; ++i) s.push_back(char(gen() % kCodes));
  }
  return v;
}

struct Fixture {
  Fixture() {
    std::cerr.rdbuf(&null_buf);
    model = new ProfileHMM(random_profile(kLength, 20261214));
    seqs = random_seqs(kSeqs, 250, 350, 77);
  }
  bench::NullBuf null_buf;
  ProfileHMM* model;
  std::vector<SymbolSequence> seqs;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One sequence per iteration, all 1,000 in turn.
void BM_ProfileForward(benchmark::State& state) {
  Fixture& f = fixture();
  ForwardDecode dec(*f.model);
  size_t q = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dec.decode(f.seqs[q++ % f.seqs.size()]));
}
BENCHMARK(BM_ProfileForward)->Iterations(kSeqs)->Unit(benchmark::kMillisecond);

void BM_ProfileBackward(benchmark::State& state) {
  Fixture& f = fixture();
  BackwardDecode dec(*f.model);
  size_t q = 0;
  for (auto _ : state) benchmark::DoNotOptimize(dec.decode(f.seqs[q++ % f.seqs.size()]));
}
BENCHMARK(BM_ProfileBackward)->Iterations(kSeqs)->Unit(benchmark::kMillisecond);

void BM_ProfileViterbi(benchmark::State& state) {
  Fixture& f = fixture();
  ViterbiDecode dec(*f.model);
  size_t q = 0;
  for (auto _ : state) {
    HMMPath path;
    benchmark::DoNotOptimize(dec.decode(f.seqs[q++ % f.seqs.size()], path));
  }
}
BENCHMARK(BM_ProfileViterbi)->Iterations(kSeqs)->Unit(benchmark::kMillisecond);

class SeqSet : public SymbolSequenceSet {};

// One expectation and maximisation step of a length-3,000 profile; peak_MB is the process's
// peak resident memory afterwards.
void BM_ProfileEMIteration3000(benchmark::State& state) {
  fixture();
  ProfileHMM big = random_profile(3000, 5);
  SeqSet seqs;
  for (const SymbolSequence& s : random_seqs(20, 300, 300, 9)) seqs.push_back(s);
  HMMEMBase em(big, 0.0f, false);
  em.resize_tabs();
  for (auto _ : state) {
    em.clear_counts();
    benchmark::DoNotOptimize(em.expectation(seqs));
    em.maximization();
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_MB"] = ru.ru_maxrss / 1024.0;
}
BENCHMARK(BM_ProfileEMIteration3000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The model and the sequences in the peer's text form: "L", then per state id its type, its
// transitions (target and probability) and emissions; then the sequences one a line.
void dump_for_peer(const std::string& file, int count) {
  Fixture& f = fixture();
  const ProfileHMM& p = *f.model;
  std::ofstream out(file);
  out.precision(9);
  out << p.m_length << " " << kCodes << " " << p.num_states() << "\n";
  for (int s = 0; s < p.num_states(); ++s) {
    out << s << " " << int(p.m_state_type[s]) << " " << p.m_adj[s].size();
    for (const HMMAdjacency& a : p.m_adj[s]) out << " " << a.m_to << " " << a.m_p;
    if (!p.m_states[s].m_silent)
      for (float e : p.m_states[s].m_emis_p) out << " " << e;
    out << "\n";
  }
  out << count << "\n";
  ForwardDecode fwd(*f.model);
  ViterbiDecode vit(*f.model);
  for (int q = 0; q < count; ++q) {
    HMMPath path;
    out << fwd.decode(f.seqs[q]) << " " << vit.decode(f.seqs[q], path);
    for (char c : f.seqs[q]) out << " " << int(c);
    out << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "protein_peer.py";
  const std::string dump = (std::filesystem::temp_directory_path() / "protein_peer_model.txt").string();
  dump_for_peer(dump, 50);
  const char* py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::cout << "== peer (50 of the same sequences)" << std::endl;
  const std::string cmd = std::string(py) + " " + script.string() + " " + dump;
  const int rc = std::system(cmd.c_str());
  std::filesystem::remove(dump);
  return rc == 0 ? 0 : 1;
}
