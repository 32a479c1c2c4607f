#!/usr/bin/env bash
# Runs the demo with the programs in the folder given as $1.
set -euo pipefail
bin="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if [[ -x "$bin/quill-run" ]]; then
  echo "demo: running the scenario $here/demo.pas"
  exec "$bin/quill-run" "$here/demo.pas"
elif [[ -x "$bin/zpack" ]]; then
  out="$(mktemp -d)"
  "$bin/zpack" -9 "$here/README.txt" "$out/README.txt.z"
  "$bin/zpack" -d "$out/README.txt.z" "$out/README.txt"
  cmp "$here/README.txt" "$out/README.txt" && echo "demo: the round trip through the zlib streams gives back the same bytes"
  rm -rf "$out"
else
  echo "demo: no program built yet"
fi
