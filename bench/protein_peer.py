#!/usr/bin/env python3
"""Peer timing for protein_bench: the same profile HMM and sequences in a reference HMM library
(delete states as silent states), its forward log probability and Viterbi per sequence, and the
largest difference from our values. Reads the dump written by protein_bench."""
import sys
import time

try:
    from pomegranate import DiscreteDistribution, HiddenMarkovModel, State
except ImportError:
    print("peer skipped: python3-pomegranate is not installed")
    sys.exit(0)


def main(path):
    with open(path) as f:
        length, codes, nstates = map(int, f.readline().split())
        model = HiddenMarkovModel("profile")
        states, trans = {}, []
        for _ in range(nstates):
            tok = f.readline().split()
            sid, typ, nout = int(tok[0]), int(tok[1]), int(tok[2])
            pos = 3
            for _ in range(nout):
                trans.append((sid, int(tok[pos]), float(tok[pos + 1])))
                pos += 2
            if typ == 0:
                states[sid] = model.start
            elif typ == 1:
                states[sid] = model.end
            elif typ == 4:
                states[sid] = State(None, name="D%d" % sid)
            else:
                emis = {c: float(tok[pos + c]) for c in range(codes)}
                states[sid] = State(DiscreteDistribution(emis), name="S%d" % sid)
        model.add_states([s for k, s in states.items() if s is not model.start and s is not model.end])
        for a, b, p in trans:
            model.add_transition(states[a], states[b], p)
        model.bake(merge="None")
        count = int(f.readline())
        seqs, ours = [], []
        for _ in range(count):
            tok = f.readline().split()
            ours.append((float(tok[0]), float(tok[1])))
            seqs.append([int(t) for t in tok[2:]])

    t0 = time.perf_counter()
    fwd = [model.log_probability(s) for s in seqs]
    t1 = time.perf_counter()
    vit = [model.viterbi(s)[0] for s in seqs]
    t2 = time.perf_counter()
    dfwd = max(abs(a - b[0]) / max(1.0, abs(a)) for a, b in zip(fwd, ours))
    dvit = max(abs(a - b[1]) / max(1.0, abs(a)) for a, b in zip(vit, ours))
    print("peer forward  %.2f ms a sequence (largest relative difference from ours %.2g)"
          % (1000 * (t1 - t0) / count, dfwd))
    print("peer viterbi  %.2f ms a sequence (largest relative difference from ours %.2g)"
          % (1000 * (t2 - t1) / count, dvit))


if __name__ == "__main__":
    main(sys.argv[1])
