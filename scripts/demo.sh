#!/usr/bin/env bash
# From a clean clone: installs what is missing, builds, and plays the bundled
# demo project in the player when there is a display; without one it writes the
# player's window on the demo project (the named countries and cities on the
# globe) and the world on Mercator into pictures and says where they are.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DTERROVA_TESTS=OFF -DTERROVA_BENCH=OFF
build="${TERROVA_BUILD_DIR:-$root/build}"
world="$root/data/demo/world"
layers=("$world/naturalearth_lowres.shp" "$world/naturalearth_cities.shp")
# The layer readers keep their index caches in the current folder: the build's.
cd "$build"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "demo: the player on the demo project (wheel: zoom, arrow keys and 4 6 8 2: move, + and -: altitude, right button: menu)"
  # The demo project holds the world's layers itself: no reader asks for a title field.
  exec "$build/bin/TerrovaPlayer" "$root/data/demo/demo.jpj"
fi
out="$build/demo"
mkdir -p "$out"
args=()
for l in "${layers[@]}"; do args+=(--layer "$l"); done
"$build/bin/player-shot" "$root/data/demo/demo.jpj" "$out/player.png"
"$build/bin/gis-render" "${args[@]}" --projection mercator --size 1600x1000 --out "$out/world-mercator.png"
echo "demo: no display here; the player's window on the demo project is $out/player.png, the world on Mercator $out/world-mercator.png"
exec bash "$root/data/demo/run.sh" "$build/bin"
