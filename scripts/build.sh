#!/usr/bin/env bash
# Configures and builds into build/ (or $TERROVA_BUILD_DIR) with Ninja, warnings as errors.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TERROVA_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${TERROVA_BUILD_TYPE:-RelWithDebInfo}" \
  -DTERROVA_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "${TERROVA_JOBS:-$(nproc)}"
