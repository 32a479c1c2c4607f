#!/usr/bin/env bash
# From a clean clone: installs what is missing, builds and runs the most complete
# program the project has on the bundled demo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DTERROVA_TESTS=OFF -DTERROVA_BENCH=OFF
build="${TERROVA_BUILD_DIR:-$root/build}"
exec bash "$root/data/demo/run.sh" "$build/bin"
