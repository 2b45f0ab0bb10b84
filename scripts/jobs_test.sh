#!/usr/bin/env bash
# The set-up scripts take CMAKE_BUILD_PARALLEL_LEVEL for builds and CTEST_PARALLEL_LEVEL for tests
# where they are set, every core otherwise. The scripts run from a copy whose cmake, ctest, dpkg and
# nproc are stand-ins that record how they were called.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/kit_jobs_XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/kit/scripts" "$work/kit/build/test" "$work/kit/examples" "$work/bin"
cp "$here/setup.sh" "$here/test" "$here/demo" "$here/bench" "$work/kit/scripts/"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$work" > "$work/bin/$tool"
done
printf '#!/bin/sh\nexit 0\n' > "$work/bin/dpkg"
printf '#!/bin/sh\necho 5\n' > "$work/bin/nproc"
chmod +x "$work/bin/"*

failures=0
# expect <script> <pattern> [VAR=value...]: the script's recorded calls hold a line matching pattern.
expect() {
  local script="$1" pattern="$2"
  shift 2
  rm -f "$work/calls"
  env -u CMAKE_BUILD_PARALLEL_LEVEL -u CTEST_PARALLEL_LEVEL PATH="$work/bin:$PATH" "$@" \
    bash "$work/kit/scripts/$script" > /dev/null 2>&1 || true
  if ! grep -qE -- "$pattern" "$work/calls" 2>/dev/null; then
    echo "FAIL: scripts/$script $* made no call matching '$pattern'; calls:"
    cat "$work/calls" 2>/dev/null || true
    failures=$((failures + 1))
  fi
}
expect test '^cmake --build build/test -j 5$'
expect test '^ctest --output-on-failure -j 5$'
expect test '^cmake --build build/test -j 3$' CMAKE_BUILD_PARALLEL_LEVEL=3
expect test '^ctest --output-on-failure -j 5$' CMAKE_BUILD_PARALLEL_LEVEL=3
expect test '^ctest --output-on-failure -j 2$' CTEST_PARALLEL_LEVEL=2
expect test '^cmake --build build/test -j 5$' CTEST_PARALLEL_LEVEL=2
expect demo '^cmake --build build/release -j 4$' CMAKE_BUILD_PARALLEL_LEVEL=4
expect demo '^cmake --build build/release -j 5$'
expect bench '^cmake --build build/bench -j 4$' CMAKE_BUILD_PARALLEL_LEVEL=4
if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "all job counts as set"
