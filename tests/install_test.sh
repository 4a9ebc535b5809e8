#!/usr/bin/env bash
# The toolchain as a new user gets it, used from an unrelated folder:
# compile (the installed dictionary found), run, list, --help, --version,
# the manual pages, and the order in which the compiler looks for its
# dictionary.
#   install_test.sh install BUILD   cmake --install into a temporary prefix,
#                                   then moved elsewhere; and the build
#                                   folder's own compiler
#   install_test.sh package BUILD   cpack -G DEB, checked by lintian where it
#                                   is installed, extracted with dpkg-deb -x
#                                   (skipped, status 77, without dpkg-deb)
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {  # expect WHAT ACTUAL EXPECTED
  [[ "$2" == "$3" ]] || fail "$1: got [$2], expected [$3]"
}
contains() {  # contains WHAT TEXT PART
  [[ "$2" == *"$3"* ]] || fail "$1: [$3] not in [$2]"
}

case $mode in
  install)
    cmake --install "$build" --prefix "$work/first" >/dev/null
    # A moved installation still finds its own dictionary.
    mv "$work/first" "$work/prefix"
    prefix=$work/prefix
    ;;
  package)
    if ! command -v dpkg-deb >/dev/null; then
      echo "dpkg-deb is not on the PATH: the Debian package cannot be extracted, skipped"
      exit 77
    fi
    cpack -G DEB -B "$work/cpack" --config "$build/CPackConfig.cmake" >/dev/null
    debs=("$work"/cpack/*.deb)
    [[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb"
    dpkg-deb -x "${debs[0]}" "$work/root"
    prefix=$work/root/usr
    # Debian's checks of a package, where lintian is installed: no error and
    # no warning.
    if command -v lintian >/dev/null; then
      report=$(lintian --fail-on error,warning "${debs[0]}" 2>&1) || fail "lintian: $report"
    fi
    ;;
  *) fail "unknown mode $mode" ;;
esac

bin=$prefix/bin
docs=$prefix/share/doc/vantri
for file in bin/vantri bin/vantri-run bin/vantri-dis share/vantri/INTERP.DIC share/man/man1/vantri.1.gz \
            share/man/man1/vantri-run.1.gz share/man/man1/vantri-dis.1.gz share/man/man5/INTERP.DIC.5.gz \
            share/doc/vantri/README.md share/doc/vantri/docs/language.md share/doc/vantri/copyright \
            share/doc/vantri/changelog.gz share/doc/vantri/examples/hello.adb; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done

elsewhere=$work/elsewhere
mkdir "$elsewhere"
cd "$elsewhere"
unset VANTRI_DIC

# Compile, run and list an example.
console=$("$bin/vantri" "$docs/examples/hello.adb" hello.obj) || fail "vantri: status $?: $console"
contains "vantri" "$console" "Compiled OK"
expect "vantri-run" "$("$bin/vantri-run" hello.obj)" "Hello, world!"
contains "vantri-dis" "$("$bin/vantri-dis" hello.obj)" "FormatTag  1113"
# An example that includes a file beside it.
"$bin/vantri" "$docs/examples/include.adb" include.obj >console.txt || fail "include.adb: $(cat console.txt)"
expect "the included greeting" "$("$bin/vantri-run" include.obj)" "Hello from an included file"

for tool in vantri vantri-run vantri-dis; do
  help=$("$bin/$tool" --help) || fail "$tool --help: status $?"
  contains "$tool --help" "$help" "Usage: $tool "
  expect "$tool --version" "$("$bin/$tool" --version)" "$tool (Vantri) 1.0"
done

for page in man1/vantri.1.gz man1/vantri-run.1.gz man1/vantri-dis.1.gz man5/INTERP.DIC.5.gz; do
  warnings=$(zcat "$prefix/share/man/$page" | groff -man -ww -z 2>&1)
  expect "groff warnings of $page" "$warnings" ""
  shown=$(MANWIDTH=80 man -l -P cat "$prefix/share/man/$page" 2>&1) || fail "man -l $page: status $?"
  contains "man -l $page" "$shown" "NAME"
done

# The search order: the current folder wins, then VANTRI_DIC, then the
# installed one. Each dictionary below defines a constant of its own, so a
# program that uses it compiles only with that dictionary.
with_constant() { sed "s/^\*END\*,/$1,1,0,0,7,2,0,0\n*END*,/" "$prefix/share/vantri/INTERP.DIC"; }
mkdir named
with_constant HERE >INTERP.DIC
with_constant NAMED >named/my.dic
for name in HERE NAMED INSTALLED; do
  printf 'procedure P is\nbegin\n   PUTINT(%s);\nend;\n' "$name" >"$name.adb"
done
printf 'procedure P is\nbegin\n   null;\nend;\n' >plain.adb
compiles() {  # compiles SOURCE [VANTRI_DIC]: the exit status of one compilation
  local status=0
  VANTRI_DIC=${2:-} "$bin/vantri" "$1" out.obj >console.txt || status=$?
  echo "$status"
}
expect "current folder wins" "$(compiles HERE.adb "$elsewhere/named/my.dic")" 0
expect "not VANTRI_DIC while the current folder has one" "$(compiles NAMED.adb "$elsewhere/named/my.dic")" 1
rm INTERP.DIC
expect "VANTRI_DIC next" "$(compiles NAMED.adb "$elsewhere/named/my.dic")" 0
expect "then the installed one" "$(compiles plain.adb "$elsewhere/none.dic")" 0
expect "the installed one is not VANTRI_DIC's" "$(compiles NAMED.adb "$elsewhere/none.dic")" 1

# No dictionary anywhere: one line names where the search looked; a usage
# error is still a usage error.
mv "$prefix/share/vantri/INTERP.DIC" "$work/kept.dic"
expect "no dictionary" "$(compiles plain.adb)" 3
contains "no dictionary" "$(cat console.txt)" \
  "Vantri: cannot find INTERP.DIC: looked for INTERP.DIC, VANTRI_DIC (not set), $prefix/share/vantri/INTERP.DIC"
status=0
"$bin/vantri" plain.adb >console.txt || status=$?
expect "usage error without a dictionary" "$status" 2
contains "usage error without a dictionary" "$(cat console.txt)" "Usage: Vantri {infile} {outfile}"
mv "$work/kept.dic" "$prefix/share/vantri/INTERP.DIC"

# The compiler in its build folder takes the project's own dictionary.
if [[ $mode == install ]]; then
  expect "the build folder's compiler" "$("$build/src/vantri" plain.adb out.obj >/dev/null; echo $?)" 0
fi
echo "$mode: the toolchain works from an unrelated folder"
