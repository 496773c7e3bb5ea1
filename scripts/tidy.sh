#!/usr/bin/env bash
# clang-tidy (checks in .clang-tidy) over our own C++ as the Linux test build compiles it; zero
# findings or it fails. Usage: scripts/tidy.sh [BUILD_DIR]   (default build/test, configured)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
db="$build/compile_commands.json"
[ -f "$db" ] || { echo "no $db: configure the build first (cmake --preset test)"; exit 1; }
# Generated sources (asset table, embedded scripts) live in the build folder and are left out.
files=$(python3 - "$db" "$(pwd)" <<'PY'
import json, os, sys
root = sys.argv[2] + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(root + "build/") and path not in seen:
        seen.add(path)
        print(path)
PY
)
[ -n "$files" ] || { echo "no sources of ours in $db"; exit 1; }
printf '%s\n' $files | xargs -P "${QUORVEL_TIDY_JOBS:-2}" -n 4 clang-tidy -p "$build" --quiet 2>&1 \
  | grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Use -system-headers' \
  | tee /tmp/quorvel-tidy.$$.log
status=${PIPESTATUS[1]}
findings=$(grep -c -E ': (warning|error): ' /tmp/quorvel-tidy.$$.log)
rm -f /tmp/quorvel-tidy.$$.log
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
  echo "clang-tidy: $findings finding(s)"
  exit 1
fi
echo "clang-tidy: no findings"
