#!/usr/bin/env bash
# Checks the packages scripts/package wrote: what the .deb and the Windows zip
# hold, lintian on the .deb, and the unpacked tools (the .deb's, and
# Corvane.exe under Wine) on the bundled example, whose results must agree.
# Installs nothing: the .deb is only extracted.
#   tests/package_check.sh [dist-dir]   (default: $DIST_DIR or dist)
set -euo pipefail
cd "$(dirname "$0")/.."
dist="${1:-${DIST_DIR:-dist}}"
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
arch="$(dpkg --print-architecture)"
deb="$dist/corvane_${version}_${arch}.deb"
zip="$dist/Corvane-${version}-win64.zip"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# same WHAT EXPECTED ACTUAL
same() {
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
  fi
}

for f in "$deb" "$zip"; do
  [ -f "$f" ] || { echo "FAIL: $f is missing (run scripts/package)"; exit 1; }
done

echo "-- $deb"
same "deb contents: paths, modes, owners" \
"drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/corvane
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/corvane/
-rw-r--r-- root/root ./usr/share/doc/corvane/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/corvane/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/corvane.1.gz" \
  "$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' | sort -k3)"

field() { dpkg-deb -f "$deb" "$1"; }
same "control: package, version, architecture, section" "corvane $version $arch utils" \
  "$(field Package) $(field Version) $(field Architecture) $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "control: maintainer $(field Maintainer)" \
  || fail "control: maintainer '$(field Maintainer)'"
# Computed by dpkg-shlibdeps from the binary: at least the C library, versioned.
depends="$(field Depends)"
[[ "$depends" =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] \
  && pass "control: Depends $depends" || fail "control: Depends '$depends'"
description="$(field Description)"
[ "$(printf '%s\n' "$description" | wc -l)" -ge 3 ] && [ -n "$(head -1 <<<"$description")" ] \
  && pass "control: synopsis and long description" || fail "control: Description '$description'"

dpkg-deb -x "$deb" "$work/root"
man="$work/root/usr/share/man/man1/corvane.1.gz"
if gzip -t "$man" 2>/dev/null && zcat "$man" | cmp -s - corvane.1; then
  pass "man page: gzipped corvane.1"
else
  fail "man page: not a gzip of corvane.1"
fi
copyright="$work/root/usr/share/doc/corvane/copyright"
same "copyright: machine-readable format header" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$(head -1 "$copyright")"
# The Expat text in the copyright file is LICENSE's permission notice.
same "copyright: Files: * under Expat, licence text from LICENSE" \
  "$(sed -n '/^Permission is hereby granted/,$p' LICENSE | sed 's/^$/./')" \
  "$(grep -A1000 '^Files: \*' "$copyright" | sed -n '/^License: Expat$/,$p' | sed -n '/^ Permission/,$s/^ //p')"
grep -q '^Files: \*$' "$copyright" && grep -q '^License: Expat$' "$copyright" \
  || fail "copyright: no 'Files: *' paragraph under 'License: Expat'"
tool="$work/root/usr/bin/corvane"
file -b "$tool" | grep -q ', stripped' && pass "binary stripped" || fail "binary: $(file -b "$tool")"

echo "-- lintian"
# Every tag it shows is printed; only errors fail the check.
if lintian_out="$(lintian --info --fail-on error "$deb" 2>&1)"; then status=0; else status=$?; fi
grep -v '^running with root privileges' <<<"$lintian_out" | sed 's/^/    /' || true
[ "$status" -eq 0 ] && pass "lintian: no error" || fail "lintian: exit status $status"

echo "-- $zip"
same "zip contents" "Corvane.exe
LICENSE.txt
README.txt" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$work/win"
for doc in README LICENSE; do
  src="$doc.md"; [ "$doc" == LICENSE ] && src=LICENSE
  # LF line ends in the checkout, CR LF in the zip; nothing else differs.
  if sed 's/$/\r/' "$src" | cmp -s - "$work/win/$doc.txt"; then
    pass "$doc.txt: $src with CR LF line ends"
  else
    fail "$doc.txt is not $src with CR LF line ends"
  fi
done
file -b "$work/win/Corvane.exe" | grep -q '^PE32+ executable (console) x86-64' \
  && pass "Corvane.exe: 64-bit console program" || fail "Corvane.exe: $(file -b "$work/win/Corvane.exe")"

echo "-- the unpacked tools on the bundled example"
if grep -rqs CORVANE_VERSION main.cpp driver/; then
  same "corvane --version" "corvane $version" "$("$tool" --version)"
fi
export SOURCE_DATE_EPOCH=1700000000
for side in linux windows; do
  mkdir -p "$work/$side/out"
  cp examples/template.prc examples/demo.bdb "$work/$side/"
done
(cd "$work/linux" && "$tool" Demo template.prc demo.bdb out > stdout) \
  && pass "linux: exit status 0" || fail "linux: exit status $?"
same "linux: standard output" \
$'~Creating PDB Demo.pdb...\n3072...\n6144...\n9216...\n~Done.
~Creating palm application Demo.prc...\r\nfound at 19\nfound at 155\n~Done.\r' "$(cat "$work/linux/stdout")"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
wine="$(command -v wine || command -v wine64)"
cp "$work/win/Corvane.exe" "$work/windows/"
# Wine's own messages (a new prefix, say) go to standard error: shown on failure.
(cd "$work/windows" && "$wine" Corvane.exe Demo template.prc demo.bdb out > stdout 2> stderr) \
  && pass "windows: exit status 0" || { fail "windows: exit status $?"; cat "$work/windows/stderr"; }
# Standard output is a text stream on Windows: each "\n" goes out as "\r\n".
if sed 's/$/\r/' "$work/linux/stdout" | cmp -s - "$work/windows/stdout"; then
  pass "windows: standard output is Linux's with every LF as CR LF"
else
  fail "windows: standard output differs"; od -c "$work/windows/stdout" | head -20
fi
for out in Demo.pdb Demo.prc; do
  if cmp "$work/linux/out/$out" "$work/windows/out/$out"; then
    pass "$out: identical from both packages"
  else
    fail "$out differs between the packages"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "package_check: $failures check(s) failed"
  exit 1
fi
echo "package_check: all checks passed"
