#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every program the package carries is built with Debian's hardening: hardening-check (devscripts)
# finds no missing protection in any of them.
#   check_hardening.sh PROGRAM...
set -euo pipefail
command -v hardening-check >/dev/null || { echo "FAIL: no hardening-check (scripts/install-deps.sh)" >&2; exit 1; }
fail=0
for prog in "$@"; do
  # --nocfprotection is not given: control-flow protection is checked too. Fortify is judged
  # by the functions a program calls; one that calls none fortifiable is still "yes".
  if ! out=$(hardening-check "$prog" 2>&1); then
    echo "$out" >&2
    echo "FAIL: $(basename "$prog") is missing a protection" >&2
    fail=1
  else
    echo "$out"
  fi
done
exit $fail
