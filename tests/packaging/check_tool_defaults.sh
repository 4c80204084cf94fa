#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Without a data folder the tools work on the station's: the DataFolder setting of the
# venulux.conf beside them, else their program folder's data/; the password comes from that
# venulux.conf too. The tools are copied into a throwaway program folder to run there.
#   check_tool_defaults.sh VXTABLES VXBACKUP
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
prog=$work/prog
mkdir -p "$prog"
cp "$1" "$2" "$prog/"

# A program folder as setup makes it: its own data/.
"$prog/vxtables" >/dev/null || bad "vxtables without a folder failed"
[ -s "$prog/data/cust.db" ] && [ -s "$prog/data/vx.db" ] || bad "vxtables made no tables in data/"
mkdir -p "$prog/data/pics/3" && printf 'jpeg' >"$prog/data/pics/3/20261215_1.jpg"
"$prog/vxbackup" backup "$work/one.backup" >/dev/null || bad "vxbackup backup FILE failed"
"$prog/vxbackup" list "$work/one.backup" | grep -q 'pics/3/20261215_1.jpg$' \
  || bad "the backup does not hold the program folder's data"
rm -rf "$prog/data"
"$prog/vxbackup" restore "$work/one.backup" >/dev/null || bad "vxbackup restore FILE failed"
[ "$(cat "$prog/data/pics/3/20261215_1.jpg" 2>/dev/null)" = jpeg ] || bad "restore did not go to data/"

# A named data folder, relative to the program folder, and the installation's password.
printf '[Database]\nDataFolder=../named\nTablePassword=s3cret\n' >"$prog/venulux.conf"
"$prog/vxtables" >/dev/null || bad "vxtables with DataFolder= failed"
[ -s "$work/named/cust.db" ] || bad "vxtables did not follow DataFolder="
printf 's3cret\n' >"$work/pw" && chmod 600 "$work/pw"
"$prog/vxtables" --password-file "$work/pw" "$work/named" >/dev/null \
  || bad "the tables were not made with venulux.conf's password"
printf '6294\n' >"$work/pw" && chmod 600 "$work/pw"
"$prog/vxtables" --password-file "$work/pw" "$work/named" >/dev/null 2>&1 \
  && bad "the tables open with the default password, not venulux.conf's"
"$prog/vxbackup" backup "$work/two.backup" >/dev/null && "$prog/vxbackup" list "$work/two.backup" \
  | grep -q 'cust.db$' || bad "vxbackup did not follow DataFolder="

[ $fail -eq 0 ] && echo "the tools take the station's data folder"
exit $fail
