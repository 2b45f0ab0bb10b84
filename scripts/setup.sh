# Shared by scripts/test and scripts/demo: installs what a fresh Debian machine lacks.
kit_packages="g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev"

kit_ensure_packages() {
  local missing=()
  for p in $kit_packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "missing packages (${missing[*]}); run as root or install them first" >&2
      return 1
    fi
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# Parallel jobs: CMake's own variables where the user set them (CMAKE_BUILD_PARALLEL_LEVEL for
# builds, CTEST_PARALLEL_LEVEL for tests), every core otherwise.
kit_cores() { nproc 2>/dev/null || echo 2; }
kit_build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(kit_cores)}"; }
kit_test_jobs() { echo "${CTEST_PARALLEL_LEVEL:-$(kit_cores)}"; }
