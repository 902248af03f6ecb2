#!/usr/bin/env bash
# Checks the packages scripts/package wrote: what the .deb and the Windows zips
# hold, lintian on the .deb, and the unpacked tools (the .deb's, and each
# Corvane.exe under Wine) on the bundled example, whose results must agree.
# Given a second folder of packages built from the same commit (under another
# umask, time zone, locale and build folder), checks that they are the same
# bytes. Installs nothing: the .deb is only extracted.
#   tests/package_check.sh [dist-dir [second-dist-dir]]   (default: $DIST_DIR or dist)
set -euo pipefail
cd "$(dirname "$0")/.."
dist="${1:-${DIST_DIR:-dist}}"
again="${2:-}"
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
arch="$(dpkg --print-architecture)"
deb="$dist/corvane_${version}_${arch}.deb"
zips=("$dist/Corvane-${version}-win64.zip" "$dist/Corvane-${version}-win32.zip")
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

for f in "$deb" "${zips[@]}"; do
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

# The Debian changelog is CHANGELOG.md's newest release (the section after
# Unreleased), dated by SOURCE_DATE_EPOCH.
changelog="$(zcat "$work/root/usr/share/doc/corvane/changelog.gz")"
same "changelog: first line" "corvane ($version) unstable; urgency=medium" "$(head -1 <<<"$changelog")"
# Its bullets are CHANGELOG.md's, rewrapped and without the ### group headings:
# the same words in the same order.
same "changelog: the bullets of CHANGELOG.md's ## [$version]" \
  "$(sed -n "/^## \[$version\] - /,/^## /p" CHANGELOG.md | sed '1d;/^## /d;/^### /d' | sed 's/^- /* /' | tr -s ' \n' '  ' | sed 's/^ *//;s/ *$//')" \
  "$(sed -n '3,/^ -- /p' <<<"$changelog" | sed '$d' | tr -s ' \n' '  ' | sed 's/^ *//;s/ *$//')"
awk '/^  / && length > 80 { bad = 1 } END { exit bad }' <<<"$changelog" \
  && pass "changelog: entry lines of at most 80 columns" || fail "changelog: an entry line past 80 columns"

for zip in "${zips[@]}"; do
  platform="${zip##*-}"; platform="${platform%.zip}"
  echo "-- $zip"
  same "$platform zip contents" "CHANGELOG.txt
Corvane.exe
LICENSE.txt
MANUAL.txt
README.txt
examples/
examples/demo.bdb
examples/template.prc" "$(unzip -Z1 "$zip" | sort)"
  unzip -q "$zip" -d "$work/$platform"
  for doc in CHANGELOG LICENSE; do
    src="$doc.md"; [ "$doc" == LICENSE ] && src=LICENSE
    # LF line ends in the checkout, CR LF in the zip; nothing else differs.
    if sed 's/$/\r/' "$src" | cmp -s - "$work/$platform/$doc.txt"; then
      pass "$platform $doc.txt: $src with CR LF line ends"
    else
      fail "$platform $doc.txt is not $src with CR LF line ends"
    fi
  done
  for f in template.prc demo.bdb; do
    cmp -s "examples/$f" "$work/$platform/examples/$f" && pass "$platform examples/$f: the bundled one" \
      || fail "$platform examples/$f is not examples/$f"
  done
  # The Windows README, and the Windows manual with the man page's list of
  # messages rendered as text in it; the version filled in, CR LF line ends.
  if sed "s/@PROJECT_VERSION@/$version/;s/\$/\r/" packaging/windows/README.txt \
     | cmp -s - "$work/$platform/README.txt"; then
    pass "$platform README.txt: packaging/windows/README.txt, CR LF line ends"
  else
    fail "$platform README.txt is not packaging/windows/README.txt with CR LF line ends"
  fi
  template=packaging/windows/MANUAL.txt.in
  if { sed '/@CORVANE_DIAGNOSTICS@/,$d' "$template"
       groff -man -Tascii -P-cbou corvane.1 | sed -n '/^DIAGNOSTICS$/,/^EXIT STATUS$/p' | sed '$d'
       sed -n '/@CORVANE_DIAGNOSTICS@/,$p' "$template" | sed '1s/@CORVANE_DIAGNOSTICS@//'
     } | sed "s/@PROJECT_VERSION@/$version/;s/\$/\r/" | cmp -s - "$work/$platform/MANUAL.txt"; then
    pass "$platform MANUAL.txt: $template with corvane.1's DIAGNOSTICS, CR LF line ends"
  else
    fail "$platform MANUAL.txt is not $template with corvane.1's DIAGNOSTICS"
  fi
  # Written for Windows: nothing of a Unix shell or of files the zip does not
  # hold (the messages' notes on Linux and macOS aside).
  unix="$(grep -nE 'sudo|apt-get|man corvane|mkdir -p|\$\?|docs/|corvane\.1|\.md\b|\./|SIG[A-Z]' \
          "$work/$platform/README.txt" "$work/$platform/MANUAL.txt" || true)"
  same "$platform README.txt and MANUAL.txt: no Unix commands, signals or files outside the zip" "" "$unix"
  # What the README says the zip holds is what it holds.
  same "$platform README.txt: the files it lists are the zip's" \
    "$(unzip -Z1 "$zip" | grep -v '/$' | tr / '\\' | sort)" \
    "$(tr -d '\r' < "$work/$platform/README.txt" | sed -n '/^What the zip holds/,/^Unpack/p' \
       | awk '/^  [^ ]/ { print $1 }' | sort)"
  expected='^PE32\+ executable \(console\) x86-64'
  [ "$platform" == win32 ] && expected='^PE32 executable \(console\) Intel 80386'
  file -b "$work/$platform/Corvane.exe" | grep -Eq "$expected" \
    && pass "$platform Corvane.exe: $(file -b "$work/$platform/Corvane.exe" | cut -d, -f1)" \
    || fail "$platform Corvane.exe: $(file -b "$work/$platform/Corvane.exe")"
  if cmake -DOBJDUMP="$(command -v objdump)" -DEXE="$work/$platform/Corvane.exe" \
       -P tests/windows_oldest.cmake > "$work/oldest.log" 2>&1; then
    pass "$platform Corvane.exe: Windows Vista or later (subsystem 6.0, imports)"
  else
    fail "$platform Corvane.exe: $(cat "$work/oldest.log")"
  fi
