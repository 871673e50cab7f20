#!/usr/bin/env bash
# The Debian package as a user meets it: `cpack -G DEB` from the build tree,
# the package's files laid into a scratch root with dpkg-deb, the installed
# quellmark run from a directory that holds only a template, the program
# compiled with the installed cobc-compile, the installed check finding the
# installed skeleton, and the package's form checked (by lintian too, where
# it is installed).
# Usage: package_test.sh BUILD_DIR SHIPPED_FILE...
# (the shipped files' paths below the installation's prefix, as
# CMakeLists.txt lists them: each must be in the package, and of
# share/quellmark/ only the compile script executable)
# Exit status 0: passed; 77: skipped (no cobc, dpkg-deb, cpack or file).
set -euo pipefail
export LC_ALL=C
build_dir=$(cd "$1" && pwd)
shift
shipped=("$@")
[ ${#shipped[@]} -gt 0 ] || { echo "FAIL: no shipped files named"; exit 1; }
for tool in cobc dpkg-deb cpack file; do
  command -v "$tool" > /dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$work/package") > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/quellmark_*.deb)
# Read whole before it is searched: grep -q would stop the writer early.
info=$(dpkg-deb --info "$deb")
grep -q '^ Package: quellmark$' <<< "$info" || { echo "FAIL: not a quellmark package"; exit 1; }
dpkg-deb -x "$deb" "$work/root"
share="$work/root/usr/share/quellmark"
for file in bin/quellmark bin/quellmark-check share/man/man1/quellmark.1.gz \
    share/man/man1/quellmark-check.1.gz share/doc/quellmark/changelog.gz "${shipped[@]}"; do
  [ -e "$work/root/usr/$file" ] || { echo "FAIL: the package lacks usr/$file"; exit 1; }
done
# As Debian wants them: the manual pages gzipped, the binaries stripped, and
# nothing executable among the data but the compile script and qm-recover.
for page in "$work"/root/usr/share/man/man1/*; do
  gzip -t "$page" 2>/dev/null || { echo "FAIL: $page is not gzipped"; exit 1; }
done
for binary in "$work"/root/usr/bin/*; do
  file "$binary" | grep -q ', stripped' || { echo "FAIL: not stripped: $(file "$binary")"; exit 1; }
done
executables=$(cd "$share" && find . -type f -perm /111 | sort | tr '\n' ' ')
[ "$executables" = "./cobc-compile ./qm-recover " ] || { echo "FAIL: executable in usr/share/quellmark: $executables"; exit 1; }
# Debian's own check of the package, where lintian is installed: no tag at all.
if command -v lintian > /dev/null; then
  tags=$(lintian --pedantic "$deb" 2> /dev/null)
  [ -z "$tags" ] || { echo "FAIL: lintian: $tags"; exit 1; }
else
  echo "note: lintian is not installed; the package was not checked by it"
fi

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
# The installed check reads the installed skeleton.
"$work/root/usr/bin/quellmark-check" --no-preview --no-compile customers.txt > check.out 2>&1 ||
  { echo "FAIL: quellmark-check: $(cat check.out)"; exit 1; }
grep -q "^customers.txt and $share/RMCBL-I.QVX: 0 errors" check.out ||
  { echo "FAIL: the installed check did not read the installed skeleton: $(cat check.out)"; exit 1; }
echo "the package installs, generates and compiles"
