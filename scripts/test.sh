#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Each suite writes a JUnit report into test-artifacts/; the last line sums them up.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
art="$root/test-artifacts"
rm -rf "$art"; mkdir -p "$art/junit"
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh --test || { echo "dependency installation failed"; exit 1; }

failed_stages=()
stage() {
  local name=$1; shift
  echo "=== $name"
  local t0=$SECONDS
  if "$@"; then echo "=== $name: ok ($((SECONDS - t0)) s)"; else echo "=== $name: FAILED ($((SECONDS - t0)) s)"; failed_stages+=("$name"); fi
}

# Every tracked C and C++ file as .clang-format lays it out; prints each place that differs.
stage "native formatting (clang-format)" bash -c "git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' \
  | xargs -0 clang-format --dry-run --Werror"
stage "typecheck" npx tsc -p tsconfig.json --noEmit
stage "lint and format (ESLint, Prettier)" bash -c 'npx eslint --max-warnings 0 ui devservice tests bench; e=$?; npx prettier --check ui devservice tests bench && exit $e'
stage "native build" bash -c "cmake --preset test >/dev/null && cmake --build --preset test -j $jobs"
stage "native lint (clang-tidy)" bash scripts/tidy.sh build/test
stage "interface unit tests" npx vitest run --project ui --project devservice \
  --reporter=default --reporter=junit --outputFile.junit="$art/junit/vitest-unit.xml"
stage "native tests (Xvfb, D-Bus, keyring)" scripts/with-session.sh \
  ctest --test-dir build/test --output-on-failure -j "$jobs" --output-junit "$art/junit/ctest.xml"
stage "sanitizer stress (asan)" bash -c "cmake --preset asan >/dev/null && cmake --build --preset asan -j $jobs --target quorvel quorvel-test \
  && scripts/with-session.sh ctest --test-dir build/asan -L stress --output-on-failure --output-junit '$art/junit/ctest-asan.xml'"
stage "fuzz smoke (clang, libFuzzer)" bash scripts/fuzz.sh --smoke
stage "browser end-to-end tests" scripts/with-session.sh npx vitest run --project e2e \
  --reporter=default --reporter=junit --outputFile.junit="$art/junit/vitest-e2e.xml"
if [ -f cmake/mingw-w64.cmake ]; then
  stage "windows build and tests (wine)" bash scripts/test-windows.sh "$art/junit/ctest-windows.xml"
fi

stage "packages (.deb on this machine, setup program under wine)" bash scripts/test-packaging.sh
stage "development build bridge" bash -c "cmake --preset debug >/dev/null && cmake --build build/debug -j $jobs --target quorvel && bash tests/dev/dev_bridge_test.sh build/debug"

node scripts/junit-summary.mjs "$art/junit"
if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "failed stages: ${failed_stages[*]}"
  exit 1
fi
