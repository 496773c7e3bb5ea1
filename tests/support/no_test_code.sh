#!/usr/bin/env bash
# The shipped program holds none of the test program's words (its environment names and the lines
# it prints), so nothing in it can be steered or read the way the tests do. The test program must
# hold them, or the search proves nothing.
# Usage: no_test_code.sh <quorvel> <quorvel-test>
set -uo pipefail
release=$1 test_program=$2
words=(-e QUORVEL_TEST -e QUORVEL-TEST)
if ! grep -a -q "${words[@]}" "$test_program"; then
  echo "the search finds nothing in $test_program either: it no longer knows what test code looks like"
  exit 1
fi
if grep -a -q "${words[@]}" "$release"; then
  echo "test code in $release:"
  strings -a "$release" | grep "${words[@]}" | head -20
  exit 1
fi
echo "no test code in $release"
