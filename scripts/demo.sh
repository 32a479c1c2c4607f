#!/usr/bin/env bash
# From a clean clone: installs what is missing, builds, and renders the bundled
# demo world on the globe and on Mercator; then runs the demo scenario.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DTERROVA_TESTS=OFF -DTERROVA_BENCH=OFF
build="${TERROVA_BUILD_DIR:-$root/build}"
world="$root/data/demo/world"
out="$build/demo"
mkdir -p "$out"
layers=(--layer "$world/naturalearth_lowres.shp" --layer "$world/naturalearth_cities.shp")
if "$build/bin/gis-render" "${layers[@]}" --projection globe --center 10,30 --size 1280x960 \
     --out "$out/world-globe.png" &&
   "$build/bin/gis-render" "${layers[@]}" --projection mercator --size 1600x1000 \
     --out "$out/world-mercator.png"; then
  echo "demo: the demo world on the globe and on Mercator is in $out/world-globe.png and $out/world-mercator.png"
else
  echo "demo: the demo world could not be rendered (see above)"
fi
exec bash "$root/data/demo/run.sh" "$build/bin"
