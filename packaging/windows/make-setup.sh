#!/usr/bin/env bash
# Builds the Windows setup program with makensis.
# Usage: make-setup.sh OUT.exe CLIENT.exe WebView2Loader.dll ICON.ico [-DNAME=VALUE ...]
#   -DBOOTSTRAPPER=<file>     carry this WebView2 bootstrapper instead of fetching one at install time
#   -DBOOTSTRAPPER_URL=<url>  fetch the bootstrapper from here instead of Microsoft's address
set -euo pipefail
[ $# -ge 4 ] || { sed -n '2,5p' "$0"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1"); exe=$(realpath "$2"); loader=$(realpath "$3"); icon=$(realpath "$4"); shift 4
version=$(sed -n 's/^project(quorvel VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
extra=()
for a in "$@"; do
  # makensis looks for files next to the script; a file given here is meant from where we stand.
  case $a in -DBOOTSTRAPPER=*) a="-DBOOTSTRAPPER=$(realpath "${a#-DBOOTSTRAPPER=}")" ;; esac
  extra+=("$a")
done
mkdir -p "$(dirname "$out")"
makensis -V2 -INPUTCHARSET UTF8 -DOUTFILE="$out" -DEXE="$exe" -DLOADER="$loader" -DICON="$icon" \
  -DVERSION="$version" ${extra[@]+"${extra[@]}"} "$here/quorvel.nsi"
