#!/usr/bin/env bash
# Coverage of the test suite: installs what is missing, builds with gcc's coverage
# counters into build-coverage/, runs every test (arguments go to ctest) and writes
# the report: build-coverage/coverage/index.html, and the lines and functions covered
# per folder and room on standard output. Exits with ctest's status.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-coverage"
out="$build/coverage"
jobs="${TERROVA_JOBS:-$(nproc)}"
bash "$root/scripts/install-deps.sh" --coverage
# -O0: each line is counted where it is written.
CC=gcc CXX=g++ TERROVA_BUILD_DIR="$build" TERROVA_BUILD_TYPE=Debug bash "$root/scripts/build.sh" \
  -DTERROVA_COVERAGE=ON -DTERROVA_TESTS=ON -DTERROVA_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DCMAKE_C_FLAGS_DEBUG="-O0 -g1"
# The counters of an earlier run would add to this one's.
find "$build" -name '*.gcda' -delete
status=0
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 1800 "$@") || status=$?

rm -rf "$out"
mkdir -p "$out"
# Our folders only: tests, benchmarks, fuzz targets, the build tree and system headers are left out.
# A line of a lone brace or else never counts (gcovr leaves it out only when it did not run), so
# a folder's count of lines does not depend on the tests run.
cd "$root"
gcovr -r "$root" -j "$jobs" -f '(platform|kernel|engine|project|view|bindings|player|ide|tools)/' \
  --exclude-lines-by-pattern '\s*(\{|\}|else)?\s*(//.*)?$' \
  --html-details "$out/files.html" --html-title "Terrova coverage" --json "$out/files.json" "$build"

python3 - "$out" <<'EOF'
import html, json, os, sys

out = sys.argv[1]
files = json.load(open(os.path.join(out, "files.json")))["files"]
TOPS = ["platform", "kernel", "engine", "project", "view", "bindings", "player", "ide", "tools"]
ROOMS = {
    "platform": ["rtl", "ole", "gfx", "win", "vcl", "db"],
    "engine": ["(top)", "base", "language", "host", "support", "scripter", "runtime", "ide"],
    "view": ["earth", "forms"],
    "bindings": ["rtl", "kernel", "earthview", "vcl", "db", "packs"],
    "ide": ["shell", "editors", "GR32_Extra", "dbdesign", "program"],
}
KEYS = ["line_covered", "line_total", "function_covered", "function_total"]


def counts(f):
    lines = [l["count"] for l in f["lines"] if not l["gcovr/noncode"] and not l["gcovr/excluded"]]
    # A function is where it is written: each instance of a template counts for it.
    functions = {}
    for fn in f["functions"]:
        functions[fn["lineno"]] = functions.get(fn["lineno"], False) or fn["execution_count"] > 0
    return dict(zip(KEYS, [sum(c > 0 for c in lines), len(lines), sum(functions.values()), len(functions)]))


def add(sums, name, f):
    s = sums.setdefault(name, dict.fromkeys(KEYS, 0))
    for k in KEYS:
        s[k] += f[k]


tops, rooms, total = {}, {}, {}
for entry in files:
    f = counts(entry)
    parts = entry["file"].split("/")
    top = parts[0]
    add(tops, top, f)
    add(total, "total", f)
    if top in ROOMS:
        add(rooms, (top, parts[1] if len(parts) > 2 else "(top)"), f)


def order(top, room):
    known = ROOMS[top]
    return (known.index(room), "") if room in known else (len(known), room)


rows = []
for top in sorted(tops, key=lambda t: (TOPS.index(t) if t in TOPS else len(TOPS), t)):
    rows.append((top, tops[top]))
    for room in sorted((r for t, r in rooms if t == top), key=lambda r: order(top, r)):
        rows.append(("  " + top + (" (own files)" if room == "(top)" else "/" + room), rooms[top, room]))
rows.append(("total", total["total"]))


def figure(s, kind):
    covered, count = s[kind + "_covered"], s[kind + "_total"]
    return 100.0 * covered / count if count else 100.0, "%d/%d" % (covered, count)


lines = ["%-22s %7s %13s  %9s %13s" % ("folder", "lines", "covered/total", "functions", "covered/total")]
for name, s in rows:
    lines.append("%-22s %6.1f%% %13s  %8.1f%% %13s" % ((name,) + figure(s, "line") + figure(s, "function")))
text = "\n".join(lines) + "\n"
open(os.path.join(out, "summary.txt"), "w").write(text)
sys.stdout.write(text)

cells = "".join(
    "<tr><td>%s</td>%s</tr>\n"
    % (html.escape(name.strip()) if name.startswith("  ") else "<b>%s</b>" % html.escape(name),
       "".join("<td>%.1f%%</td><td>%s</td>" % figure(s, k) for k in ("line", "function")))
    for name, s in rows)
open(os.path.join(out, "index.html"), "w").write(
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Terrova coverage</title>\n"
    "<style>td,th{padding:2px 10px;text-align:right}td:first-child{text-align:left}</style></head>\n"
    "<body><h1>Terrova coverage</h1>\n<table>\n"
    "<tr><th>folder</th><th colspan=2>lines</th><th colspan=2>functions</th></tr>\n"
    + cells + "</table>\n<p><a href=\"files.html\">Each file</a></p></body></html>\n")
EOF
echo "Report: $out/index.html"
exit "$status"
