#!/usr/bin/env bash
# Exits 0 when this machine can run 32-bit x86 Linux programs (and so 32-bit
# Wine): the kernel must run them natively. Some virtual machines' kernels do
# not (exec fails with "Exec format error"); the 32-bit Windows tests are then
# only built and checked, not run. Says which on standard output.
loader=/lib/ld-linux.so.2
if [ ! -e "$loader" ]; then
  echo "no 32-bit x86 C library ($loader; Debian: libc6:i386, which wine32 brings)"
  exit 1
fi
if out="$("$loader" --version 2>&1)"; then
  exit 0
fi
echo "this kernel runs no 32-bit x86 program: $loader --version: ${out%%$'\n'*}"
exit 1