done

echo "-- the unpacked tools on the bundled example"
if grep -rqs CORVANE_VERSION main.cpp driver/; then
  same "corvane --version" "corvane $version" "$("$tool" --version)"
fi
export SOURCE_DATE_EPOCH=1700000000
mkdir -p "$work/linux/out"
cp examples/template.prc examples/demo.bdb "$work/linux/"
(cd "$work/linux" && "$tool" Demo template.prc demo.bdb out > stdout) \
  && pass "linux: exit status 0" || fail "linux: exit status $?"
same "linux: standard output" \
$'~Creating PDB Demo.pdb...\n3072...\n6144...\n9216...\n~Done.
~Creating palm application Demo.prc...\r\nfound at 19\nfound at 155\n~Done.\r' "$(cat "$work/linux/stdout")"

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
for platform in win64 win32; do
  # With 32-bit Wine installed too, Debian's `wine` starts the 32-bit loader
  # first: the 64-bit program goes to wine64.
  if [ "$platform" == win64 ]; then
    wine="$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || command -v wine)"
  else
    wine="$(command -v wine)"
    # Where the kernel runs no 32-bit x86 program: under qemu-i386 (scripts/deps).
    bash tests/runs_32bit_x86.sh >/dev/null || wine=/usr/local/lib/corvane-wine32/wine
  fi
  if [ "$platform" == win32 ] && [ ! -x "$wine" ]; then
    echo "SKIPPED: win32 Corvane.exe not run: this machine runs no 32-bit x86 program (see above)"
    continue
  fi
  # The README's run in cmd, in the unpacked folder: its example files.
  side="$work/$platform"
  mkdir -p "$side/out"
  prefix="${WINEPREFIX:-$work/wineprefix}"
  [ "$platform" == win32 ] && prefix="${WINEPREFIX32:-$work/wineprefix32}"
  # Wine's own messages (a new prefix, say) go to standard error: shown on failure.
  (cd "$side" && WINEPREFIX="$prefix" WINEARCH="$platform" "$wine" Corvane.exe Demo 'examples\template.prc' \
     'examples\demo.bdb' out > "$work/stdout-$platform" 2> "$work/stderr-$platform") \
    && pass "$platform: exit status 0" || { fail "$platform: exit status $?"; cat "$work/stderr-$platform"; }
  mv "$work/stdout-$platform" "$side/stdout"
  same "$platform: the output README.txt shows for its run" \
    "$(tr -d '\r' < "$side/README.txt" \
       | sed -n '/^  > Corvane.exe Demo examples.template.prc examples.demo.bdb out$/,/^  > echo/p' \
       | sed '1d;$d;s/^  //')" \
    "$(tr -d '\r' < "$side/stdout")"
  # Standard output is a text stream on Windows: each "\n" goes out as "\r\n".
  if sed 's/$/\r/' "$work/linux/stdout" | cmp -s - "$side/stdout"; then
    pass "$platform: standard output is Linux's with every LF as CR LF"
  else
    fail "$platform: standard output differs"; od -c "$side/stdout" | head -20
  fi
  for out in Demo.pdb Demo.prc; do
    if cmp "$work/linux/out/$out" "$side/out/$out"; then
      pass "$platform $out: identical to the .deb tool's"
    else
      fail "$platform $out differs from the .deb tool's"
    fi
  done
done

if [ -n "$again" ]; then
  echo "-- reproducible: $dist and $again"
  for f in "$deb" "${zips[@]}"; do
    if cmp "$f" "$again/$(basename "$f")"; then
      pass "$(basename "$f"): the same bytes from both builds"
    else
      fail "$(basename "$f") differs between the builds"
    fi
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "package_check: $failures check(s) failed"
  exit 1
fi
echo "package_check: all checks passed"
