#!/usr/bin/env bash
# Runs kudu on the example of examples/kudu and on the genome-scale case of make_kudu_genome.sh
# (when it is there) with 1, 2 and 8 threads, and checks that the reports and the standard error
# are the same byte for byte; prints the wall-clock time of every run.
#
#   bench/kudu_threads_check.sh [kudu-binary] [genome-dir]
#       (defaults: build/bench/bin/kudu, $KUDU_GENOME_DIR or /tmp/kudu_genome)
set -euo pipefail
cd "$(dirname "$0")/.."
kudu="$(realpath "${1:-build/bench/bin/kudu}")"
genome="${2:-${KUDU_GENOME_DIR:-/tmp/kudu_genome}}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# check <name> <options file> <set file or "">
check() {
  local name=$1 opts=$2 sets=$3 first=""
  for t in 1 2 8; do
    {
      printf '[Kudu]\nThreads = %s\n[Tables]\nAnnotReport = %s\n' "$t" "$work/$name.$t.txt"
      if [ -n "$sets" ]; then printf 'SetsOrfs = %s\n' "$sets"; fi
    } >"$work/extra.opts"
    local start end
    start=$(date +%s%N)
    "$kudu" "$opts" "$work/extra.opts" 2>"$work/$name.$t.err"
    end=$(date +%s%N)
    # The "will read" lines name the options files; the rest must agree.
    grep -v '^will read ' "$work/$name.$t.err" >"$work/$name.$t.trace" || true
    printf '%-10s threads %s: %5d ms, %s report lines\n' "$name" "$t" \
      $(((end - start) / 1000000)) "$(wc -l <"$work/$name.$t.txt")"
    if [ -z "$first" ]; then
      first=$t
    else
      cmp "$work/$name.$first.txt" "$work/$name.$t.txt"
      cmp "$work/$name.$first.trace" "$work/$name.$t.trace"
    fi
  done
  echo "$name: reports and traces identical for 1, 2 and 8 threads"
}

check example examples/kudu/kudu.opts ""
if [ -f "$genome/kudu.opts" ]; then
  check pathways "$genome/kudu.opts" "$genome/pathways.txt"
  check regions "$genome/kudu.opts" "$genome/sets.txt"
else
  echo "no genome-scale case in $genome (bench/make_kudu_genome.sh makes it)"
fi
