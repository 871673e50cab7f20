#!/usr/bin/env bash
# The Debian package as a user meets it: `cpack -G DEB` from the build tree,
# the package's files laid into a scratch root with dpkg-deb, the installed
# quellmark run from a directory that holds only a template, and the program
# compiled with the installed cobc-compile.
# Usage: package_test.sh BUILD_DIR SHIPPED_FILE...
# (the shipped files' names, as CMakeLists.txt lists them: each must be in
# share/quellmark/, the script executable)
# Exit status 0: passed; 77: skipped (no cobc, dpkg-deb or cpack).
set -euo pipefail
export LC_ALL=C
build_dir=$(cd "$1" && pwd)
shift
shipped=("$@")
[ ${#shipped[@]} -gt 0 ] || { echo "FAIL: no shipped files named"; exit 1; }
for tool in cobc dpkg-deb cpack; do
  command -v "$tool" > /dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/quellmark_*.deb)
dpkg-deb --info "$deb" | grep -q '^ Package: quellmark$' || { echo "FAIL: not a quellmark package"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
share="$work/root/usr/share/quellmark"
for file in bin/quellmark bin/quellmark-check share/man/man1/quellmark.1 share/quellmark/qmrt.c \
    share/quellmark/qmrt.h "${shipped[@]/#/share/quellmark/}"; do
  [ -e "$work/root/usr/$file" ] || { echo "FAIL: the package lacks usr/$file"; exit 1; }
done
[ -x "$share/cobc-compile" ] || { echo "FAIL: cobc-compile is not executable"; exit 1; }

# The skeletons packed are the ones the build assembled from data/skeleton/.
for skeleton in RMCBL-I.QVX CSV-OUT.QVX CSV-IN.QVX; do
  cmp -s "$share/$skeleton" "$build_dir/$skeleton" ||
    { echo "FAIL: the package's $skeleton is not the one the build assembled"; exit 1; }
done

mkdir "$work/user"
cd "$work/user"
cp "$share/example.txt" customers.txt
"$work/root/usr/bin/quellmark" customers.txt > run.out 2>&1 || { echo "FAIL: quellmark: $(cat run.out)"; exit 1; }
[ ! -s run.out ] || { echo "FAIL: a successful run said: $(cat run.out)"; exit 1; }
"$share/cobc-compile" customers.CBL customers > compile.out 2>&1 ||
  { echo "FAIL: cobc-compile: $(cat compile.out)"; exit 1; }
[ -x customers ] || { echo "FAIL: no program compiled"; exit 1; }
[ "$(ls | sort | tr '\n' ' ')" = "compile.out customers customers.CBL customers.txt run.out " ] ||
  { echo "FAIL: files: $(ls)"; exit 1; }
echo "the package installs, generates and compiles"
