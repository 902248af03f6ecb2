#!/usr/bin/env bash
# Runs a reference build of the tool (the native x86-64 one) and another
# build (a cross build, through its emulator) on the same inputs and checks
# that both print the same bytes, exit with the same status and write the same
# .pdb and .prc: the bundled example, dates past 2038 up to the last one a Palm
# database holds (in 2040), a long name, a BDB past 2 GiB (sparse) that both
# refuse.
#   tests/same_output_check.sh REFERENCE_TOOL TOOL [EMULATOR ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REFERENCE_TOOL TOOL [EMULATOR ARGS...]"; exit 2; }
reference="$(realpath "$1")"; tool="$(realpath "$2")"; shift 2
emulator=("$@")
examples="$(cd "$(dirname "$0")/../examples" && pwd)"
if [ ! -x "$reference" ]; then
  echo "FAIL: no reference tool at $reference (build the native preset first)"
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$examples/template.prc" "$examples/demo.bdb" "$work/"
: > "$work/huge.bdb"
truncate -s $(( (1 << 31) + 3072 )) "$work/huge.bdb"

failures=0
# check CASE EXPECTED_STATUS SOURCE_DATE_EPOCH NAME BDB
check() {
  local case="$1" expected="$2" epoch="$3" name="$4" bdb="$5" side status
  for side in reference other; do
    mkdir -p "$work/$case/$side"
    local cmd=("$reference")
    [ "$side" == other ] && cmd=("${emulator[@]}" "$tool")
    status=0
    (cd "$work" && SOURCE_DATE_EPOCH="$epoch" "${cmd[@]}" "$name" template.prc "$bdb" "$case/$side" \
       > "$case/$side.stdout") || status=$?
    echo "$status" > "$work/$case/$side.status"
  done
  local what same=1
  if [ "$(cat "$work/$case/reference.status")" != "$expected" ]; then
    echo "FAIL: $case: the reference tool exits with $(cat "$work/$case/reference.status"), not $expected"
    same=0
  fi
  for what in stdout status; do
    if ! cmp -s "$work/$case/reference.$what" "$work/$case/other.$what"; then
      echo "FAIL: $case: $what differs"; diff "$work/$case/reference.$what" "$work/$case/other.$what" | head -10
      same=0
    fi
  done
  for what in "$name.pdb" "$name.prc"; do
    if [ -e "$work/$case/reference/$what" ] || [ -e "$work/$case/other/$what" ]; then
      cmp "$work/$case/reference/$what" "$work/$case/other/$what" || { echo "FAIL: $case: $what differs"; same=0; }
    fi
  done
  if [ "$same" -eq 1 ]; then
    echo "ok: $case (status $(cat "$work/$case/reference.status"), $(ls "$work/$case/reference" | tr '\n' ' '))"
  else
    failures=$((failures + 1))
  fi
}
check example 0 1700000000 Demo demo.bdb
check date-2039 0 2200000000 Demo demo.bdb
# The last second a Palm database date holds (2040-02-06 06:28:15 UTC), and the
# first past it.
check last-palm-date 0 2212122495 Demo demo.bdb
check past-palm-dates 2 2212122496 Demo demo.bdb
check long-name 0 1700000000 "A display name past eighteen bytes" demo.bdb
check bdb-past-2GiB 1 1700000000 Demo huge.bdb

if [ "$failures" -ne 0 ]; then
  echo "same_output_check: $failures case(s) differ"
  exit 1
fi
echo "same_output_check: all cases agree"
