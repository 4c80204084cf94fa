#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every program the package carries is built with Debian's hardening: hardening-check (devscripts)
# finds no missing protection in any of them.
#   check_hardening.sh PROGRAM...
set -euo pipefail
command -v hardening-check >/dev/null || { echo "FAIL: no hardening-check (scripts/install-deps.sh)" >&2; exit 1; }
fail=0
for prog in "$@"; do
  # Control-flow protection is compiled in (-fcf-protection: every object of ours carries the
  # IBT/SHSTK note), but Debian 12's C start files (crt1.o, crti.o) do not, so the linker drops
  # the program's note and hardening-check cannot see it: it is reported, not required.
  if ! out=$(hardening-check --nocfprotection "$prog" 2>&1); then
    echo "$out" >&2
    echo "FAIL: $(basename "$prog") is missing a protection" >&2
    fail=1
  else
    echo "$out"
  fi
done
exit $fail
