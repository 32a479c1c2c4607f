#!/usr/bin/env bash
# From a clean clone: installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh" --tests
# Tests and benchmarks on, also in a tree the demo command configured without them.
bash "$root/scripts/build.sh" -DTERROVA_TESTS=ON -DTERROVA_BENCH=ON
build="${TERROVA_BUILD_DIR:-$root/build}"
cd "$build"
ctest -j "${TERROVA_JOBS:-$(nproc)}" --output-on-failure --timeout 600 "$@"
