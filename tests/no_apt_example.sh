#!/usr/bin/env bash
# Runs scripts/example as on a distribution without apt: PATH holds links to
# the tools a build needs (cmake, a C++ compiler, make, the shell's helpers)
# and no apt-get, apt, dpkg or dpkg-query. The example must build and write
# both files, and its application must be what the native test build writes.
#   tests/no_apt_example.sh REFERENCE_TOOL
set -euo pipefail
cd "$(dirname "$0")/.."
reference="$(realpath "$1")"
bin="$(mktemp -d)"
trap 'rm -rf "$bin"' EXIT
for tool in bash sh env cmake ctest c++ g++ gcc cc cpp make as ld ld.bfd ar ranlib nm objdump strip \
            ls mkdir rm cp mv cat dirname basename uname nproc sed grep tr id sort head tail touch \
            chmod ln readlink realpath; do
  path="$(command -v "$tool" 2>/dev/null)" && ln -s "$path" "$bin/$tool"
done
for hidden in apt-get apt dpkg dpkg-query; do
  if PATH="$bin" command -v "$hidden" >/dev/null 2>&1; then
    echo "FAIL: $hidden is on the test PATH"; exit 1
  fi
done
rm -rf out build-example
if ! PATH="$bin" bash scripts/example > "$bin/example.log" 2>&1; then
  cat "$bin/example.log"; echo "FAIL: scripts/example without apt"; exit 1
fi
mkdir -p "$bin/ref"
"$reference" Demo examples/template.prc examples/demo.bdb "$bin/ref" > /dev/null
cmp out/Demo.prc "$bin/ref/Demo.prc"
[ "$(stat -c %s out/Demo.pdb)" -eq "$(stat -c %s "$bin/ref/Demo.pdb")" ]
echo "no_apt_example: scripts/example built and ran with cmake and $(readlink -f "$bin/c++") alone"
