#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The command line every program shares: --version prints the one version of the build (without
# a display), --help says how to use it (on stdout, exit 0), a wrong option is refused (exit 2).
#   check_programs.sh VERSION STATION TOOL...
set -euo pipefail
version=$1 station=$2
shift 2
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }

# No display and no platform: the answers come before any window is asked for.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

for prog in "$station" "$@"; do
  name=$(basename "$prog")
  out=$("$prog" --version) || bad "$name --version exits with $?"
  [ "$out" = "$name $version" ] || bad "$name --version says \"$out\", CMake says $version"
done

for tool in "$@"; do
  name=$(basename "$tool")
  out=$("$tool" --help) || bad "$name --help exits with $?"
  for word in Usage: --help --version; do
    [[ "$out" == *"$word"* ]] || bad "$name --help does not mention $word"
  done
  set +e
  err=$("$tool" --no-such-option 2>&1 >/dev/null)
  code=$?
  set -e
  [ $code -eq 2 ] || bad "$name --no-such-option exits with $code, not 2"
  [[ "$err" == *"no-such-option"* ]] || bad "$name --no-such-option does not name it: $err"
done

out=$("$station" --help) || bad "Venulux --help exits with $?"
for word in usage --version --quit-after DataFolder XDG_DATA_HOME; do
  [[ "$out" == *"$word"* ]] || bad "Venulux --help does not mention $word"
done

# Refused before the station starts; with no display nothing else could be reached.
for args in "--quit-after" "--quit-after=soon" "--no-such-option" "stray"; do
  set +e
  err=$(QT_QPA_PLATFORM=offscreen "$station" $args 2>&1 >/dev/null)
  code=$?
  set -e
  [ $code -eq 2 ] || bad "Venulux $args exits with $code, not 2"
  [ -n "$err" ] || bad "Venulux $args gives no message"
done

[ $fail -eq 0 ] && echo "programs answer --version with $version and --help"
exit $fail
